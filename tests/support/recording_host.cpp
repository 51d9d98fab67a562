/*
 * Records what the library hands to the host callbacks and lets tests read it or wait for it. The
 * static callbacks find the one shared instance, append copies of their arguments under its mutex
 * and then signal the condition variable. Readers return copies taken under the same mutex, so a
 * test can walk them while callbacks go on recording. The wait functions are built on those
 * readers.
 */
#include "recording_host.h"

#include <algorithm>

namespace kivtest {

RecordingHost& RecordingHost::instance() {
    static RecordingHost* host = new RecordingHost();  // outlives every library thread
    return *host;
}

void KIV_CALL RecordingHost::notify(const char* name, const char* payload, int zero1,
                                    int zero2) {
    RecordingHost& host = instance();
    // A null payload is stored as an empty string plus a flag, so tests can tell it from a payload
    // that is really empty.
    HostEvent event{name != nullptr ? name : "", payload != nullptr ? payload : "",
                    payload == nullptr, zero1, zero2};
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.events_.push_back(std::move(event));
    }
    host.recorded.notify_all();
}

void KIV_CALL RecordingHost::out(const char* method, intptr_t value, const void* value2,
                                 int zero, void* context, int one) {
    RecordingHost& host = instance();
    const std::string name = method != nullptr ? method : "";
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        if (name == "common_log") {
            const std::string line = value2 != nullptr ? static_cast<const char*>(value2) : "";
            host.logs_.push_back({static_cast<int>(value), line, logMessageOf(line)});
        }
        // The integer argument carries a text pointer for this method only; for other methods the
        // recorded text stays empty. A "common_log" call is therefore listed in both logs_ and
        // outCalls_, but its line is kept only in logs_.
        const char* text = name == "av_sendcustomMsg" ? reinterpret_cast<const char*>(value)
                                                      : nullptr;
        host.outCalls_.push_back({name, text != nullptr ? text : "", context, zero, one});
    }
    host.recorded.notify_all();
}

std::vector<HostEvent> RecordingHost::events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events_;
}

std::vector<HostEvent> RecordingHost::eventsNamed(const std::string& name) {
    std::vector<HostEvent> named;
    // events() returns a copy, so moving out of its elements leaves the recorded events intact.
    for (HostEvent& event : events()) {
        if (event.name == name) named.push_back(std::move(event));
    }
    return named;
}

std::vector<HostLogLine> RecordingHost::logs() {
    std::lock_guard<std::mutex> lock(mutex);
    return logs_;
}

std::vector<std::string> RecordingHost::logMessages() {
    std::vector<std::string> messages;
    for (const HostLogLine& line : logs()) messages.push_back(line.message);
    return messages;
}

std::vector<HostOutCall> RecordingHost::outCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    return outCalls_;
}

bool RecordingHost::waitFor(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        // The condition runs unlocked because conditions such as the one in waitForLog call
        // readers that lock this same mutex, which is not recursive. A record added before the
        // lock is retaken may go unnoticed until the next timed check.
        lock.unlock();
        const bool met = condition();
        lock.lock();
        if (met) return true;
        // Re-checked at least every 50 ms, so conditions on state outside
        // the host are seen too.
        const auto next = std::min(deadline, std::chrono::steady_clock::now() +
                                                 std::chrono::milliseconds(50));
        // The end of one 50 ms slice is not the end of the wait: with a timeout of 120 ms and no
        // signals, the slices end at about 50, 100 and 120 ms. Past the deadline the condition
        // gets one last check.
        if (recorded.wait_until(lock, next) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return condition();
        }
    }
}

bool RecordingHost::waitForEvent(const std::string& name, std::chrono::milliseconds timeout) {
    return waitFor([&] { return !eventsNamed(name).empty(); }, timeout);
}

// The whole message must match, and lines logged before the call count too, so waiting for a new
// line needs a text not yet recorded.
bool RecordingHost::waitForLog(const std::string& message, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            const std::vector<std::string> messages = logMessages();
            return std::find(messages.begin(), messages.end(), message) != messages.end();
        },
        timeout);
}

void RecordingHost::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    events_.clear();
    logs_.clear();
    outCalls_.clear();
}

// Cuts the prefix up to the bracket that closes the thread tag: "[I][Td12]hello" gives "hello". A
// line without a complete tag is returned whole.
std::string logMessageOf(const std::string& line) {
    const std::string::size_type threadTag = line.find("][Td");
    if (threadTag == std::string::npos) return line;
    const std::string::size_type end = line.find(']', threadTag + 4);
    return end == std::string::npos ? line : line.substr(end + 1);
}

}  // namespace kivtest
