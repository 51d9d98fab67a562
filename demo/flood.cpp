// kiv-demo --flood: the example host loads kiv_signal by name, enters a
// room on the stand-in service and reports the network down; the service
// road then delivers millions of signals while invented senders hand in
// large copies over the host's own transport. After more than ten seconds
// the network comes back and the area query brings back the stored
// history: the oldest of the flood's own signals, those the held budget let
// go, so that everything the library kept waits behind the gap between
// them. The report shows what the process held against what came in (at
// its peak, sampled throughout), and the lines in which each store said
// what it let go at its budget.
#include "demo/flood.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/host_library.h"
#include "demo/process_memory.h"
#include "standin/standin_control.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kFirstTime = 1700000000000;  // the signals' "t"
constexpr int kChunk = 10000;                   // signals the stand-in holds at a time
constexpr size_t kLibraryCeiling = 512u * 1024 * 1024;
constexpr int kOutageMs = 10500;                // past the library's 10 s threshold

// What reached the host, counted by sender; and the level-1 log lines.
struct FloodHost {
    std::atomic<uint64_t> live{0};
    std::atomic<uint64_t> flood{0};
    std::atomic<uint64_t> history{0};
    std::mutex linesMutex;
    std::vector<std::string> errorLines;  // guarded by `linesMutex`
    std::atomic<bool> roomEntered{false};
    std::atomic<int> roomCode{-1};
};

FloodHost host;

bool sentBy(const char* payload, const char* sender) {
    return std::strstr(payload, sender) != nullptr;
}

// The flood's numbers up to this one are the stored history's.
std::atomic<long> historyThrough{0};

long seqOf(const char* payload) {
    const char* seq = std::strstr(payload, "\"seq\":");
    return seq != nullptr ? std::strtol(seq + 6, nullptr, 10) : 0;
}

void KIV_CALL notify(const char* name, const char* payload, int, int) {
    if (std::strcmp(name, "signal_enterRoomCallback") == 0) {
        host.roomCode = std::strstr(payload, "\"code\":0") != nullptr ? 0 : 1;
        host.roomEntered = true;
    }
    if (std::strcmp(name, "signal_onReceiveSignalCallback") != 0) return;
    if (sentBy(payload, "\"suId\":\"f\"")) {
        if (seqOf(payload) <= historyThrough.load()) ++host.history;
        else ++host.flood;
    } else if (sentBy(payload, "\"suId\":\"live\"")) {
        ++host.live;
    }
}

void KIV_CALL out(const char* method, intptr_t value, const void* value2, int, void*, int) {
    if (std::strcmp(method, "common_log") != 0 || value != 1 || value2 == nullptr) return;
    std::lock_guard<std::mutex> lock(host.linesMutex);
    host.errorLines.push_back(static_cast<const char*>(value2));
}

std::string signalText(const std::string& sender, int seq, int64_t t, const std::string& text) {
    return R"({"ruIds":[],"stype":0,"suId":")" + sender + R"(","seq":)" + std::to_string(seq) +
           R"(,"t":)" + std::to_string(t) + R"(,"actns":[{"kivVersion":"1.0.0","text":")" + text +
           R"("}]})";
}

