// The broker room's own tools under their faults: children that die with
// their parent, folders of killed runs, a ledger read while it is written,
// and a room run whose participant is killed or which is interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "demo/nats_room/nats_room_run.h"
#include "demo/nats_room/room_ledgers.h"
#include "standin/nats/child_process.h"
#include "standin/nats/owned_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// waitFor(condition, deadline): true once the condition holds.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds even with a deadline of zero.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// mkdtemp writes the chosen name over the X's in place, which is why it gets the string's own
// buffer and the string is then returned as the path.
fs::path newFolder() {
    std::string pattern = (fs::temp_directory_path() / "room-tools-test-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
}

// Three processes take part: the test forks a parent, and the parent starts the child and sends
// its id back through a pipe. Killing the parent with SIGKILL leaves it no chance to clean up, so
// the child's end cannot be the parent's doing.
TEST(ChildProcess, RunsInItsOwnGroupAndDiesWhenItsParentIsKilled) {
    // Orphans come to this process, so that the child's end can be read.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    // The forked copy leaves through _exit, so it neither runs the test program's exit handlers
    // nor goes on with the remaining tests.
    if (parent == 0) {
        const pid_t child = natsroom::startChild({"sleep", "60"}, "/dev/null");
        if (write(pipeFds[1], &child, sizeof child) != sizeof child) _exit(1);
        // The parent has to stay alive until the test kills it, or the child would end before its
        // group is checked.
        pause();
        _exit(0);
    }
    pid_t child = -1;
    // This blocks until the parent has returned from startChild, so the group is read only once
    // the child's id is known.
    ASSERT_EQ(read(pipeFds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ASSERT_GT(child, 0);
    EXPECT_EQ(getpgid(child), child) << "a Ctrl-C at the terminal must reach only the parent";
    EXPECT_NE(getpgid(child), getpgid(parent));

    kill(parent, SIGKILL);
    ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
    int status = 0;
    pid_t ended = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the condition polls instead of
    // blocking past the deadline.
    ASSERT_TRUE(waitFor([&] { return (ended = waitpid(child, &status, WNOHANG)) == child; }, 5000ms))
        << "the child outlived its parent";
    // A sleep that ran its full time would exit normally; only an end by SIGKILL shows that the
    // parent's death caused it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// Both a program that does not exist and an empty command give -1 from startChild itself, so a
// caller learns of the failure without waiting for a process.
TEST(ChildProcess, AProgramThatCannotBeStartedIsNoChild) {
    EXPECT_EQ(natsroom::startChild({"/nonexistent/program"}, "/dev/null"), -1);
    EXPECT_EQ(natsroom::startChild({}, "/dev/null"), -1);
}

TEST(OwnedFolder, TheNextOneRemovesFoldersWhoseOwnerIsGoneAndNoOther) {
    // This process's id in the prefix keeps test processes running at the same time from sweeping
    // or counting each other's folders.
    const std::string prefix = "kiv-owned-test-" + std::to_string(getpid());
    const fs::path base = fs::temp_directory_path();
    const std::string mine = natsroom::makeOwnedFolder(prefix);
    ASSERT_FALSE(mine.empty());
    EXPECT_FALSE(natsroom::abandoned(mine));

    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    // The process must be reaped as well as ended, because an unreaped one still holds its id.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    struct Case {
        const char* name;
        std::string owner;  // the owner file's text; empty: none
        bool removed;
    };
    // An owner file holds a process id and a start time. A folder goes only when that pair shows
    // its owner is gone; one whose owner is missing or cannot be read is kept, since nothing
    // proves it abandoned.
    const Case cases[] = {
        {"dead-owner", std::to_string(gone) + " 1", true},
        // This process's id with another start time: an id used again.
        {"reused-id", std::to_string(getpid()) + " 1", true},
        {"no-owner-file", "", false},
        {"unreadable-owner", "not a number", false},
    };
    for (const Case& c : cases) {
        fs::create_directories(base / (prefix + "-" + c.name));
        if (!c.owner.empty()) std::ofstream(base / (prefix + "-" + c.name) / "owner") << c.owner;
    }
    // Making another folder with the same prefix is what triggers the sweep of the old ones.
    const std::string next = natsroom::makeOwnedFolder(prefix);
    ASSERT_FALSE(next.empty());
    EXPECT_TRUE(fs::exists(mine)) << "a running owner's folder stays";
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(base / (prefix + "-" + c.name)), !c.removed) << c.name;
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove_all(entry.path());
}

TEST(LedgerTail, CountsEachWholeLineOnceAsTheLedgerGrows) {
    const fs::path dir = newFolder();
    const std::string path = (dir / "p1.jsonl").string();
    std::ofstream out(path);
    natsdemo::LedgerTail tail(path);
    natsdemo::RoomProgress progress;
    tail.readNew(progress);
    EXPECT_EQ(progress.sent, 0);

    // The text stops in the middle of the third line, and the flush makes the tail meet it in that
    // state. Two whole lines are counted and the fragment has to wait.
    out << R"({"ev":"send","at":1})" "\n" R"({"ev":"deliver","at":2})" "\n" R"({"ev":"rec)" << std::flush;
    tail.readNew(progress);
    EXPECT_EQ(progress.sent, 1);
    EXPECT_EQ(progress.delivered, 1);
    EXPECT_EQ(progress.receipts, 0) << "a line not yet ended is not counted";

    // This ends the split line as a receipt and adds a second send, so the totals become 2 sent, 1
    // delivered and 1 receipt. The second of the two reads finds nothing new and must add nothing.
    out << R"(eipt","at":3})" "\n" R"({"ev":"send","at":4})" "\n" << std::flush;
    tail.readNew(progress);
    tail.readNew(progress);
    EXPECT_EQ(progress.sent, 2);
    EXPECT_EQ(progress.delivered, 1);
    EXPECT_EQ(progress.receipts, 1);
    fs::remove_all(dir);
}

