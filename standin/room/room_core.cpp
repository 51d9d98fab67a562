/*
 * Drives the room from one agenda of timed events. begin() sets the clock's origin and plans the
 * first events; run() then loops, turning observations and due events into handoffs, which it
 * performs with the mutex released. observe() only queues what other threads report and wakes the
 * loop. The state they share is guarded by mutex_; wake_ signals work for run(), changed_ signals
 * progress to waitDrained().
 */
#include "standin/room/room_core.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "standin/room/seeded_draws.h"
#include "standin/standin_control.h"

namespace standin {
namespace room {

namespace {

using Clock = std::chrono::steady_clock;

// Negative counts and times become 0 and shares are clamped. signalsPerSecond passes through as it
// is, since Participant itself treats a rate that is not finite or not positive as no regular
// sends.
RoomConfig sanitized(RoomConfig config) {
    config.participants = std::max(config.participants, 0);
    config.toLocalShare = clampedShare(config.toLocalShare);
    config.receiptShare = clampedShare(config.receiptShare);
    config.controlShare = clampedShare(config.controlShare);
    config.notificationShare = clampedShare(config.notificationShare);
    config.latencyMs = std::max(config.latencyMs, 0);
    config.answerDelayMs = std::max(config.answerDelayMs, 0);
    config.service = clampedFaults(config.service);
    config.other = clampedFaults(config.other);
    for (Outage& outage : config.outages) {
        outage.startMs = std::max(outage.startMs, 0);
        outage.lengthMs = std::max(outage.lengthMs, 0);
    }
    return config;
}

// Milliseconds left until the deadline, none when it passed.
int msLeft(Clock::time_point deadline) {
    // The cast cuts off fractions, so 0.9 ms left counts as 0.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// The stream of the local user's requests among the room's engines; the
// participants' streams are owned by numbers from 1.
constexpr std::uint32_t kRoomOwner = 0;
constexpr std::uint32_t kRequestStream = 1;

}  // namespace

// requestFaults_ and outageRecords_ are built from config_, not from the moved-from parameter, so
// config_ has to be declared before them in the class.
RoomCore::RoomCore(RoomConfig config, std::function<void(const std::string&)> otherRoad,
                   std::function<void(bool)> networkLive)
    : config_(sanitized(std::move(config))),
      otherRoad_(std::move(otherRoad)),
      networkLive_(std::move(networkLive)),
      requestFaults_(seededEngine(config_.seed, kRoomOwner, kRequestStream)),
      outageRecords_(config_.outages.size(), 0) {
    participants_.reserve(static_cast<std::size_t>(config_.participants));
    for (int number = 1; number <= config_.participants; ++number) {
        participants_.emplace_back(static_cast<std::uint32_t>(number), config_.seed,
                                   config_.signalsPerSecond);
        // Ids count from 1 and indexes from 0: "p3" maps to 2.
        participantIndex_.emplace(participants_.back().id(), participants_.size() - 1);
    }
}

void RoomCore::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before started_ is set, because nowUs() tests started_ first and observe() calls it
    // without the mutex. In the other order a reader could measure from an origin not yet set.
    startTicks_ = Clock::now().time_since_epoch().count();
    started_ = true;
    for (std::size_t index = 0; index < config_.outages.size(); ++index) {
        schedule(EventType::outageBegins, Micros{config_.outages[index].startMs} * 1000, index, 0);
    }
    for (std::size_t index = 0; index < participants_.size(); ++index) {
        if (participants_[index].sendsRegularly()) {
            // Just the first send of each participant is planned here.
            schedule(EventType::participantSends, participants_[index].nextSendAt(), 0, index);
        }
    }
}

Micros RoomCore::nowUs() const {
    if (!started_) {
        return 0;
    }
    const Clock::duration sinceStart =
        Clock::now().time_since_epoch() - Clock::duration(startTicks_.load());
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceStart).count();
}

// Returns once finishing_ is set, leaving events still on the agenda unhandled. The mutex is held
// except while waiting and while performing handoffs.
void RoomCore::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finishing_) {
        // Taken in before the agenda is looked at, so that whatever they plan counts when the next
        // due time is chosen.
        takeObservations();
        if (agenda_.empty()) {
            wake_.wait(lock, [this] { return finishing_ || !observations_.empty(); });
            continue;
        }
        const Micros due = agenda_.next().due;
        if (due > nowUs()) {
            // An observation may plan something sooner; finish() ends the wait too.
            const Clock::time_point origin{Clock::duration(startTicks_.load())};
            // No predicate is needed: whatever ends the wait, the loop starts over and checks
            // everything again. An event due at 1500000 with the clock at 1200000 sleeps at most
            // about 300 ms.
            wake_.wait_until(lock, origin + std::chrono::microseconds(due));
            continue;
        }
        const Event event = agenda_.pop();
        Handoffs handoffs;
        handle(event, handoffs);
        if (!handoffs.empty()) {
            // Set before unlocking, so drained() stays false while the popped event's effects are
            // still being carried out. The lock must go because the calls in perform() may lead
            // back into observe(), which takes the same mutex.
            handingOut_ = true;
            lock.unlock();
            perform(handoffs);
            lock.lock();
            handingOut_ = false;
        }
        changed_.notify_all();
    }
}

