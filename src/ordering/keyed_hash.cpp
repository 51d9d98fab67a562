/*
 * Hashes a text under a key drawn on first use and kept for the life of the process. The key seeds
 * four state words, which absorb the text eight bytes at a time and then a closing word. A text
 * hashes alike within one process but not across processes, so a hash must not be stored or sent.
 */
#include "ordering/keyed_hash.h"

#include <cstdint>
#include <random>

#include "platform/platform.h"

namespace kiv {
namespace {

struct SipKey {
    uint64_t k0 = 0;
    uint64_t k1 = 0;
};

// From the system's random source; where it cannot be read, the clocks and
// an address still make the key differ from one process to the next.
SipKey drawKey() {
    SipKey key;
    try {
        std::random_device source;
        key.k0 = (uint64_t{source()} << 32) ^ source();
        key.k1 = (uint64_t{source()} << 32) ^ source();
    } catch (...) {
    }
    static int anchor = 0;
    // Exclusive or adds the clock to what the random source gave; if the source threw, a half not
    // yet drawn is still zero here.
    key.k0 ^= static_cast<uint64_t>(platform::systemLocalTimeMs()) * 0x9e3779b97f4a7c15u;
    key.k1 ^= (uint64_t{platform::systemTickCountMs()} << 32) ^
              static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&anchor));
    return key;
}

const SipKey& processKey() {
    // Initialised once, even when several threads arrive together.
    static const SipKey key = drawKey();
    return key;
}

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

uint64_t littleEndianWord(const unsigned char* bytes, size_t count) {
    uint64_t word = 0;
    for (size_t i = 0; i < count; ++i) word |= uint64_t{bytes[i]} << (8 * i);
    return word;
}

}  // namespace

size_t keyedHash(const std::string& text) {
    const SipKey& key = processKey();
    SipState s{key.k0 ^ 0x736f6d6570736575u, key.k1 ^ 0x646f72616e646f6du,
               key.k0 ^ 0x6c7967656e657261u, key.k1 ^ 0x7465646279746573u};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    size_t at = 0;
    for (; at + 8 <= length; at += 8) s.absorb(littleEndianWord(bytes + at, 8));
    // For 11 bytes the loop took 8, and this word holds the last 3 with 11 in its top byte; a
    // multiple of 8 still gets this word, without text.
    s.absorb(littleEndianWord(bytes + at, length - at) | (uint64_t{length & 0xff} << 56));
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    const uint64_t hash = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    // A 32-bit size_t keeps just the low half, so the high half is folded in first.
    return static_cast<size_t>(hash ^ (hash >> 32));
}

}  // namespace kiv