// A participant owes the room's signals from when its host started work
// after entering: one sent before is not counted lost, and counts as any
// other when it came all the same.
TEST(RoomLedgers, AHostOwesTheSignalsSentAfterItStartedWork) {
    // Builds a ledger in memory from JSON lines, so the report is tested without files or a
    // running room.
    const auto ledgerOf = [](const std::string& user, const std::vector<std::string>& texts) {
        natsdemo::ParticipantLedger ledger;
        ledger.user = user;
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        for (const std::string& text : texts) {
            Json::Value line;
            EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &line, nullptr))
                << text;
            ledger.lines.push_back(line);
        }
        return ledger;
    };
    // The signal is itself JSON held as a string inside the ledger line, so its quotes stay
    // escaped for the parser. The sequence number is written both outside and inside it and has to
    // agree.
    const auto send = [](int seq, int at) {
        return R"({"ev":"send","at":)" + std::to_string(at) + R"(,"seq":)" + std::to_string(seq) +
               R"(,"accepted":true,"signal":"{\"suId\":\"p1\",\"seq\":)" + std::to_string(seq) +
               R"(,\"ruIds\":[],\"stype\":1001,\"actns\":[{}]}"})";
    };
    // p2 enters at 1500, while p1 sends at 1000, 2000 and 3000. Signal 1 is therefore from before
    // the entry, and signals 2 and 3 are owed.
    const auto late = [&](const std::vector<std::string>& delivered) {
        std::vector<std::string> lines = {R"({"ev":"start","at":1,"user":"p2"})",
                                          R"({"ev":"entered","at":1500})"};
        lines.insert(lines.end(), delivered.begin(), delivered.end());
        return natsdemo::roomReport(
            {ledgerOf("p1", {R"({"ev":"start","at":0,"user":"p1"})", send(1, 1000),
                             send(2, 2000), send(3, 3000)}),
             ledgerOf("p2", lines)},
            {});
    };
    const std::string deliver2 = R"({"ev":"deliver","at":2010,"sender":"p1","seq":2})";
    const std::string deliver3 = R"({"ev":"deliver","at":3010,"sender":"p1","seq":3})";
    const std::string deliver1 = R"({"ev":"deliver","at":1510,"sender":"p1","seq":1})";

    const classroom::ClassroomReport entered = late({deliver2, deliver3});
    EXPECT_EQ(entered.customSignals, 2);
    EXPECT_EQ(entered.delivered, 2);
    // Summing the three kinds of loss checks that signal 1 appears in none of them.
    EXPECT_EQ(entered.lostNowhere + entered.lostStoredByService + entered.lostHeldByLibrary, 0);

    // Signal 1 arrives twice although it was not owed. It joins the count, making 3 signals and 3
    // delivered, and its second arrival is a duplicate, not a fourth delivery.
    const classroom::ClassroomReport cameAllTheSame = late({deliver1, deliver1, deliver2, deliver3});
    EXPECT_EQ(cameAllTheSame.customSignals, 3);
    EXPECT_EQ(cameAllTheSame.delivered, 3);
    EXPECT_EQ(cameAllTheSame.duplicatesDelivered, 1);

    // Without a delivery of signal 3 the count stays at 2, because an owed signal counts whether
    // or not it came.
    const classroom::ClassroomReport lostAfterEntry = late({deliver2});
    EXPECT_EQ(lostAfterEntry.customSignals, 2);
    EXPECT_EQ(lostAfterEntry.lostNowhere, 1) << "p1_3 was owed";
}

