#include "demo/nats_room/nats_room_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "demo/nats_room/room_ledgers.h"
#include "standin/nats/child_process.h"
#include "standin/nats/local_broker.h"
#include "standin/nats/owned_folder.h"

namespace natsdemo {
namespace {

using Clock = std::chrono::steady_clock;

// Time for every participant to enter the room and hear the others'
// heartbeats before sending starts.
constexpr int kJoinMs = 4000;
// Receipts end within 6 s of their first send; answers and the library's
// queues need a little more.
constexpr int kDrainMs = 9000;
// After an outage of 10 s or more the library waits 2 s, then queries.
constexpr int kRecoveryMs = 6000;
constexpr int kExitGraceMs = 60000;
constexpr auto kTick = std::chrono::milliseconds(500);

std::atomic<bool> interrupted{false};

void onInterrupt(int) {
    interrupted = true;
}

std::int64_t wallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string howItEnded(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended with exit code " + std::to_string(WEXITSTATUS(status));
}

// The participants' processes: started together, ended together.
class Processes {
public:
    ~Processes() { endAll(); }

    bool spawn(const std::string& name, std::vector<std::string> args, const std::string& log,
               std::string& error) {
        const std::string program = args.empty() ? std::string() : args[0];
        const pid_t pid = natsroom::startChild(std::move(args), log);
        if (pid < 0) {
            error = "cannot start " + program;
            return false;
        }
        running_.push_back(Child{pid, name, log});
        return true;
    }

    // Reaps those that ended; true once none runs. Each that ended other
    // than with exit code 0 is added to failures, named, with how and when
    // (ms since origin).
    bool reap(std::int64_t origin, std::vector<std::string>& failures) {
        for (auto it = running_.begin(); it != running_.end();) {
            int status = 0;
            if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    failures.push_back(it->name + " " + howItEnded(status) + " at " +
                                       number((wallMs() - origin) / 100 / 10.0) +
                                       " s (its log: " + it->log + ")");
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
        return running_.empty();
    }

    int running() const { return static_cast<int>(running_.size()); }

    void endAll() {
        for (const Child& child : running_) kill(child.pid, SIGTERM);
        for (const Child& child : running_) waitpid(child.pid, nullptr, 0);
        running_.clear();
    }

private:
    struct Child {
        pid_t pid;
        std::string name;
        std::string log;
    };
    std::vector<Child> running_;
};

// The ledgers that exist and can be read; a participant that failed early
// may have left none.
std::vector<ParticipantLedger> readLedgers(const std::vector<std::string>& paths) {
    std::vector<ParticipantLedger> ledgers;
    for (const std::string& path : paths) {
        ParticipantLedger ledger;
        std::string ignored;
        if (readLedger(path, ledger, ignored)) ledgers.push_back(std::move(ledger));
    }
    return ledgers;
}

// The live line's counters, from what each ledger added since the last tick.
class LiveCounts {
public:
    explicit LiveCounts(const std::vector<std::string>& paths) : tails_(paths.begin(), paths.end()) {}

