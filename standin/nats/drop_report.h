// What the service drops of what the network brought (a message that is no
// signal, a subject of no participant, a stored message a history query
// skips) goes to the process's standard error, where the host developer
// sees it: a line for the first of a kind, then at most one a second with
// how many went meanwhile, so that a flood costs no more than a line a
// second. Any thread.
#ifndef KIV_STANDIN_NATS_DROP_REPORT_H
#define KIV_STANDIN_NATS_DROP_REPORT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace natsroom {

class DropReport {
public:
    // `what` says what was dropped and why ("a note that is no JSON object").
    void dropped(const std::string& what, std::size_t count = 1) {
        const auto now = std::chrono::steady_clock::now();
        std::size_t total = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Kind& kind = kinds_[what];
            kind.count += count;
            if (kind.reported && now - kind.lastLine < std::chrono::seconds(1)) return;
            kind.reported = true;
            kind.lastLine = now;
            total = kind.count;
            kind.count = 0;
        }
        std::fprintf(stderr, "signal_sdk: dropped %zu: %s\n", total, what.c_str());
    }

private:
    struct Kind {
        std::size_t count = 0;
        bool reported = false;
        std::chrono::steady_clock::time_point lastLine;
    };
    std::mutex mutex_;
    std::map<std::string, Kind> kinds_;  // guarded by mutex_; one per fixed text
};

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_DROP_REPORT_H
