#include "standin/room/event_queue.h"

namespace standin {
namespace room {

void EventQueue::push(const Event& event) {
    entries_.push(Entry{event, added_++});
}

Event EventQueue::pop() {
    const Event event = entries_.top().event;
    entries_.pop();
    return event;
}

// std::priority_queue keeps the greatest on top: "later" is the lesser.
bool EventQueue::Later::operator()(const Entry& a, const Entry& b) const {
    if (a.event.due != b.event.due) {
        return a.event.due > b.event.due;
    }
    return a.order > b.order;
}

}  // namespace room
}  // namespace standin
