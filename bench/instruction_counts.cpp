// kiv-bench-instructions: the instructions that each costly path runs, in
// units of one parse, for runs under callgrind (scripts/bench.sh), where
// the count is exact and the shared machine's changing speed does not
// matter. Every figure is a stretch of `kRepeats` operations between a
// reset and a dump of callgrind's counts, taken over all threads of the
// process, the stand-in service's included; the floor is kRepeats parses of
// the received signal with a reader made once. Run outside callgrind it
// does the same work and reports nothing.
#include <valgrind/callgrind.h>

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/json_codec.h"
#include "manager/signal_manager.h"
#include "standin/standin_control.h"

namespace kivbench {
namespace {

constexpr int kRepeats = 2000;

kiv::SignalManager& manager() { return kiv::SignalManager::instance(); }

void SIGNAL_CALL ignoreDone(int, const char*, const char*, void*) {}

// A received signal of the small shape whose subtype is not left to the
// host, so that its one action gets the version check.
std::string versionCheckedSignal(int32_t seq, const std::string& actions) {
    std::string text = receivedSignal(Shape::kSmall, seq);
    const std::string plain = "\"stype\":0";
    text.replace(text.find(plain), plain.size(), "\"stype\":1");
    const std::string smallActions = actionsText(Shape::kSmall);
    text.replace(text.find(smallActions), smallActions.size(), actions);
    return text;
}

// Runs work between a reset and a dump named name.
template <typename Work>
void counted(const char* name, Work work) {
    CALLGRIND_ZERO_STATS;
    work();
    CALLGRIND_DUMP_STATS_AT(name);
}

void floorParses(const std::string& text) {
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    counted("floor", [&] {
        for (int i = 0; i < kRepeats; ++i) {
            Json::Value value;
            if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr))
                throw std::runtime_error("the floor's text does not parse");
        }
    });
}

// sendCustomMsg with sendMode 1 and receipts off, the service's completions
// included.
void sendMode1() {
    manager().config.useReceipt.store(false);
    const std::string base = R"({"receiverUserIds":["u2"],"stype":1})";
    const std::string body = actionsText(Shape::kSmall);
    counted("send_mode1", [&] {
        for (int i = 0; i < kRepeats; ++i) manager().sender.sendCustomMsg(base, body, "", "", false, 1);
        standin_waitIdle(60000);
    });
    standin_clearCalls();
}

// The stand-in service's own share of such a send: the two calls the send
// makes of it, with the same texts, and the completions it runs.
void standinShareOfSend() {
    const std::string base = R"({"receiverUserIds":["u2"],"stype":1})";
    const std::string body = actionsText(Shape::kSmall);
    counted("send_standin_share", [&] {
        for (int i = 0; i < kRepeats; ++i) {
            Signal_GetSignalSeq();
            Signal_SendCustomSignal(body.c_str(), base.c_str(), ignoreDone, nullptr, 1);
        }
        standin_waitIdle(60000);
    });
    standin_clearCalls();
}

// One version-check event: the processing of a signal with two actions
// less that of the same signal with one; the step between the two is one
// more action checked and its event written and raised.
void versionCheckEvent() {
    const std::string one = actionsText(Shape::kSmall);
    const std::string two = one.substr(0, one.size() - 1) + "," + one.substr(1);
    for (const auto& [name, actions] : {std::pair{"event_one_action", one},
                                        std::pair{"event_two_actions", two}}) {
#if __has_include("core/signal_members.h")
        kiv::ParsedSignal signal;
        kiv::parseJsonText(versionCheckedSignal(1, actions), signal.value, false);
        signal.readMembers();
#else
        // The library before it kept a signal's members with its value
        // (scripts/bench.sh --before builds that with these benchmarks).
        Json::Value signal;
        kiv::parseJsonText(versionCheckedSignal(1, actions), signal, false);
#endif
        counted(name, [&] {
            for (int i = 0; i < kRepeats; ++i) manager().processor.onSelfDealParsed(signal);
        });
    }
}

// Received signals with their version check, from the service road's entry
// to the host's callback, over every thread.
void receiveWithVersionCheck() {
    const int32_t first = takeSeqs(kRepeats);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < kRepeats; ++i)
        texts.push_back(versionCheckedSignal(first + i, actionsText(Shape::kSmall)));
    startWorkers();
    const uint64_t target = receivedCount() + kRepeats;
    counted("receive_version_check", [&] {
        for (const std::string& text : texts) manager().intake.recvSignalRoadMsg(text.c_str());
        if (!waitReceived(target, std::chrono::minutes(5)))
            throw std::runtime_error("the host did not receive every signal");
    });
    stopWorkers();
}

// A second with the workers running and no signal coming: their polls
// and timed waits on their own, over every thread.
void idleSecond() {
    startWorkers();
    counted("idle_second", [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    stopWorkers();
}

}  // namespace
}  // namespace kivbench

int main() {
    using namespace kivbench;
    standin_reset();
    installHost();
    floorParses(versionCheckedSignal(1234567, actionsText(Shape::kSmall)));
    sendMode1();
    standinShareOfSend();
    versionCheckEvent();
    receiveWithVersionCheck();
    idleSecond();
    manager().stop();
    // What scripts/bench.sh reads besides callgrind's dumps.
    std::printf("repeats %d\n", kRepeats);
    if (!RUNNING_ON_VALGRIND) std::fprintf(stderr, "not under callgrind: nothing was counted\n");
    return 0;
}
