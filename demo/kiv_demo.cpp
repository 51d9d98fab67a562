// kiv-demo: an example host and the classroom run. With no arguments it
// runs the default classroom on the stand-in service, shows a live line of
// counters and prints the report; exit code 1 when the delivery guarantee
// was broken.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "demo/classroom/classroom_options.h"
#include "demo/classroom/classroom_run.h"
#include "demo/classroom/sweep.h"
#include "demo/flood.h"
#include "demo/lesson.h"
#include "demo/terminal.h"
#if defined(KIV_HAVE_NATS)
#include <filesystem>

#include "demo/nats_room/nats_room_run.h"
#endif

namespace {

int runSweepMode(const std::string& program, const classroom::DemoOptions& options) {
    std::vector<classroom::SweepPoint> points;
    std::string error;
    classroom::SweepSetting setting;
    setting.gapWaitMs = options.run.gapWaitMs;
    setting.signalsPerSecond = options.run.room.signalsPerSecond;
    setting.delayShare = options.run.room.service.delayShare;
    setting.delayMs = options.run.room.service.delayMs;
    // A bar of the runs done and the time left, when standard error is a
    // terminal; the sweep takes minutes.
    const int columns = terminal::columnsOf(stderr);
    classroom::SweepProgress progress;
    if (columns > 0)
        progress = [columns](int done, int total, double loss, double seconds) {
            terminal::showLiveLine(
                stderr, columns, classroom::sweepProgressLine(done, total, loss, seconds, columns));
        };
    const bool ran = classroom::runSweep(program, setting, points, error, progress);
    terminal::endLiveLine(stderr, columns);
    if (!ran) {
        std::fprintf(stderr, "kiv-demo: %s\n", error.c_str());
        return 2;
    }
    std::ofstream(options.sweepPrefix + ".csv") << classroom::sweepCsv(points);
    std::ofstream(options.sweepPrefix + ".svg")
        << classroom::sweepSvg(points, options.run.gapWaitMs);
    std::printf("%s", classroom::sweepCsv(points).c_str());
    std::printf("kiv-demo: wrote %s.csv and %s.svg\n", options.sweepPrefix.c_str(),
                options.sweepPrefix.c_str());
    return 0;
}

// The live line goes to standard error, and only when that is a terminal.
classroom::ProgressSink liveLine(bool wanted) {
    const int columns = wanted ? terminal::columnsOf(stderr) : 0;
    if (columns == 0) return nullptr;
    return [columns](const std::string& line) { terminal::showLiveLine(stderr, columns, line); };
}

bool runRoom(const std::string& program, const classroom::DemoOptions& options,
             classroom::ClassroomReport& report, std::string& error) {
    if (!options.nats && options.reportLedgers.empty())
        return classroom::runClassroom(options.run, liveLine(!options.json), report, error);
#if defined(KIV_HAVE_NATS)
    if (!options.reportLedgers.empty())
        return natsdemo::reportFromLedgers(options.reportLedgers, report, error);
    const standin::RoomConfig& room = options.run.room;
    natsdemo::NatsRunOptions nats;
    nats.url = options.natsUrl;
    nats.participants = options.participantsGiven ? room.participants : 8;
    nats.durationMs = options.run.durationMs;
    nats.rate = room.signalsPerSecond;
    nats.receiptShare = room.receiptShare;
    nats.loss = room.service.loss;
    nats.duplication = room.service.duplication;
    nats.delayShare = room.service.delayShare;
    nats.delayMs = room.service.delayMs;
    nats.outages = room.outages;
    nats.restartServerAtMs = options.restartServerAtMs;
    nats.killServerAtMs = options.killServerAtMs;
    nats.seed = room.seed;
    nats.ledgerDir = options.ledgerDir;
    std::error_code ignored;
    const std::string binDir =
        std::filesystem::canonical(program, ignored).parent_path().string();
    // With --json there is no live line, and nothing reads the ledgers for one.
    const classroom::ProgressSink live = options.json ? nullptr : liveLine(true);
    return natsdemo::runNatsRoom(nats, binDir, live, report, error);
#else
    (void)program;
    error = "the broker room is built only on Linux with libnats-dev";
    return false;
#endif
}

// One line a delivered signal, in the order of delivery: its first copy on
// each road (empty when the road brought none) and its delivery, ms after
// its send; then which signal it is and when it was sent.
bool writeTimings(const std::string& path, const classroom::ClassroomReport& report) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    std::fprintf(file, "service_ms,other_ms,host_ms,sender,seq,sent_ms\n");
    const auto field = [](int64_t ms) {
        return ms == classroom::SignalTiming::kNoArrival ? std::string() : std::to_string(ms);
    };
    for (const classroom::SignalTiming& timing : report.timings)
        std::fprintf(file, "%s,%s,%lld,%s,%d,%lld\n", field(timing.serviceMs).c_str(),
                     field(timing.otherMs).c_str(), static_cast<long long>(timing.hostMs),
                     timing.sender.c_str(), timing.seq, static_cast<long long>(timing.sentAtMs));
    return std::fclose(file) == 0;
}

int runClassroomMode(const std::string& program, const classroom::DemoOptions& options) {
    classroom::ClassroomReport report;
    std::string error;
    // The live line's row, when one was shown.
    const int liveColumns = options.json ? 0 : terminal::columnsOf(stderr);
    if (!runRoom(program, options, report, error)) {
        terminal::endLiveLine(stderr, liveColumns);
        std::fprintf(stderr, "kiv-demo: %s\n", error.c_str());
        return 2;
    }
    if (!options.timingsFile.empty() && !writeTimings(options.timingsFile, report)) {
        std::fprintf(stderr, "kiv-demo: cannot write %s\n", options.timingsFile.c_str());
        return 2;
    }
    if (options.json) {
        Json::StreamWriterBuilder writer;
        std::printf("%s\n", Json::writeString(writer, classroom::reportJson(report)).c_str());
    } else {
        terminal::endLiveLine(stderr, liveColumns);
        std::printf("%s", classroom::reportText(report).c_str());
    }
    if (!report.failedParticipants.empty()) {
        std::fprintf(stderr, "kiv-demo: a participant failed; the report is of the ledgers "
                             "that exist\n");
        return 2;
    }
    return report.guaranteeHeld() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    classroom::DemoOptions options = classroom::defaultOptions();
    const int exitCode = classroom::parseOptions(argc, argv, options);
    if (exitCode >= 0) return exitCode;
    if (options.lesson) return runLesson();
    if (options.flood) {
        FloodOptions flood;
        flood.libraryName = options.run.libraryName;
        return runFlood(flood);
    }
    if (options.sweep) return runSweepMode(argv[0], options);
    return runClassroomMode(argv[0], options);
}
