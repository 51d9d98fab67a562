#include "standin/service_state.h"

#include <future>
#include <memory>

namespace standin {
namespace {

// How long a reset waits for the delivery thread before it clears anyway,
// so that a routine that never returns cannot hang every later test step.
constexpr std::chrono::seconds kResetWait{10};

}  // namespace

ServiceState& ServiceState::instance() {
    static ServiceState* const state = new ServiceState();  // Leaked: see the header.
    return *state;
}

bool ServiceState::recordCall(const std::string& function, Json::Value args) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.record(function, std::move(args));
    return answerOf(function);
}

void ServiceState::setAnswer(const std::string& function, bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[function] = answer;
}

// A function nobody has configured is accepted, so only an explicit false makes a call refused.
bool ServiceState::answerOf(const std::string& function) const {
    const auto answer = answers_.find(function);
    return answer == answers_.end() || answer->second;
}

void ServiceState::queueCompletion(const std::string& function, Completion completion) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A function without an entry gets the default, which completes by itself with code 0. The
    // mode is copied now, so a later setAutoComplete neither changes a posted completion nor
    // releases a held one.
    const CompletionMode mode = completionModes_[function];
    if (!mode.autoComplete) {
        held_[function].push_back(std::move(completion));
        return;
    }
    delivery_.post([completion = std::move(completion), code = mode.code] {
        completion(code, "", "");
    });
}

void ServiceState::completeRefused(const std::string& function, Completion completion) {
    RefusedMode refused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that mutex_ is free during the wait below; a completion that calls back into
        // the service needs it.
        refused = refusedModes_[function];
    }
    if (refused.mode == 0) {
        return;
    }
    // Shared with the posted work, so the promise is still there if the wait times out before the
    // completion has run.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    delivery_.post([completion = std::move(completion), code = refused.code, ran] {
        completion(code, "", "");
        ran->set_value();
    });
    // Mode 2: the completion has run on the delivery thread before the
    // refusal returns (never waited for on the delivery thread itself).
    if (refused.mode == 2 && !delivery_.onWorkerThread()) {
        done.wait_for(kResetWait);
    }
}

void ServiceState::setRefusedCompletion(const std::string& function, int mode, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusedModes_[function] = RefusedMode{mode, code};
}

void ServiceState::setAutoComplete(const std::string& function, bool autoComplete, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    completionModes_[function] = CompletionMode{autoComplete, code};
}

int ServiceState::heldCompletions(const std::string& function) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto held = held_.find(function);
    return held == held_.end() ? 0 : static_cast<int>(held->second.size());
}

bool ServiceState::completeHeld(const std::string& function, int code, NullableText msg,
                                NullableText data) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto held = held_.find(function);
    if (held == held_.end() || held->second.empty()) {
        return false;
    }
    Completion completion = std::move(held->second.front());
    held->second.pop_front();
    // The work owns both texts, so the pointers the completion gets last until it returns.
    // Returning true means posted, not yet run.
    delivery_.post([completion = std::move(completion), code, msg = std::move(msg),
                    data = std::move(data)] {
        completion(code, textPointer(msg), textPointer(data));
    });
    return true;
}

int ServiceState::callCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.count();
}

std::optional<std::string> ServiceState::callText(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string* text = calls_.text(index);
    // Copied under the lock, since the log's own string may go once clearCalls can run; an index
    // without a text gives nullopt.
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

void ServiceState::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

bool ServiceState::isRegistered(const std::string& registration) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return routines_.isSet(registration);
}

void ServiceState::addHistory(NullableText text, std::int64_t time) {
    std::lock_guard<std::mutex> lock(mutex_);
    history_.push_back(HistoryEntry{std::move(text), time});
}

void ServiceState::clearHistory() {
    std::lock_guard<std::mutex> lock(mutex_);
    history_.clear();
}

std::string ServiceState::historyPage(const PageRequest& request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buildHistoryPage(history_, request);
}

void ServiceState::pushQueryReply(QueryKind query, ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_[query].push_back(std::move(reply));
}

void ServiceState::clearQueryReplies() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_.clear();
}

std::optional<ScriptedReply> ServiceState::takeQueryReply(QueryKind query) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replies go out oldest first, each once; a query without any left gives nullopt.
    auto& replies = scripted_[query];
    if (replies.empty()) {
        return std::nullopt;
    }
    ScriptedReply reply = std::move(replies.front());
    replies.pop_front();
    return reply;
}

void ServiceState::setObserver(Observer observer, void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = observer;
    observerContext_ = context;
}

bool ServiceState::observed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return observer_ != nullptr;
}

void ServiceState::observe(const char* event, const std::string& text,
                           const std::string& request) {
    // Called from copies after the lock is released, so an observer may use the service. A call
    // already past the lock keeps the old pair, so the old context has to stay valid until it
    // returns.
    Observer observer = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = observer_;
        context = observerContext_;
    }
    if (observer) {
        observer(event, text.c_str(), request.c_str(), context);
    }
}

bool ServiceState::waitIdle(std::chrono::milliseconds timeout) {
    return delivery_.waitIdle(timeout);
}

void ServiceState::reset() {
    // Waited for before taking mutex_, since running completions may need it. After the time limit
    // clearing goes ahead, and a routine delivery still queued then is skipped unless its routine
    // is registered again.
    delivery_.waitIdle(kResetWait);
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    completionModes_.clear();
    refusedModes_.clear();
    // Dropped without being fired.
    held_.clear();
    calls_.clear();
    routines_.clear();
    history_.clear();
    scripted_.clear();
    observer_ = nullptr;
    observerContext_ = nullptr;
    // The next accepted send is numbered 1 again.
    signalSeq_ = 0;
    timeOffset_ = 0;
}

}  // namespace standin
