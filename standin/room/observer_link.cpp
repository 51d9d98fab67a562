#include "standin/room/observer_link.h"

#include <cstring>
#include <mutex>

#include "standin/standin_control.h"

namespace standin {
namespace room {

namespace {

struct Link {
    std::mutex mutex;
    std::shared_ptr<RoomCore> core;  // guarded by mutex
};

// Never destroyed: the library may still report a call while the process
// ends, after static objects went.
Link& link() {
    static Link* const instance = new Link;
    return *instance;
}

std::shared_ptr<RoomCore> attachedCore() {
    Link& current = link();
    std::lock_guard<std::mutex> lock(current.mutex);
    return current.core;
}

// Called on the library's threads; the stand-in's query replies of the mid
// query are of no interest to the room.
void SIGNAL_CALL observe(const char* event, const char* text, const char* request, void*) {
    if (!event) {
        return;
    }
    Observation::Kind kind;
    if (std::strcmp(event, "send") == 0) {
        kind = Observation::Kind::send;
    } else if (std::strcmp(event, "areaReply") == 0) {
        kind = Observation::Kind::areaReply;
    } else {
        return;
    }
    try {
        if (const std::shared_ptr<RoomCore> core = attachedCore()) {
            core->observe(kind, text, request);
        }
    } catch (...) {
        // Out of memory copying a huge text: the room misses that call
        // rather than throwing into the library.
    }
}

}  // namespace

void attachObserver(const std::shared_ptr<RoomCore>& core) {
    Link& current = link();
    {
        std::lock_guard<std::mutex> lock(current.mutex);
        current.core = core;
    }
    standin_setObserver(&observe, nullptr);
}

void detachObserver(const RoomCore* core) {
    Link& current = link();
    {
        std::lock_guard<std::mutex> lock(current.mutex);
        if (current.core.get() != core) {
            return;
        }
        current.core.reset();
    }
    standin_setObserver(nullptr, nullptr);
}

}  // namespace room
}  // namespace standin
