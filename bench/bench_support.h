// What the benchmarks share: the signals they feed the library, the host
// that counts what reaches it, the yardstick every path is compared with
// (one plain JsonCpp parse of the same text), and readings of CPU time and
// heap use.
#ifndef KIV_BENCH_BENCH_SUPPORT_H
#define KIV_BENCH_BENCH_SUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivbench {

// The three signal shapes measured: one short action; three actions of a
// few members each; one action carrying a pen stroke of about 4 KiB.
enum class Shape { kSmall = 0, kThreeActions = 1, kFourKiB = 2 };
const char* shapeName(Shape shape);

// The only sender of the received signals, and the user the library runs as.
inline const char* const kSender = "u7";
inline const char* const kOwnUser = "u1";

// The "t" of a received signal numbered 0; signal seq carries this + seq.
inline constexpr int64_t kFirstSignalTime = 1767225600123;  // 2026-01-01, in ms

// The actions array of a signal of the given shape, as a host sends it.
std::string actionsText(Shape shape);

// A received custom signal (stype 0, to everybody) as the service road
// delivers it.
std::string receivedSignal(Shape shape, int32_t seq);

// The next `count` sequence numbers of kSender; returns the first. Every
// benchmark takes fresh numbers, so no key repeats and no gap appears.
int32_t takeSeqs(int32_t count);

// `count` received signals of kSender with fresh, consecutive numbers;
// firstSeq gets the first number.
std::vector<std::string> freshSignals(Shape shape, int32_t count, int32_t* firstSeq = nullptr);

// The representative received signal of a shape, for single-signal
// measurements.
std::string typicalSignal(Shape shape);

// The floor: nanoseconds of one parse of text with JsonCpp's default reader
// (made once) into a fresh value, measured now on this thread: the best of
// `rounds` rounds of about roundMs.
double parseFloorNs(const std::string& text, int rounds, int roundMs = 10);

// The median of values; 0 when empty.
double median(std::vector<double> values);

// The host: registers a notify callback that counts the received custom
// signals (and the latency of recorded ones), and an out method that
// ignores everything. Also sets the own user id and version.
void installHost();

// Custom signals that reached the host since installHost.
uint64_t receivedCount();

// Waits until at least `count` custom signals reached the host; false on
// timeout.
bool waitReceived(uint64_t count, std::chrono::milliseconds timeout);

// Latency recording: signals numbered firstSeq .. firstSeq+count-1. The
// producer stamps each with markSent right before handing it to the
// library; the callback stores the latency when it arrives.
void startLatencyRecording(int32_t firstSeq, size_t count);
void markSent(int32_t seq);
// The recorded latencies in nanoseconds (call after all have arrived).
std::vector<int64_t> stopLatencyRecording();

// Monotonic time, and the calling thread's CPU time, in nanoseconds.
int64_t nowNs();
int64_t threadCpuNow();

// What each thread of the process has used so far, by thread id: CPU time,
// and how often it went to sleep waiting (voluntary context switches).
struct ThreadUse {
    int64_t cpuNs = 0;
    int64_t sleeps = 0;
};
std::map<pid_t, ThreadUse> threadUse();
pid_t currentThreadId();
// The thread the host's events arrive on (the dispatch worker), once one
// has arrived since the last reset.
pid_t dispatchThreadId();
void resetDispatchThreadId();

// Bytes of heap in use.
size_t heapInUse();

// Receive path control. The workers are (re)started with no mid fetch;
// startWorkers waits until the dispatch worker is running.
void startWorkers();
void stopWorkers();
// Waits until the ordering worker has completed `count` more polls.
void waitPolls(uint64_t count);
// Lets the ordering worker's own expiry empty the duplicate window of
// every key stamped at or before the current time: the test clock is moved
// past the window for two polls, then put back.
void expireWindowOnWorker();

}  // namespace kivbench

#endif
