#include "standin/room/classroom_room.h"

#include <mutex>
#include <thread>
#include <utility>

#include "standin/room/observer_link.h"
#include "standin/room/room_core.h"
#include "standin/room/signal_texts.h"

namespace standin {

struct ClassroomRoom::State {
    // Shared with the scheduler thread and the observer link, each of which
    // may outlive this object by the call it is in.
    std::shared_ptr<room::RoomCore> core;

    std::mutex lifecycle;
    std::thread scheduler;  // guarded by lifecycle
    bool started = false;   // guarded by lifecycle
    bool ended = false;     // guarded by lifecycle
};

ClassroomRoom::ClassroomRoom(RoomConfig config, std::function<void(const std::string&)> otherRoad,
                             std::function<void(bool)> networkLive)
    : state(std::make_unique<State>()) {
    state->core = std::make_shared<room::RoomCore>(std::move(config), std::move(otherRoad),
                                                   std::move(networkLive));
}

ClassroomRoom::~ClassroomRoom() {
    end();
}

void ClassroomRoom::start() {
    std::lock_guard<std::mutex> lock(state->lifecycle);
    if (state->started || state->ended) {
        return;
    }
    state->started = true;
    state->core->begin();
    room::attachObserver(state->core);
    state->scheduler = std::thread([core = state->core] { core->run(); });
}

void ClassroomRoom::stopSending() {
    state->core->stopSending();
}

bool ClassroomRoom::waitDrained(int timeoutMs) {
    return state->core->waitDrained(timeoutMs);
}

void ClassroomRoom::end() {
    std::thread scheduler;
    {
        std::lock_guard<std::mutex> lock(state->lifecycle);
        if (state->ended) {
            return;
        }
        state->ended = true;
        scheduler = std::move(state->scheduler);
    }
    room::detachObserver(state->core.get());
    state->core->finish();
    if (!scheduler.joinable()) {
        return;
    }
    // From the host's sink or indicator, which run on the scheduler thread,
    // the thread cannot wait for itself: it ends after that call returns,
    // holding its own share of the core.
    if (scheduler.get_id() == std::this_thread::get_id()) {
        scheduler.detach();
    } else {
        scheduler.join();
    }
}

RoomProgress ClassroomRoom::progress() const {
    return state->core->progress();
}

RoomLedger ClassroomRoom::ledger() const {
    return state->core->ledger();
}

int64_t ClassroomRoom::nowMs() const {
    return state->core->nowMs();
}

std::string ClassroomRoom::keyOf(const std::string& sender, int seq) {
    return room::signalKey(sender, seq);
}

}  // namespace standin
