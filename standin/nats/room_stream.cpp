#include "standin/nats/room_service.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "standin/json_text.h"
#include "standin/nats/signal_mapping.h"

namespace natsroom {
namespace {

constexpr int kMaxDelayMs = 60 * 1000;
constexpr std::size_t kMaxMeasuredSends = 1024;
// A store waits for the broker's answer as long as its connection may come
// back: the client keeps what it could not hand over and sends it after a
// reconnect, so the answer may come late, and an early "failed" could be
// followed by the signal stored after all. It fails at once when its
// connection is given up, and after this long in any case.
constexpr std::int64_t kStoreAnswerMs = 60000;

}  // namespace

bool RoomService::send(const char* body, const char* base, Signal_Completion done,
                       void* userData) {
    const std::int64_t seq = ++seq_;
    std::string user;
    std::shared_ptr<BrokerSession> current;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (names_) user = userId_;
        current = session_;
    }
    // Accepted once the room is entered, also while the connection is
    // down: the completion then carries code 1. A refusal would leave the
    // library's receipt record without any result (it drops the record of
    // a refused resend silently), while a failed completion lets it resend
    // and, in the end, report the receipt lost.
    const std::optional<std::string> text =
        user.empty() ? std::nullopt : storedSignalText(user, seq, base, body);
    const bool accepted = text.has_value();
    Json::Value report(Json::objectValue);
    report["seq"] = static_cast<Json::Int64>(seq);
    report["accepted"] = accepted;
    report["signal"] = text ? Json::Value(*text) : Json::Value();
    observe("send", standin::compactJson(report), "");
    if (!accepted) return false;
    sender_.post([this, current, seq, stored = *text, done, userData] {
        store(current, seq, stored, done, userData);
    });
    return true;
}

void RoomService::store(const std::shared_ptr<BrokerSession>& session, std::int64_t seq,
                        const std::string& text, Signal_Completion done, void* userData) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sentAtMs_.size() >= kMaxMeasuredSends) sentAtMs_.erase(sentAtMs_.begin());
        sentAtMs_[seq] = nowMs();
        pendingStores_[seq] = PendingStore{done, userData, nowMs(), session.get()};
    }
    if (session && session->connected() && session->storeAsync(text, seq)) return;
    onStored(seq, false);
}

void RoomService::onStored(std::int64_t seq, bool stored) {
    PendingStore pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = pendingStores_.find(seq);
        if (found == pendingStores_.end()) return;  // expired meanwhile
        pending = found->second;
        pendingStores_.erase(found);
    }
    finishStore(seq, stored ? 0 : 1, pending.done, pending.userData);
}

void RoomService::expireStores() {
    std::vector<std::pair<std::int64_t, PendingStore>> expired;
    const std::shared_ptr<BrokerSession> current = currentSession();
    const BrokerSession* live = current && !current->closed() ? current.get() : nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::int64_t now = nowMs();
        for (auto it = pendingStores_.begin(); it != pendingStores_.end();) {
            if (it->second.session == live && now - it->second.sinceMs <= kStoreAnswerMs) {
                ++it;
                continue;
            }
            expired.emplace_back(*it);
            it = pendingStores_.erase(it);
        }
    }
    for (const auto& [seq, pending] : expired) finishStore(seq, 1, pending.done, pending.userData);
}

void RoomService::finishStore(std::int64_t seq, int code, Signal_Completion done,
                              void* userData) {
    Json::Value report(Json::objectValue);
    report["seq"] = static_cast<Json::Int64>(seq);
    report["code"] = code;
    observe("stored", standin::compactJson(report), "");
    if (done) delivery_.post([done, userData, code] { done(code, "", "", userData); });
}

// The offset is the service's time minus ours, measured on our own signals
// as the live feed brings them back: their stored time against the moment
// we handed them to the broker.
void RoomService::measureOffset(std::int64_t seq, std::int64_t storedMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto sent = sentAtMs_.find(seq);
    if (sent == sentAtMs_.end()) return;
    timeOffset_ = storedMs - sent->second;
    sentAtMs_.erase(sent);
}

RoomService::EdgeDraw RoomService::drawEdgeFaults() {
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    EdgeDraw result;
    if (loss_ > 0.0 && draw(faults_) < loss_) {
        result.copies = 0;
        return result;
    }
    if (duplication_ > 0.0 && draw(faults_) < duplication_) result.copies = 2;
    result.delayed = delayShare_ > 0.0 && draw(faults_) < delayShare_;
    return result;
}

void RoomService::onSignal(const void* feed, const char* subject, const char* data,
                           std::size_t length, std::int64_t storedMs) {
    std::string user;
    std::string prefix;
    EdgeDraw edge;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A feed that was replaced, or one that ran on through a broken
        // connection, pushes what was stored meanwhile: never passed on.
        if (feed == nullptr || feed != liveFeed_ || !names_) return;
        user = userId_;
        prefix = names_->signals;
        edge = drawEdgeFaults();
    }
    const std::optional<std::string> sender = senderOf(subject, prefix);
    std::optional<PushedSignal> pushed =
        sender ? pushedSignal(*sender, data, length, storedMs) : std::nullopt;
    if (!pushed) {
        drops_.dropped("a pushed signal that is no JSON object or names no sender");
        return;
    }
    if (pushed->sender == user) {
        measureOffset(pushed->seq, storedMs);
        return;  // a sender is not pushed its own signals
    }
    if (!edge.delayed) {
        for (int copy = 0; copy < edge.copies; ++copy) handOn(pushed->text);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_);
        for (int copy = 0; copy < edge.copies; ++copy) heldBack_.emplace(due, pushed->text);
    }
    upkeepWake_.notify_all();
}

void RoomService::handOn(const std::string& text) {
    delivery_.post([this, text] {
        observe("received", text, "");
        Signal_ReceiveRoutine routine = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            routine = routines_.get<Signal_ReceiveRoutine>("Signal_SetReceiveSignalCallback");
        }
        if (routine) routine(text.c_str());
    });
}

void RoomService::handOnHeldBack() {
    std::vector<std::string> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        while (!heldBack_.empty() && heldBack_.begin()->first <= now) {
            due.push_back(std::move(heldBack_.begin()->second));
            heldBack_.erase(heldBack_.begin());
        }
    }
    for (const std::string& text : due) handOn(text);
}

void RoomService::setFaults(double loss, double duplication, double delayShare, int delayMs,
                            unsigned seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    loss_ = loss;
    duplication_ = duplication;
    delayShare_ = delayShare;
    delayMs_ = std::max(0, std::min(delayMs, kMaxDelayMs));
    faults_.seed(seed);
}

}  // namespace natsroom