// A room run on a stand-in for kiv-participant: a script that writes its
// ledger's start, tells the test where, then does what its user's line in
// the script says.
class FakeRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        binDir = newFolder();
        mark = binDir / "ledger-path";
        // The script inherits this variable and appends its ledger's path to the file. The folder
        // is new for each test, so the file starts out absent.
        setenv("KIV_FAKE_MARK", mark.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(binDir); }

    // The behaviour runs in the same shell after the options are read, so it can use $user and
    // $ledger. The start line is written before the path is noted, so a path in the mark file
    // means that ledger already has its start.
    void participantScript(const std::string& behaviour) {
        const fs::path script = binDir / "kiv-participant";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "while [ $# -gt 0 ]; do\n"
                                 "  case $1 in --user) user=$2; shift ;; --ledger) ledger=$2; shift ;; esac\n"
                                 "  shift\n"
                                 "done\n"
                                 "echo \"{\\\"ev\\\":\\\"start\\\",\\\"user\\\":\\\"$user\\\",\\\"at\\\":1}\" >\"$ledger\"\n"
                                 "echo \"$ledger\" >>\"$KIV_FAKE_MARK\"\n"
                              << behaviour << "\n";
        // A file made by ofstream is not executable, and the run could not start it without this.
        fs::permissions(script, fs::perms::owner_all);
    }

    natsdemo::NatsRunOptions options() const {
        natsdemo::NatsRunOptions run;
        run.url = "nats://127.0.0.1:9";  // the stand-in connects to nothing
        run.participants = 3;
        run.durationMs = 100;
        return run;
    }

    // Takes the folder from the first path noted, whichever participant wrote it. The path is
    // empty when none has started.
    fs::path ledgerFolder() const {
        std::ifstream in(mark);
        std::string first;
        std::getline(in, first);
        return fs::path(first).parent_path();
    }

    fs::path binDir;
    fs::path mark;
};

TEST_F(FakeRoomTest, AKilledParticipantIsNamedAndTheOthersLedgersReported) {
    // $$ is the script's own shell, so p2 kills itself after writing its start. For the others the
    // test is false and the script goes on to write its end line.
    participantScript("[ \"$user\" = p2 ] && kill -9 $$\n"
                      "echo '{\"ev\":\"end\",\"at\":2}' >>\"$ledger\"");
    classroom::ClassroomReport report;
    std::string error;
    // The run still succeeds when a participant dies; the death is told in the report and not
    // through error.
    ASSERT_TRUE(natsdemo::runNatsRoom(options(), binDir.string(), nullptr, report, error)) << error;
    ASSERT_EQ(report.failedParticipants.size(), 1u);
    // Searching backwards from position 0 matches only at the start, so the text must open with
    // the participant and the signal; what follows is the log's path.
    EXPECT_EQ(report.failedParticipants[0].rfind("p2 killed by signal 9 at ", 0), 0u)
        << report.failedParticipants[0];
    const fs::path kept = ledgerFolder();
    EXPECT_NE(report.failedParticipants[0].find((kept / "p2.log").string()), std::string::npos);
    EXPECT_TRUE(fs::exists(kept / "p2.log")) << "a failed run keeps the logs it names";
    fs::remove_all(kept);
}

TEST_F(FakeRoomTest, AnInterruptedRunEndsItsParticipantsAndLeavesNoLedgerFolder) {
    // With exec the sleep takes the shell's place under the same process id, so ending the
    // participant ends the sleep too.
    participantScript("exec sleep 60");
    // The run blocks this thread, so another one has to send the interrupt. It counts the noted
    // paths until there are 3, the number of participants in options().
    std::thread interrupter([this] {
        // Every participant has written its ledger: the run is under way.
        if (waitFor([this] {
                std::ifstream in(mark);
                std::string line;
                int lines = 0;
                while (std::getline(in, line)) ++lines;
                return lines == 3;
            }, 20000ms))
            kill(getpid(), SIGINT);
    });
    classroom::ClassroomReport report;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(natsdemo::runNatsRoom(options(), binDir.string(), nullptr, report, error));
    // The thread uses this fixture's members, so it must finish before the test returns.
    interrupter.join();
    EXPECT_EQ(error, "interrupted");
    // The scripts sleep for 60 seconds, so a return within 30 cannot come from waiting for them to
    // finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the participants were ended";
    // The mark file lies in binDir, outside the ledger folder, so the path can still be read after
    // that folder is gone.
    EXPECT_FALSE(fs::exists(ledgerFolder()));
}

}  // namespace
