// Draws from the room's seeded engines. They use the engine's raw output
// only (whose sequence the standard fixes), not the standard distributions
// (whose algorithms each standard library chooses), so that a seed gives the
// same room on Linux and on Windows.
#ifndef KIV_STANDIN_ROOM_SEEDED_DRAWS_H
#define KIV_STANDIN_ROOM_SEEDED_DRAWS_H

#include <cstdint>
#include <random>

namespace standin {
namespace room {

// Uniform in [0, 1).
inline double unitDraw(std::mt19937& engine) {
    return static_cast<double>(engine()) / 4294967296.0;
}

// True with probability `share` (0 never, 1 always).
inline bool chance(std::mt19937& engine, double share) {
    return unitDraw(engine) < share;
}

// Uniform in [0, count); count > 0.
inline std::uint32_t below(std::mt19937& engine, std::uint32_t count) {
    return static_cast<std::uint32_t>(unitDraw(engine) * count);
}

// An engine of its own for each stream of draws, from the room's seed.
inline std::mt19937 seededEngine(std::uint32_t seed, std::uint32_t owner, std::uint32_t stream) {
    std::seed_seq sequence{seed, owner, stream};
    return std::mt19937(sequence);
}

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_SEEDED_DRAWS_H
