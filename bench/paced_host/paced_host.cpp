// kiv-paced-host: a host that loads the library as a host does, on the
// stand-in service, and lets signals arrive at a steady rate through the
// service's own delivery: the process's CPU time per received signal
// against one parse, the same on the native and the 32-bit Windows build
// (where it runs under Wine, whose figure is its own). Unlike kiv-bench it
// uses nothing but the exports, the stand-in's control and the system's
// process times, so it builds for both.
//
//   kiv-paced-host [RATE [SECONDS]]     (5000 and 3 by default)
//
// Every millisecond a producer thread queues that millisecond's signals on
// the stand-in's delivery thread, which calls the library's receive routine
// as the service would. The process's CPU time is every thread's: the
// producer, the stand-in's delivery, the library's workers.
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "kiv_signal.h"
#include "standin/standin_control.h"

namespace {

std::atomic<long long> received{0};

void KIV_CALL onEvent(const char* name, const char*, int, int) {
    if (std::strcmp(name, "signal_onReceiveSignalCallback") == 0) ++received;
}

void KIV_CALL onOut(const char*, intptr_t, const void*, int, void*, int) {}

// CPU time of the whole process so far, in nanoseconds.
long long processCpuNs() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) * 100;
#else
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
#endif
}

std::string signalText(int seq) {
    return R"({"ruIds":[],"stype":0,"suId":"paced_sender","seq":)" + std::to_string(seq) +
           R"(,"t":)" + std::to_string(1700000000000LL + seq) +
           R"(,"actns":[{"kivVersion":"1.0.0","text":"Please open the workbook at page 12."}]})";
}

// One parse of a signal with JsonCpp's default reader, made once: the best
// of several rounds, in nanoseconds.
double floorNs(const std::string& text) {
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    double best = 1e30;
    for (int round = 0; round < 10; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const int parses = 5000;
        for (int i = 0; i < parses; ++i) {
            Json::Value value;
            reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
        }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / parses);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rate = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (rate < 1000 || seconds < 1) {
        std::fprintf(stderr, "usage: kiv-paced-host [RATE>=1000 [SECONDS]]\n");
        return 2;
    }
    registerOutMethod(onOut);
    registerNotifyCallback(onEvent);
    setConfig("text1", "text2", "text3", "paced-host", "text5", "lesson");
    setVersion("1.0.0");
    if (enterSignalRoom() != 0) return 1;
    startWork(0);
    const int count = rate * seconds;
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(signalText(i + 1));
    standin_waitIdle(10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const long long cpuBefore = processCpuNs();
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([&] {
        const int perTick = rate / 1000;
        for (int i = 0; i < count; i += perTick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i / perTick));
            for (int j = i; j < std::min(count, i + perTick); ++j)
                standin_deliverSignal(texts[static_cast<size_t>(j)].c_str());
        }
    });
    producer.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received.load() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const long long cpu = processCpuNs() - cpuBefore;
    const double floor = floorNs(texts.front());
    exitSignalRoom();
    registerNotifyCallback(nullptr);
    registerOutMethod(nullptr);
    if (received.load() < count) {
        std::fprintf(stderr, "only %lld of %d signals arrived\n", received.load(), count);
        return 1;
    }
    const double perSignal = static_cast<double>(cpu) / count;
    std::printf("rate %d signals %d process_cpu_ns_per_signal %.0f floor_ns %.0f ratio %.2f\n",
                rate, count, perSignal, floor, perSignal / floor);
    return 0;
}
