/*
 * Builds the JSON signals the benchmarks feed in and plays the host that receives them.
 * installHost registers notify, which counts arrivals and, while recording is on, turns a slot's
 * send time into a latency; waitReceived and startWorkers depend on those events, so installHost
 * must run first. Both wait on one mutex and condition variable, while the counts themselves are
 * atomics. The rest reads clocks, thread use and heap, or steers the workers by starting, stopping
 * and moving the test clock.
 */
#include "bench_support.h"

#include <dirent.h>
#include <json/json.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "host/host_callbacks.h"
#include "manager/signal_manager.h"
#include "ordering/ordering_worker.h"
#include "platform/platform.h"

namespace kivbench {
namespace {


std::string strokeAction() {
    // A pen stroke of points along a curve, padded to make the whole signal
    // about 4 KiB.
    std::string points;
    // The size is checked before each point, so the text ends at most 9 bytes past 3900. i = 0
    // gives [120,80] and i = 1 gives [127,81]; x stays within 120..759 and y within 80..439.
    for (int i = 0; points.size() < 3900; ++i) {
        if (!points.empty()) points += ',';
        points += '[' + std::to_string(120 + (i * 7) % 640) + ',' +
                  std::to_string(80 + (i * i) % 360) + ']';
    }
    return R"({"kivVersion":"1.0.0","type":"stroke","color":"#0066cc","width":2,"pts":[)" + points +
           "]}";
}

std::atomic<int32_t> nextSeq{1};

// Never reset, so a caller waits for a total: receivedCount() plus the arrivals it expects.
std::atomic<uint64_t> received{0};
std::atomic<uint64_t> wakeAt{UINT64_MAX};  // the count a waiter waits for
std::atomic<uint64_t> midOvers{0};
std::mutex waitMutex;
std::condition_variable arrived;

std::atomic<pid_t> dispatchTid{0};

// Latency table, indexed by seq - latencyFirstSeq. The producer writes a
// slot before the signal enters the library and the callback writes it on
// arrival; the library's queues order the two, and waitReceived orders the
// callback's write before the reader.
std::atomic<bool> latencyOn{false};
int32_t latencyFirstSeq = 0;
std::vector<int64_t> latencySlots;

// Takes the number after the first "seq": in the text, whose 6 characters are skipped. The -1 for
// a payload without one gives a negative index in notify, so it is not recorded.
int32_t seqOfPayload(const char* payload) {
    const char* found = std::strstr(payload, "\"seq\":");
    return found != nullptr ? static_cast<int32_t>(std::strtol(found + 6, nullptr, 10)) : -1;
}

void KIV_CALL notify(const char* name, const char* payload, int, int) {
    if (std::strcmp(name, "signal_onReceiveSignalCallback") != 0) {
        if (std::strcmp(name, "signal_onMidOverCallback") == 0) {
            midOvers.fetch_add(1);
            std::lock_guard<std::mutex> lock(waitMutex);
            arrived.notify_all();
        }
        return;
    }
    if (latencyOn.load(std::memory_order_relaxed)) {
        const int64_t now = nowNs();
        const int64_t index = int64_t{seqOfPayload(payload)} - latencyFirstSeq;
        if (index >= 0 && index < static_cast<int64_t>(latencySlots.size())) {
            // The slot holds the send time until arrival and the latency afterwards, so each
            // number may arrive only once per recording. With latencyFirstSeq 501, signal 503 uses
            // slot 2.
            int64_t& slot = latencySlots[static_cast<size_t>(index)];
            slot = now - slot;
        }
    }
    // Only custom signals get this far, so the id stays 0 after startWorkers until the first of
    // them arrives, even though the mid-over event came earlier.
    if (dispatchTid.load(std::memory_order_relaxed) == 0) dispatchTid.store(currentThreadId());
    // Only the signal a waiter waits for wakes it; taking the lock makes
    // sure the waiter cannot miss the wakeup.
    if (received.fetch_add(1) + 1 >= wakeAt.load()) {
        std::lock_guard<std::mutex> lock(waitMutex);
        arrived.notify_all();
    }
}

void KIV_CALL ignoreOut(const char*, intptr_t, const void*, int, void*, int) {}

}  // namespace

const char* shapeName(Shape shape) {
    switch (shape) {
        case Shape::kSmall: return "small";
        case Shape::kThreeActions: return "three_actions";
        case Shape::kFourKiB: return "4KiB";
    }
    return "?";
}

std::string actionsText(Shape shape) {
    switch (shape) {
        case Shape::kSmall:
            return R"([{"kivVersion":"1.0.0","text":"Please open the workbook at page 12."}])";
        case Shape::kThreeActions:
            return R"([{"kivVersion":"1.0.0","type":"pen","color":"#ff3300","width":3},)"
                   R"({"kivVersion":"1.0.0","type":"page","page":12,"scroll":0.25},)"
                   R"({"kivVersion":"1.0.0","type":"chat","text":"Page 12, everyone."}])";
        case Shape::kFourKiB: {
            // Built on the first call only; later calls pay just for the copy returned.
            static const std::string stroke = '[' + strokeAction() + ']';
            return stroke;
        }
    }
    return "[]";
}

std::string receivedSignal(Shape shape, int32_t seq) {
    return R"({"ruIds":[],"stype":0,"suId":")" + std::string(kSender) + R"(","seq":)" +
           std::to_string(seq) + R"(,"t":)" + std::to_string(kFirstSignalTime + seq) +
           R"(,"actns":)" + actionsText(shape) + "}";
}

// fetch_add returns the value before the addition: a first call for 3 returns 1 and leaves 4 for
// the next.
int32_t takeSeqs(int32_t count) { return nextSeq.fetch_add(count); }

std::vector<std::string> freshSignals(Shape shape, int32_t count, int32_t* firstSeq) {
    const int32_t first = takeSeqs(count);
    if (firstSeq != nullptr) *firstSeq = first;
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) texts.push_back(receivedSignal(shape, first + i));
    return texts;
}