void RoomCore::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Later calls change nothing, so endedAtMs keeps the time of the first.
        if (finishing_) {
            return;
        }
        finishing_ = true;
        ledger_.endedAtMs = nowMs();
    }
    wake_.notify_all();
    changed_.notify_all();
}

void RoomCore::stopSending() {
    std::lock_guard<std::mutex> lock(mutex_);
    sendingStopped_ = true;
}

// The caller holds mutex_.
bool RoomCore::drained() const {
    return onTheirWay_ == 0 && observations_.empty() && outagesInProgress_ == 0 && !handingOut_;
}

bool RoomCore::waitDrained(int timeoutMs) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        {
            // Scoped so that the mutex is free during standin_waitIdle(); run() and observe() need
            // it to make progress.
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [this] { return drained(); })) {
                return false;
            }
        }
        if (!standin_waitIdle(msLeft(deadline))) {
            return false;
        }
        // What the stand-in delivered may have made the library send again
        // (a receipt request of its own), which the room then has to carry.
        std::lock_guard<std::mutex> lock(mutex_);
        // Both have to be quiet in the same round; otherwise the loop waits for the room again.
        if (drained()) {
            return true;
        }
    }
}

void RoomCore::observe(Observation::Kind kind, const char* text, const char* request) {
    Observation observation;
    observation.kind = kind;
    observation.text = text ? text : "";
    observation.request = request ? request : "";
    // Read before taking the lock, so the time is that of the call and does not include waiting
    // for the mutex.
    observation.at = nowUs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finishing_) {
            return;
        }
        observations_.push_back(std::move(observation));
    }
    wake_.notify_all();
}

// Called with mutex_ held. Observations are handled in the order they were queued, and waiters are
// told afterwards because an empty queue is part of drained().
void RoomCore::takeObservations() {
    if (observations_.empty()) {
        return;
    }
    while (!observations_.empty()) {
        const Observation observation = std::move(observations_.front());
        observations_.pop_front();
        if (observation.kind == Observation::Kind::send) {
            localSend(observation);
        } else {
            areaReply(observation);
        }
    }
    changed_.notify_all();
}

RoomProgress RoomCore::progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

// Returns a copy made under the lock, which the caller can read while the room goes on.
RoomLedger RoomCore::ledger() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ledger_;
}

// Any kind other than 0, 1 or 2 fires the invitation answer, even the -1 that means no
// notification, so callers have to sort that out beforehand.
void RoomCore::fireNotification(int kind, const std::string& participant) {
    const char* id = participant.c_str();
    const std::string name = "Participant " + participant;
    switch (kind) {
        case 0:
            standin_fireHandReq(id, name.c_str(), "{\"reason\":\"question\"}");
            break;
        case 1:
            standin_fireCannelHandReq(id, name.c_str(), "{}");
            break;
        case 2:
            standin_fireHandResp(1, id, name.c_str(), nullptr);
            break;
        default:
            standin_fireInviteAVResp(2, 1, id, name.c_str(), "{}");
            break;
    }
}

// Carries the handoffs out in the order they were added. It takes no lock itself, and run() calls
// it with the mutex released.
void RoomCore::perform(const Handoffs& handoffs) const {
    for (const Handoff& handoff : handoffs) {
        switch (handoff.to) {
            case Handoff::To::history:
                standin_addHistory(handoff.text.c_str(), handoff.time);
                break;
            case Handoff::To::service:
                standin_deliverSignal(handoff.text.c_str());
                break;
            case Handoff::To::other:
                // Calling an empty std::function would throw, so a room built without this
                // callback skips the handoff.
                if (otherRoad_) {
                    otherRoad_(handoff.text);
                }
                break;
            case Handoff::To::networkLive:
                if (networkLive_) {
                    networkLive_(handoff.live);
                }
                break;
            case Handoff::To::notification:
                // For a notification, text holds the participant's id rather than a signal.
                fireNotification(handoff.notification, handoff.text);
                break;
        }
    }
}

}  // namespace room
}  // namespace standin
