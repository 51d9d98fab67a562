// Everything the stand-in service remembers: the answers of its functions,
// completions waiting to be fired, the call log, registered routines, the
// stored history and scripted page answers. One process-wide instance.
//
// Locking: every member below mutex_ is guarded by it, except the two atomic
// values and the delivery thread, which locks itself. mutex_ is never held
// while a routine or completion runs, because those may call back into the
// service (a completion that joins the group, for one). It may be held while
// posting to the delivery thread, which keeps deliveries in call order; the
// delivery thread never takes mutex_ while holding its own lock.
#ifndef KIV_STANDIN_SERVICE_STATE_H
#define KIV_STANDIN_SERVICE_STATE_H

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/call_args.h"
#include "standin/call_log.h"
#include "standin/delivery_thread.h"
#include "standin/history_pages.h"
#include "standin/nullable_text.h"
#include "standin/query_buffer.h"
#include "standin/routine_table.h"

namespace standin {

// Calls the caller's completion with a code, msg and data; it carries what
// else the completion needs (user data, the method text).
using Completion = std::function<void(int code, const char* msg, const char* data)>;

enum class QueryKind { mid, area };

class ServiceState {
public:
    // Created on first use and never destroyed, on purpose. At process exit
    // on Windows the system has already ended the delivery thread before
    // static destructors run, and joining it from a DLL's destructor, under
    // the loader lock, would hang. So the object is leaked and its thread
    // never joined; the system reclaims both.
    static ServiceState& instance();

    ServiceState(const ServiceState&) = delete;
    ServiceState& operator=(const ServiceState&) = delete;

    // Records the call and returns the function's configured answer.
    bool recordCall(const std::string& function, Json::Value args);
    void setAnswer(const std::string& function, bool answer);

    // For an accepted call only: fires the completion on the delivery
    // thread, or holds it, as the function's completion mode says.
    void queueCompletion(const std::string& function, Completion completion);
    void setAutoComplete(const std::string& function, bool autoComplete, int code);
    // For a refused call: fires the completion or not, as the function's
    // refused mode says (see standin_setRefusedCompletion).
    void completeRefused(const std::string& function, Completion completion);
    void setRefusedCompletion(const std::string& function, int mode, int code);
    int heldCompletions(const std::string& function) const;
    // Fires the oldest held completion; false when none is held.
    bool completeHeld(const std::string& function, int code, NullableText msg,
                      NullableText data);

    int callCount() const;
    std::optional<std::string> callText(int index) const;
    void clearCalls();

    void setSignalSeq(std::int64_t seq) { signalSeq_ = seq; }
    std::int64_t signalSeq() const { return signalSeq_; }
    // An accepted send takes the next number, as the service numbers its
    // signals (atomic arithmetic wraps at INT64_MAX).
    std::int64_t takeSignalSeq() { return ++signalSeq_; }
    void setTimeOffset(std::int64_t offset) { timeOffset_ = offset; }
    std::int64_t timeOffset() const { return timeOffset_; }

    // Records the registration call and stores (or, when null, removes)
    // the routine under the registration function's name.
    template <typename Routine>
    void registerRoutine(const std::string& registration, Routine routine);
    // Queues `call(routine)`; the routine is looked up when the delivery
    // runs and skipped when none is registered then.
    template <typename Routine, typename Call>
    void deliver(const std::string& registration, Call call);
    bool isRegistered(const std::string& registration) const;

    void addHistory(NullableText text, std::int64_t time);
    void clearHistory();
    std::string historyPage(const PageRequest& request) const;

    void pushQueryReply(QueryKind query, ScriptedReply reply);
    std::optional<ScriptedReply> takeQueryReply(QueryKind query);
    void clearQueryReplies();

    // The observer of the library's sends and query answers (see
    // standin_setObserver); called on the caller's thread, without mutex_.
    using Observer = void (*)(const char* event, const char* text, const char* request,
                              void* context);
    void setObserver(Observer observer, void* context);
    void observe(const char* event, const std::string& text, const std::string& request);
    // True while an observer is set, so that a caller writes the text to
    // observe only then.
    bool observed();

    bool waitIdle(std::chrono::milliseconds timeout);
    // Waits for idle (bounded, see kResetWait), then forgets everything.
    void reset();

private:
    struct CompletionMode {
        bool autoComplete = true;
        int code = 0;
    };
    struct RefusedMode {
        int mode = 0;  // 0 none, 1 after the call returns, 2 before it returns
        int code = 0;
    };

    ServiceState() = default;

    template <typename Routine>
    Routine registeredRoutine(const std::string& registration) const;
    bool answerOf(const std::string& function) const;  // REQUIRES: mutex_ held.

    mutable std::mutex mutex_;
    std::map<std::string, bool> answers_;                      // guarded by mutex_
    std::map<std::string, CompletionMode> completionModes_;    // guarded by mutex_
    std::map<std::string, RefusedMode> refusedModes_;          // guarded by mutex_
    std::map<std::string, std::deque<Completion>> held_;       // guarded by mutex_
    CallLog calls_;                                            // guarded by mutex_
    RoutineTable routines_;                                    // guarded by mutex_
    std::vector<HistoryEntry> history_;                        // guarded by mutex_
    std::map<QueryKind, std::deque<ScriptedReply>> scripted_;  // guarded by mutex_

    Observer observer_ = nullptr;   // guarded by mutex_
    void* observerContext_ = nullptr;  // guarded by mutex_

    std::atomic<std::int64_t> signalSeq_{0};   // any thread
    std::atomic<std::int64_t> timeOffset_{0};  // any thread

    DeliveryThread delivery_;  // locks itself
};

template <typename Routine>
void ServiceState::registerRoutine(const std::string& registration, Routine routine) {
    Json::Value args = argList({addressArg(routine)});
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.record(registration, std::move(args));
    routines_.set(registration, routine);
}

template <typename Routine, typename Call>
void ServiceState::deliver(const std::string& registration, Call call) {
    delivery_.post([this, registration, call] {
        // Looked up at run time: a routine registered or removed after the
        // delivery was queued is the one that counts.
        if (const Routine routine = registeredRoutine<Routine>(registration)) {
            call(routine);
        }
    });
}

template <typename Routine>
Routine ServiceState::registeredRoutine(const std::string& registration) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return routines_.get<Routine>(registration);
}

}  // namespace standin

#endif  // KIV_STANDIN_SERVICE_STATE_H