std::string typicalSignal(Shape shape) { return receivedSignal(shape, 1234567); }

double parseFloorNs(const std::string& text, int rounds, int roundMs) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto parseOnce = [&] {
        Json::Value value;
        if (!reader->parse(begin, end, &value, nullptr)) throw std::runtime_error("bad text");
        return value.size();
    };
    // Rounds of about roundMs each, sized from a first timing.
    size_t sink = 0;
    int64_t start = nowNs();
    for (int i = 0; i < 20; ++i) sink += parseOnce();
    const double guess = static_cast<double>(nowNs() - start) / 20.0;
    // A first timing of 2000 ns per parse and a roundMs of 10 give 5000 parses a round. The floor
    // of 20 makes rounds longer than roundMs for slow texts, and the 1.0 keeps a zero timing from
    // dividing.
    const int perRound = std::max(20, static_cast<int>(roundMs * 1e6 / std::max(guess, 1.0)));
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        start = nowNs();
        for (int i = 0; i < perRound; ++i) sink += parseOnce();
        best = std::min(best, static_cast<double>(nowNs() - start) / perRound);
    }
    // size() is 0 for an empty or scalar document, so text must be an object or array with members
    // or this aborts.
    if (sink == 0) std::abort();  // keeps the parses from being optimised away
    return best;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    // An even count takes the upper of the two middle values: 4, 1, 3, 2 gives 3. nth_element
    // reorders, hence the parameter by value.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void installHost() {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    manager.config.ownUserId.store(kOwnUser);
    manager.config.version.store("1.0.0");
    kiv::HostCallbacks::instance().notifyCallback.store(&notify);
    kiv::HostCallbacks::instance().outMethod.store(&ignoreOut);
}

