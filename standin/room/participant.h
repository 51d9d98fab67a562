// One remote participant: its id, its own numbering, when it sends next and
// what it sends. It draws from engines of its own, so what it sends does not
// depend on how the other participants' events, or the local user's sends,
// fall between its own.
#ifndef KIV_STANDIN_ROOM_PARTICIPANT_H
#define KIV_STANDIN_ROOM_PARTICIPANT_H

#include <cstdint>
#include <random>
#include <string>

#include "standin/room/classroom_room.h"
#include "standin/room/event_queue.h"

namespace standin {
namespace room {

// What a participant's next regular signal is.
struct SignalPlan {
    SignalKind kind = SignalKind::custom;
    int stype = 0;
    bool toLocalUser = false;
    bool asksReceipt = false;
    int notification = -1;  // a room notification fired with the signal, or -1
};

// The room notifications a participant's actions cause: a hand raised,
// withdrawn or answered, an invitation answered.
constexpr int kNotificationKinds = 4;

// Subtypes of the signals a participant sends.
constexpr int kCustomStype = 1001;
constexpr int kReceiptStype = 5012;

class Participant {
public:
    // number: 1 for "p1"; the engines are seeded from the room's seed and it.
    Participant(std::uint32_t number, std::uint32_t seed, double signalsPerSecond);

    const std::string& id() const { return id_; }
    // False when its rate is zero: it then sends only receipts.
    bool sendsRegularly() const { return intervalUs_ > 0.0; }

    // Regular intervals, each send moved by a small jitter, from a phase of
    // its own; the times never run backwards. Each call plans the next send.
    Micros nextSendAt();
    SignalPlan planSignal(const RoomConfig& config);
    // One numbering for everything it sends, receipts included, from 1.
    int takeSeq() { return ++lastSeq_; }

    std::mt19937& signalFaults() { return draws_; }   // faults of its regular signals
    std::mt19937& answerFaults() { return answers_; } // faults of its receipts

private:
    // The room core owns its participants and uses them under its mutex.
    std::string id_;
    std::mt19937 draws_;    // its timing, its choices and its signals' faults
    std::mt19937 answers_;  // its receipts' faults, which the host's sends set off
    double intervalUs_ = 0.0;
    double phaseUs_ = 0.0;
    std::int64_t planned_ = 0;  // sends planned so far
    Micros lastPlanned_ = 0;
    int lastSeq_ = 0;
};

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_PARTICIPANT_H
