// The scheduler's agenda: events in the order of their time on the room
// clock, and events of the same time in the order they were added, so that
// a run with the same seed takes them in the same order.
#ifndef KIV_STANDIN_ROOM_EVENT_QUEUE_H
#define KIV_STANDIN_ROOM_EVENT_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

namespace standin {
namespace room {

// The room clock in microseconds since start. The ledger speaks in ms;
// the scheduler keeps the finer time so high rates keep their spacing.
using Micros = std::int64_t;

enum class EventType {
    participantSends,  // index: the participant
    outageBegins,      // index: the outage in the configuration
    outageEnds,        // index: the outage in the configuration
    serviceCopy,       // index: the signal in the ledger; a copy reaches the library
    otherCopy,         // index: the signal in the ledger; a copy reaches the host
    requestReaches,    // index: the local send; a copy reaches `participant`
    answerDue,         // index: the local send; `participant` answers it
};

struct Event {
    Micros due = 0;
    EventType type = EventType::participantSends;
    std::size_t index = 0;
    std::size_t participant = 0;
};

// Not thread-safe: the room core keeps it under its mutex.
class EventQueue {
public:
    void push(const Event& event);
    bool empty() const { return entries_.empty(); }
    // REQUIRES: !empty().
    const Event& next() const { return entries_.top().event; }
    Event pop();

private:
    struct Entry {
        Event event;
        std::uint64_t order = 0;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const;
    };

    std::priority_queue<Entry, std::vector<Entry>, Later> entries_;
    std::uint64_t added_ = 0;
};

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_EVENT_QUEUE_H
