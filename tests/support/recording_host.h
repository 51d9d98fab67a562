// A host that records every event, log line and out-method call it gets,
// from any thread, and lets a test wait for what it expects.
#ifndef KIV_TESTS_RECORDING_HOST_H
#define KIV_TESTS_RECORDING_HOST_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kiv_signal.h"

namespace kivtest {

struct HostEvent {
    std::string name;
    std::string payload;
    bool payloadWasNull = false;
    int zero1 = 0;
    int zero2 = 0;
};

struct HostLogLine {
    int level = 0;
    std::string text;     // the whole line as the host got it
    std::string message;  // the line after its "[SIGNAL][Pd..][Td..]" prefix
};

struct HostOutCall {
    std::string method;
    std::string text;  // the envelope of "av_sendcustomMsg"
    void* context = nullptr;
    int zero = 0;
    int one = 0;
};

class RecordingHost {
public:
    static RecordingHost& instance();

    // The functions a test registers with the library.
    static void KIV_CALL notify(const char* name, const char* payload, int zero1, int zero2);
    static void KIV_CALL out(const char* method, intptr_t value, const void* value2, int zero,
                             void* context, int one);

    std::vector<HostEvent> events();
    std::vector<HostEvent> eventsNamed(const std::string& name);
    std::vector<HostLogLine> logs();
    std::vector<std::string> logMessages();
    std::vector<HostOutCall> outCalls();

    // Waits until condition holds (checked after every recording), or the
    // timeout passes; returns the condition's last value.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits for the first event of that name; false after the timeout.
    bool waitForEvent(const std::string& name,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForLog(const std::string& message,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

    void clear();

private:
    RecordingHost() = default;

    std::mutex mutex;
    std::condition_variable recorded;
    std::vector<HostEvent> events_;     // guarded by `mutex`
    std::vector<HostLogLine> logs_;     // guarded by `mutex`
    std::vector<HostOutCall> outCalls_; // guarded by `mutex`
};

// The message part of a log line: what follows "[SIGNAL][Pd<n>][Td<n>]".
std::string logMessageOf(const std::string& line);

}  // namespace kivtest

#endif