uint64_t receivedCount() { return received.load(); }

bool waitReceived(uint64_t count, std::chrono::milliseconds timeout) {
    // Stored before the count is first checked, so either notify sees this target or the check
    // sees the arrival. There is a single target, so only one thread may wait at a time.
    wakeAt.store(count);
    std::unique_lock<std::mutex> lock(waitMutex);
    const bool reached =
        arrived.wait_for(lock, timeout, [count] { return received.load() >= count; });
    wakeAt.store(UINT64_MAX);
    return reached;
}

void startLatencyRecording(int32_t firstSeq, size_t count) {
    latencyFirstSeq = firstSeq;
    latencySlots.assign(count, 0);
    // Switched on last, so that a callback that sees it finds the table already in place.
    latencyOn.store(true);
}

void markSent(int32_t seq) { latencySlots[static_cast<size_t>(seq - latencyFirstSeq)] = nowNs(); }

std::vector<int64_t> stopLatencyRecording() {
    latencyOn.store(false);
    // The swap hands over the table without copying. A slot whose signal has not arrived still
    // holds its raw send time, or 0 if it was never marked.
    std::vector<int64_t> taken;
    taken.swap(latencySlots);
    return taken;
}

int64_t threadCpuNow() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Reads steady_clock directly, so moving the library's test clock does not distort measured times.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::map<pid_t, ThreadUse> threadUse() {
    std::map<pid_t, ThreadUse> uses;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return uses;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        ThreadUse use;
        std::ifstream schedstat(task + "/schedstat");
        long long runNs = 0;
        if (!(schedstat >> runNs)) continue;  // the thread has just ended
        use.cpuNs = runNs;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            const std::string field = "voluntary_ctxt_switches:";
            // Matching from the start of the line keeps out the "nonvoluntary_ctxt_switches:"
            // line, which contains the same words.
            if (line.compare(0, field.size(), field) == 0)
                use.sleeps = std::atoll(line.c_str() + field.size());
        }
        uses[static_cast<pid_t>(std::atoi(entry->d_name))] = use;
    }
    closedir(tasks);
    return uses;
}

pid_t currentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

pid_t dispatchThreadId() { return dispatchTid.load(); }

void resetDispatchThreadId() { dispatchTid.store(0); }

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // Blocks that malloc maps separately are missing from uordblks; hblkhd adds them.
    return info.uordblks + info.hblkhd;
}

void startWorkers() {
    // Read before startWork: a later reading could already include the event awaited below, and
    // the wait would then time out and throw.
    const uint64_t before = midOvers.load();
    resetDispatchThreadId();
    kiv::SignalManager::instance().startWork(false);
    // The dispatch worker's first act is the (empty) mid delivery.
    std::unique_lock<std::mutex> lock(waitMutex);
    if (!arrived.wait_for(lock, std::chrono::seconds(10),
                          [before] { return midOvers.load() > before; }))
        throw std::runtime_error("the dispatch worker did not start");
}

void stopWorkers() { kiv::SignalManager::instance().stop(); }

// There is no timeout, so the ordering worker must be running or this never returns.
void waitPolls(uint64_t count) {
    const kiv::SignalManager& manager = kiv::SignalManager::instance();
    const uint64_t target = manager.orderingPolls() + count;
    while (manager.orderingPolls() < target) kiv::platform::sleepMs(1);
}

void expireWindowOnWorker() {
    // The shift is added to the current offset and that offset is restored, because the flood
    // benchmarks leave the clock moved forward.
    const int64_t offset = kiv::platform::testClockOffsetMs();
    kiv::platform::setTestClockOffsetMs(offset + kiv::OrderingWorker::kDuplicateWindowMs + 1000);
    // The first poll to complete may have begun before the clock moved; the second began after it.
    waitPolls(2);
    kiv::platform::setTestClockOffsetMs(offset);
}

}  // namespace kivbench
