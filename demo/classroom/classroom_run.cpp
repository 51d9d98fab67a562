#include "demo/classroom/classroom_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "demo/classroom/host_record.h"
#include "demo/host_library.h"
#include "standin/standin_control.h"

namespace classroom {
namespace {

using Clock = std::chrono::steady_clock;

// How long the library may take to hand on the closing marker: a long
// outage's settle delay and area query over a large history, on a slow
// machine.
constexpr int kMarkerTimeoutMs = 120000;

// How long after the last send the library may still recover a signal: a
// copy whose service-road twin did not follow goes on a second after it
// came, and a gap neither road filled is asked of the history a second
// after it was given up, or up to five seconds later when a query just ran.
constexpr int kLibraryRecoveryMs = 7000;

// The closing marker: addressed to everybody, without a server time (the
// member "av"), so that it moves no clock of the library's, of a sender of
// its own, so that it fills no participant's gap, and numbered by the runs
// of the process, so that a library that stayed loaded takes it for no
// repeat.
std::string markerText() {
    static std::atomic<int> runs{0};
    return std::string(R"({"suId":")") + kMarkerSender + R"(","seq":)" +
           std::to_string(++runs) + R"(,"ruIds":[],"stype":0,"av":1,"actns":[]})";
}

// How long after the closing marker the library may still hand on a
// signal it recovers: a gap given up is asked of the history a second
// later and once more five seconds after that, 11 s and the time to order
// the reply; three times that for a loaded machine, where the ordering
// worker runs seconds behind.
constexpr int kLateRecoveryTimeoutMs = 35000;

// Polls condition every pollMs until it holds or the time runs out.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 50) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

// The host's own signals: each asks one participant for a receipt.
class LocalSender {
public:
    LocalSender(const kivhost::KivExports& kiv, const RunOptions& options)
        : kiv(kiv), participants(options.room.participants), interval(interval_of(options)),
          random(options.room.seed + 7) {}

    void start() { thread = std::thread([this] { run(); }); }
    void stop() {
        running = false;
        if (thread.joinable()) thread.join();
    }

private:
    static std::chrono::milliseconds interval_of(const RunOptions& options) {
        const double rate = options.localSendsPerSecond;
        return std::chrono::milliseconds(rate > 0 ? static_cast<int64_t>(1000.0 / rate) : 0);
    }

    void run() {
        if (interval.count() <= 0 || participants <= 0) return;
        int sent = 0;
        auto next = Clock::now() + interval;
        while (running) {
            std::this_thread::sleep_until(next);
            if (!running) return;
            next += interval;
            const int receiver = 1 + static_cast<int>(random() % static_cast<unsigned>(participants));
            const std::string base = R"({"receiverUserIds":["p)" + std::to_string(receiver) +
                                     R"("],"stype":1001})";
            const std::string body = R"([{"text":"question )" + std::to_string(++sent) + R"("}])";
            kiv.sendCustomSignal(base.c_str(), body.c_str(), "", "", 1);
        }
    }

    const kivhost::KivExports& kiv;
    const int participants;
    const std::chrono::milliseconds interval;
    std::mt19937 random;
    std::atomic<bool> running{true};
    std::thread thread;
};

std::string progressLine(const standin::ClassroomRoom& room, ClassroomHost& host) {
    const HostRecord record = host.record();
    const ClassroomReport now = buildReport(room.ledger(), record);
    std::ostringstream line;
    // Most important first: a narrow terminal cuts the end.
    line << "sent " << now.signalsSent << "  delivered " << now.delivered << "  gap fills "
         << now.gapFills << "  by query " << now.recoveredByQuery << "  receipts "
         << now.receiptsAcknowledged << " ok, " << now.receiptsReportedLost << " lost of "
         << now.receiptsRequested;
    return line.str();
}

// Every receipt request the room saw has its result at the host.
bool everyReceiptResolved(const standin::ClassroomRoom& room, ClassroomHost& host) {
    std::set<std::string> resolved;
    for (const ReceiptResult& result : host.record().receiptResults) resolved.insert(result.receiptId);
    for (const standin::LocalSend& send : room.ledger().localSends)
        if (resolved.count(send.receiptId) == 0) return false;
    return true;
}

