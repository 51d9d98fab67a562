// What the broker's service hands its host: every routine, completion and
// connection change, recorded from the service's threads, with a bounded
// wait for a condition.
#ifndef KIV_TESTS_NATS_ROOM_RECORDER_H
#define KIV_TESTS_NATS_ROOM_RECORDER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace natstest {

struct Recorded {
    std::vector<std::string> signals;   // receive routine
    std::vector<std::string> presence;  // "online bob", "offline bob"
    std::vector<int> liveNumbers;
    std::vector<std::string> notes;     // "hand bob {..}", "kickout", ...
    std::vector<int> connection;        // 0 / 1
    std::vector<int> completions;       // codes, in order
};

class RoomRecorder {
public:
    static RoomRecorder& instance();

    // Registers every routine and the connection routine.
    void attach();

    Recorded snapshot();
    // True once the condition holds; false when timeout passes first.
    bool waitFor(const std::function<bool(const Recorded&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    void record(const std::function<void(Recorded&)>& change);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Recorded recorded_;  // guarded by mutex_
};

}  // namespace natstest

#endif