// An other-road copy of exactly `bytes` bytes.
std::string paddedCopy(const std::string& sender, size_t bytes) {
    std::string text = signalText(sender, 1, kFirstTime, "");
    text.insert(text.size() - 4, std::string(bytes > text.size() ? bytes - text.size() : 0, 'x'));
    return text;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

double megabytes(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class PeakMemory {
public:
    void sample() {
        const size_t now = kivhost::processMemoryBytes();
        size_t seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    size_t take() { return peak.exchange(0); }

private:
    std::atomic<size_t> peak{0};
};

// Samples the process's memory every 5 ms on a thread of its own while it
// lives: the recovery's peak lasts a few seconds.
class PeakSampler {
public:
    explicit PeakSampler(PeakMemory& peak) : thread([this, &peak] {
        while (!stopping.load()) {
            peak.sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }) {}
    ~PeakSampler() {
        stopping = true;
        thread.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::thread thread;
};

bool enterRoom(const kivhost::KivExports& kiv) {
    kiv.registerOutMethod(&out);
    kiv.registerNotifyCallback(&notify);
    kiv.setConfig("classroom-app", "session-token", "desktop", "teacher-1", "", "room-42");
    kiv.setVersion("1.0.0");
    if (kiv.enterSignalRoom() != 0) return false;
    if (!waitUntil([] { return host.roomEntered.load(); }, 10000) || host.roomCode != 0) return false;
    kiv.startWork(0);
    return true;
}

}  // namespace

int runFlood(const FloodOptions& options) {
    kivhost::HostLibrary library;
    const std::string name =
        options.libraryName.empty() ? kivhost::defaultLibraryName() : options.libraryName;
    if (!library.load(name)) {
        std::fprintf(stderr, "kiv-demo: %s\n", library.error().c_str());
        return 2;
    }
    const kivhost::KivExports& kiv = library.exports();
    if (!enterRoom(kiv)) {
        std::fprintf(stderr, "kiv-demo: room entry failed\n");
        return 2;
    }
    // One live signal sets the last signal time, from which the area query asks.
    standin_deliverSignal(signalText("live", 1, kFirstTime, "class starts").c_str());
    if (!waitUntil([] { return host.live.load() == 1; }, 10000)) {
        std::fprintf(stderr, "kiv-demo: the first signal did not arrive\n");
        return 2;
    }
    // The history holds the flood's oldest signals, as the service stored them.
    historyThrough = options.history;
    for (int seq = 1; seq <= options.history; ++seq)
        standin_addHistory(signalText("f", seq, kFirstTime + seq, "page 12").c_str(), kFirstTime + seq);
    const size_t before = kivhost::processMemoryBytes();
    PeakMemory peak;

    kiv.setNetWorkLive(0);
    const auto outageStart = Clock::now();
    size_t floodBytes = 0;
    for (int first = 1; first <= options.signals; first += kChunk) {
        const int last = std::min(options.signals, first + kChunk - 1);
        for (int seq = first; seq <= last; ++seq) {
            const std::string text = signalText("f", seq, kFirstTime + seq, "page 12");
            floodBytes += text.size();
            standin_deliverSignal(text.c_str());
        }
        standin_waitIdle(60000);
        if ((first / kChunk) % 10 == 0) peak.sample();
    }
    const double floodSeconds = secondsSince(outageStart);
    const size_t floodPeak = peak.take();

    const auto copiesStart = Clock::now();
    for (int i = 0; i < options.senders; ++i) {
        kiv.recvOtherRoadMsg(paddedCopy("x" + std::to_string(i), options.copyBytes).c_str());
        if (i % 1000 == 0) peak.sample();
    }
    peak.sample();
    const double copiesSeconds = secondsSince(copiesStart);
    const size_t copiesPeak = peak.take();

    std::this_thread::sleep_until(outageStart + std::chrono::milliseconds(kOutageMs));
    const double outageSeconds = secondsSince(outageStart);
    const auto recoveryStart = Clock::now();
    PeakSampler sampler(peak);
    kiv.setNetWorkLive(1);
    const bool recovered = waitUntil(
        [&] { return host.history.load() == static_cast<uint64_t>(options.history); }, 120000);
    // Then until the host has had nothing new for two seconds.
    uint64_t seen = host.flood.load();
    waitUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const uint64_t now = host.flood.load();
            const bool still = now == seen;
            seen = now;
            return still;
        },
        300000);
    peak.sample();
    const double recoverySeconds = secondsSince(recoveryStart);
    const size_t recoveryPeak = peak.take();
    const size_t after = kivhost::processMemoryBytes();
    const size_t highest = std::max(floodPeak, std::max(copiesPeak, recoveryPeak));
    const bool underCeiling = highest < before + kLibraryCeiling;

    std::printf("kiv-demo --flood\n");
    std::printf("  service road: %d signals (%.0f MB) in %.1f s while the host reported the network down\n",
                options.signals, megabytes(floodBytes), floodSeconds);
    std::printf("  other road:   %d invented senders, one %zu-byte copy each (%.0f MB), in %.1f s\n",
                options.senders, options.copyBytes,
                static_cast<double>(options.copyBytes) * options.senders / (1024.0 * 1024.0),
                copiesSeconds);
    std::printf("  outage:       %.1f s; then the flood's %d oldest signals, stored, for the area query\n",
                outageSeconds, options.history);
    std::printf("  process memory: %.0f MB before; at most %.0f MB during the flood, %.0f MB during\n"
                "                  the copies, %.0f MB during the recovery; %.0f MB after (the\n"
                "                  library's ceiling: %.0f MB above the start)\n",
                megabytes(before), megabytes(floodPeak), megabytes(copiesPeak),
                megabytes(recoveryPeak), megabytes(after), megabytes(kLibraryCeiling));
    std::printf("  delivered after %.1f s: %llu of %d stored signals from the area query, the %llu\n"
                "                  newest of the flood's %d\n",
                recoverySeconds, static_cast<unsigned long long>(host.history.load()), options.history,
                static_cast<unsigned long long>(host.flood.load()), options.signals);
    std::printf("  what the stores let go at their budgets (level-1 lines):\n");
    {
        std::lock_guard<std::mutex> lock(host.linesMutex);
        for (const std::string& line : host.errorLines)
            if (line.find("budget") != std::string::npos || line.find("limit") != std::string::npos)
                std::printf("    %s\n", line.c_str());
    }
    const bool held = recovered && underCeiling;
    std::printf("  %s\n", held ? "the bounds held: under the ceiling, and the area query's result delivered"
                               : "BOUNDS BROKEN");
    kiv.stopWork();
    kiv.exitSignalRoom();
    return held ? 0 : 1;
}