bool enterRoom(const kivhost::KivExports& kiv, const RunOptions& options, std::string& error) {
    kiv.registerOutMethod(&ClassroomHost::out);
    kiv.registerNotifyCallback(&ClassroomHost::notify);
    kiv.setConfig("classroom-app", "session-token", "desktop", options.room.localUserId.c_str(),
                  "", "room-42");
    kiv.setVersion("1.0.0");
    kiv.setUseReceipt(1);
    if (kiv.enterSignalRoom() != 0) {
        error = "the service refused room entry";
        return false;
    }
    int code = -1;
    if (!waitUntil([&] { return ClassroomHost::instance().roomEntered(code); }, 10000) || code != 0) {
        error = "room entry failed";
        return false;
    }
    kiv.startWork(1);
    return true;
}

// The library reads its gap wait from this variable when it starts.
void setLibraryGapWait(int gapWaitMs) {
    const std::string value = std::to_string(gapWaitMs);
#if defined(_WIN32)
    _putenv_s("KIV_GAP_WAIT_MS", value.c_str());
#else
    setenv("KIV_GAP_WAIT_MS", value.c_str(), 1);
#endif
}

}  // namespace

bool runClassroom(const RunOptions& options, const ProgressSink& progress, ClassroomReport& report,
                  std::string& error) {
    if (options.gapWaitMs >= 0) setLibraryGapWait(options.gapWaitMs);
    kivhost::HostLibrary library;
    const std::string name = options.libraryName.empty() ? kivhost::defaultLibraryName()
                                                          : options.libraryName;
    if (!library.load(name)) {
        error = library.error();
        return false;
    }
    const kivhost::KivExports& kiv = library.exports();
    ClassroomHost& host = ClassroomHost::instance();
    if (!enterRoom(kiv, options, error)) return false;

    standin::ClassroomRoom room(
        options.room, [&kiv](const std::string& text) { kiv.recvOtherRoadMsg(text.c_str()); },
        [&kiv](bool live) { kiv.setNetWorkLive(live ? 1 : 0); });
    host.attach([&room] { return room.nowMs(); });
    LocalSender sender(kiv, options);
    room.start();
    sender.start();
    const auto end = Clock::now() + std::chrono::milliseconds(options.durationMs);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (progress) progress(progressLine(room, host));
    }
    sender.stop();
    room.stopSending();
    const auto recovered = Clock::now() + std::chrono::milliseconds(kLibraryRecoveryMs);
    room.waitDrained(60000);
    // The library settles: the intake drains within a few polls, and every
    // receipt request ends within its six seconds of resends.
    waitUntil([&] { return everyReceiptResolved(room, host); }, 9000);
    std::this_thread::sleep_until(recovered);
    // The host may stop work only once the library handed on everything it
    // had. A quiet spell of the host's deliveries does not show that: after
    // a long outage the library waits 2 s, pages through the area query and
    // parses its result before the first of it reaches the host, and on a
    // loaded machine that takes longer than any fixed allowance, so that
    // stopping then dropped a recovered tail and the report counted it lost
    // although the library had it. Instead the run ends with a marker on the
    // service road: it joins the intake after every copy the room carried
    // and, should a recovery be still due, is held back behind the query's
    // result, so the library hands it on after all of them.
    standin_deliverSignal(markerText().c_str());
    if (!waitUntil([&] { return host.markerReceived(); }, kMarkerTimeoutMs))
        std::fprintf(stderr, "kiv-demo: the library did not hand on the closing marker\n");
    // The marker follows everything that reached the library, not the gap
    // queries still due: a gap given up just before it is asked of the
    // history seconds later, and the reply would be dropped by the stop.
    // So the run also waits until nothing is missing that the library
    // could still hand on, or the time runs out: a library that lost a
    // signal only makes the run end later, and the report counts it.
    waitUntil([&] { return buildReport(room.ledger(), host.record()).missingButRecoverable() == 0; },
              kLateRecoveryTimeoutMs, 250);
    if (progress) progress(progressLine(room, host));
    kiv.stopWork();
    room.end();
    host.detach();
    kiv.exitSignalRoom();
    standin_reset();  // the service must not call into the library once it is unloaded
    report = buildReport(room.ledger(), host.record(),
                         options.gapWaitMs >= 0 ? options.gapWaitMs : kLibraryGapWaitMs);
    return true;
}

}  // namespace classroom