    std::string line(int running) {
        for (LedgerTail& tail : tails_) tail.readNew(total_);
        std::ostringstream line;
        line << "participants running " << running << "  sent " << total_.sent << "  delivered "
             << total_.delivered << "  receipt results " << total_.receipts;
        return line.str();
    }

private:
    std::vector<LedgerTail> tails_;
    RoomProgress total_;
};

// A ledger folder of our own, removed however the run ends unless kept.
class LedgerFolder {
public:
    ~LedgerFolder() {
        std::error_code ignored;
        if (!keep_ && !path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

    // given: the folder the user asked for, kept; empty: a temporary one.
    bool make(const std::string& given) {
        keep_ = !given.empty();
        if (keep_) {
            std::error_code ignored;
            std::filesystem::create_directories(given, ignored);
            path_ = given;
        } else {
            path_ = natsroom::makeOwnedFolder("kiv-room");
        }
        return !path_.empty();
    }
    // Keeps a temporary folder too: its logs tell why a run failed.
    void keep() { keep_ = true; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool keep_ = false;
};

// The participants seal their other road with the room's key, which they
// inherit through the environment, never on their command line. One set by
// the user is kept; otherwise the run makes one of its own.
bool ensureRoomKey(std::string& error) {
    const char* set = std::getenv("KIV_ROOM_KEY");
    const char* file = std::getenv("KIV_ROOM_KEY_FILE");
    if ((set && *set) || (file && *file)) return true;
    unsigned char bytes[32];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        error = "cannot make the room's key";
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char byte : bytes) {
        key.push_back(digits[byte >> 4]);
        key.push_back(digits[byte & 0x0f]);
    }
    return setenv("KIV_ROOM_KEY", key.c_str(), 1) == 0;
}

int drainFor(const NatsRunOptions& options) {
    int drain = kDrainMs;
    for (const standin::Outage& outage : options.outages)
        drain = std::max(drain, outage.startMs + outage.lengthMs + kRecoveryMs - options.durationMs);
    if (options.restartServerAtMs >= 0)
        drain = std::max(drain, options.restartServerAtMs + kRecoveryMs - options.durationMs);
    if (options.killServerAtMs >= 0)
        drain = std::max(drain, options.killServerAtMs + kRecoveryMs - options.durationMs);
    return drain;
}

std::vector<std::string> participantArgs(const NatsRunOptions& options, const std::string& binDir,
                                         const std::string& url, const std::string& ledger,
                                         int index, std::int64_t startAt) {
    const std::string user = "p" + std::to_string(index);
    std::vector<std::string> args = {
        binDir + "/kiv-participant", "--user", user, "--servers", url, "--ledger", ledger,
        "--library", binDir + "/libkiv_signal.so", "--service", binDir + "/nats/libsignal_sdk.so",
        "--start-at", std::to_string(startAt), "--duration-ms", std::to_string(options.durationMs),
        "--drain-ms", std::to_string(drainFor(options)), "--rate", number(options.rate),
        "--receipt-share", number(options.receiptShare), "--loss", number(options.loss),
        "--duplication", number(options.duplication), "--delay-share", number(options.delayShare),
        "--delay-ms", std::to_string(options.delayMs),
        "--seed", std::to_string(options.seed * 1000 + static_cast<unsigned>(index))};
    if (index == 1) args.push_back("--teacher");
    const int others = std::max(1, options.participants - 1);
    for (size_t k = 0; k < options.outages.size(); ++k) {
        const int target = options.participants > 1 ? static_cast<int>(k) % others + 2 : 1;
        if (target != index) continue;
        args.push_back("--outage");
        args.push_back(std::to_string(options.outages[k].startMs) + ":" +
                       std::to_string(options.outages[k].lengthMs));
    }
    return args;
}

}  // namespace

bool runNatsRoom(const NatsRunOptions& options, const std::string& binDir,
                 const ProgressSink& progress, classroom::ClassroomReport& report,
                 std::string& error) {
    natsroom::LocalBroker broker;
    std::string url = options.url;
    if (url.empty()) {
        if (!broker.start()) {
            error = broker.error();
            return false;
        }
        url = broker.url();
    } else if (options.restartServerAtMs >= 0 || options.killServerAtMs >= 0) {
        error = "--restart-server and --kill-server need the broker of our own (no URL)";
        return false;
    }
    LedgerFolder folder;
    if (!folder.make(options.ledgerDir)) {
        error = "cannot make a folder for the ledgers";
        return false;
    }
    const std::string& dir = folder.path();

    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (!ensureRoomKey(error)) return false;
    Processes processes;
    std::vector<std::string> ledgers;
    const std::int64_t startAt = wallMs() + kJoinMs;
    for (int index = 1; index <= options.participants; ++index) {
        const std::string base = dir + "/p" + std::to_string(index);
        ledgers.push_back(base + ".jsonl");
        if (!processes.spawn("p" + std::to_string(index),
                             participantArgs(options, binDir, url, ledgers.back(), index, startAt),
                             base + ".log", error))
            return false;
    }

    std::vector<BrokerOutage> brokerOutages;
    bool restarted = options.restartServerAtMs < 0;
    bool killed = options.killServerAtMs < 0;
    std::int64_t killedAt = 0;
    std::vector<std::string> incidents;  // of the broker
    std::vector<std::string> failures;
    LiveCounts live(ledgers);
    const auto deadline = Clock::now() + std::chrono::milliseconds(
        kJoinMs + options.durationMs + drainFor(options) + kExitGraceMs);
    while (!processes.reap(startAt, failures)) {
        if (interrupted || Clock::now() > deadline) {
            processes.endAll();
            error = interrupted ? "interrupted" : "the participants did not end in time";
            if (!interrupted) folder.keep();
            return false;
        }
        if (!restarted && wallMs() >= startAt + options.restartServerAtMs) {
            const std::int64_t from = wallMs();
            if (!broker.restart()) {
                error = broker.error();
                return false;
            }
            // Up to the participants' reconnect and a new live feed.
            brokerOutages.push_back(BrokerOutage{from, wallMs() - from + 1000});
            restarted = true;
        }
        if (!killed && wallMs() >= startAt + options.killServerAtMs) {
            killedAt = wallMs();
            broker.stop();
    // Down for every participant from the kill to the end of the room.
    if (killedAt > 0) brokerOutages.push_back(BrokerOutage{killedAt, wallMs() - killedAt});
            incidents.push_back("the broker died " + number((killedAt - startAt) / 1000.0) +
                                " s into the lesson and was not restarted");
            killed = true;
        }
        if (progress) progress(live.line(processes.running()));
        std::this_thread::sleep_for(kTick);
    }
    broker.stop();
    // Down for every participant from the kill to the end of the room.
    if (killedAt > 0) brokerOutages.push_back(BrokerOutage{killedAt, wallMs() - killedAt});
    // A participant that failed is named; the report is of the ledgers
    // that exist, its own up to where it ends.
    const std::vector<ParticipantLedger> read = readLedgers(ledgers);
    if (read.empty()) {
        error = "no ledger could be read in " + dir;
        folder.keep();
        return false;
    }
    report = roomReport(read, brokerOutages);
    report.incidents.insert(report.incidents.end(), incidents.begin(), incidents.end());
    report.failedParticipants = failures;
    if (!report.failedParticipants.empty()) folder.keep();
    return true;
}

bool reportFromLedgers(const std::string& dir, classroom::ClassroomReport& report,
                       std::string& error) {
    std::vector<std::string> paths;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(dir, failure))
        if (entry.path().extension() == ".jsonl") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
        error = "no ledger (*.jsonl) in " + dir;
        return false;
    }
    const std::vector<ParticipantLedger> read = readLedgers(paths);
    if (read.size() != paths.size()) {
        error = "a ledger is unreadable in " + dir;
        return false;
    }
    report = roomReport(read, {});
    return true;
}

}  // namespace natsdemo
