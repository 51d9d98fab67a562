// Settings replaced by host threads while every reader of them runs: the
// resend worker, both workers with both roads, the history queries.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "manager/signal_manager.h"
#include "platform/platform.h"

namespace kiv {
namespace {

using kivtest::parseJson;
using kivtest::standinCallsOf;

const std::string kShortVersion = "1.0.0";
const std::string kLongVersion = "2.0." + std::string(200, '7');

// A signal to the current user whose processing reads both the user id and
// the version.
std::string versionedSignal(int seq) {
    return R"({"ruIds":["me"],"stype":1,"suId":"peer","seq":)" + std::to_string(seq) +
           R"(,"t":1000,"actns":[{"kivVersion":"1.0.1"}]})";
}

class SettingsWhileRunning : public kivtest::CoreFixture {
protected:
    void TearDown() override {
        stopSetters();
        manager.stop();
        platform::setTestClockOffsetMs(0);
        CoreFixture::TearDown();
    }

    // Two host threads that replace every text setting for as long as the
    // test runs, each value from a small known set.
    void startSetters() {
        for (int thread = 0; thread < 2; ++thread) {
            setters.emplace_back([this, thread] {
                for (int round = 0; !stopping.load(); ++round) {
                    const bool odd = (round + thread) % 2 != 0;
                    SignalConfig& config = manager.config;
                    config.version.store(odd ? kLongVersion : kShortVersion);
                    config.configText1.store(odd ? "a" : std::string(300, 'a'));
                    config.queryScope.store(odd ? "scope-1" : "scope-2");
                    config.ownUserId.store(std::string("me"));  // the same, as a new text
                    config.dimension.store(odd ? "d1" : std::string(100, 'd'));
                }
            });
        }
    }

    void stopSetters() {
        stopping = true;
        for (std::thread& setter : setters) setter.join();
        setters.clear();
    }

    size_t serviceSends() { return standinCallsOf("Signal_SendCustomSignal").size(); }

    SignalManager& manager = SignalManager::instance();
    std::atomic<bool> stopping{false};
    std::vector<std::thread> setters;
};

TEST_F(SettingsWhileRunning, EveryReaderSeesOneWholeValue) {
    manager.config.ownUserId.store("me");
    manager.config.version.store(kShortVersion);
    manager.config.queryScope.store("scope-1");
    manager.config.useReceipt = true;
    manager.startWork(true);  // the mid query reads the scope
    startSetters();

    constexpr int kSends = 100;
    for (int i = 0; i < kSends; ++i) {
        ASSERT_EQ(manager.sender.sendCustomMsg(R"({"receiverUserIds":["peer"]})", "[{}]", "", "m",
                                               true, 0),
                  0);
        manager.intake.recvSignalRoadMsg(versionedSignal(2 * i + 1).c_str());
        manager.intake.recvOtherRoadMsg(versionedSignal(2 * i + 2).c_str());
    }
    // The first resend of every tracked signal.
    platform::setTestClockOffsetMs(2000);
    ASSERT_TRUE(host.waitFor([&] { return serviceSends() >= 2 * kSends; }));
    // An outage long enough for the area query.
    manager.config.netWorkLive = false;
    const uint64_t polls = manager.orderingPolls();
    ASSERT_TRUE(host.waitFor([&] { return manager.orderingPolls() >= polls + 2; }));
    platform::setTestClockOffsetMs(13000);
    manager.config.netWorkLive = true;
    ASSERT_TRUE(host.waitFor(
        [&] { return !standinCallsOf("Signal_RangeQuerySignalling").empty(); }));
    stopSetters();

    const std::set<std::string> versions{kShortVersion, kLongVersion};
    for (const Json::Value& call : standinCallsOf("Signal_SendCustomSignal")) {
        const Json::Value body = parseJson(call["args"][0].asString());
        EXPECT_EQ(versions.count(body[0]["kivVersion"].asString()), 1u) << body;
    }
    const std::set<std::string> scopes{"scope-1", "scope-2"};
    for (const char* query : {"Signal_QuerySignalling", "Signal_RangeQuerySignalling"}) {
        for (const Json::Value& call : standinCallsOf(query))
            EXPECT_EQ(scopes.count(call["args"][0]["scope"].asString()), 1u) << call;
    }
    EXPECT_FALSE(host.eventsNamed("OnVersionCheckErrorMsg").empty());
}

}  // namespace
}  // namespace kiv
