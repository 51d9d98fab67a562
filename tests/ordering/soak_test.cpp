// Several senders on both roads with loss, duplicates and reordering: the
// receive path keeps its promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "manager/signal_manager.h"
#include "signal_texts.h"

namespace kiv {
namespace {

using kivtest::parseJson;
using kivtest::receivedSignal;

struct Copy {
    std::string sender;
    int seq;
};

class Soak : public kivtest::CoreFixture {
protected:
    void TearDown() override {
        manager.stop();
        CoreFixture::TearDown();
    }

    void settle() {
        ASSERT_TRUE(host.waitFor([&] { return manager.recv.size() == 0; }));
        const uint64_t polls = manager.orderingPolls();
        ASSERT_TRUE(host.waitFor([&] { return manager.orderingPolls() >= polls + 2; }));
        // A gap neither road filled holds its sender back for the gap wait.
        ASSERT_TRUE(host.waitFor([&] { return manager.orderingWorker.heldBackSignals() == 0; }));
        ASSERT_TRUE(dispatchDrained(manager));
    }

    SignalManager& manager = SignalManager::instance();
};

TEST_F(Soak, NoRepeatsEveryServiceSignalAndGapsFilledFromTheOtherRoad) {
    constexpr int kSenders = 6;
    constexpr int kSignals = 200;
    constexpr int kRound = 10;  // per sender; three rounds fit the other road's cache
    std::mt19937 random(20261222);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::set<std::string> byService;
    std::set<std::string> byOther;
    std::map<std::string, int> firstServiceSeq;
    manager.startWork(false);

    for (int first = 1; first <= kSignals; first += kRound) {
        std::vector<Copy> service;
        std::vector<Copy> other;
        for (int s = 0; s < kSenders; ++s) {
            const std::string sender = "s" + std::to_string(s);
            for (int seq = first; seq < first + kRound; ++seq) {
                const std::string key = sender + "_" + std::to_string(seq);
                if (chance(random) > 0.25) {
                    service.push_back({sender, seq});
                    if (chance(random) < 0.1) service.push_back({sender, seq});
                    byService.insert(key);
                }
                if (chance(random) > 0.25) {
                    other.push_back({sender, seq});
                    if (chance(random) < 0.1) other.push_back({sender, seq});
                    byOther.insert(key);
                }
            }
        }
        // Reordering by delay: neighbours swap now and then.
        for (size_t i = 0; i + 1 < service.size(); ++i)
            if (chance(random) < 0.15) std::swap(service[i], service[i + 1]);
        std::shuffle(other.begin(), other.end(), random);
        for (const Copy& copy : service) firstServiceSeq.emplace(copy.sender, copy.seq);

        // The host's transport runs on its own thread, ahead of the service.
        std::thread otherRoad([&] {
            for (const Copy& copy : other)
                manager.intake.recvOtherRoadMsg(receivedSignal(copy.sender, copy.seq).c_str());
        });
        otherRoad.join();
        std::thread serviceRoad([&] {
            for (const Copy& copy : service)
                manager.intake.recvSignalRoadMsg(receivedSignal(copy.sender, copy.seq).c_str());
        });
        serviceRoad.join();
        settle();
    }

    std::multiset<std::string> delivered;
    for (const auto& event : host.eventsNamed("signal_onReceiveSignalCallback")) {
        const Json::Value signal = parseJson(event.payload);
        delivered.insert(signal["suId"].asString() + "_" + std::to_string(signal["seq"].asInt()));
    }
    for (const std::string& key : delivered) {
        EXPECT_EQ(delivered.count(key), 1u) << key << " reached the host twice";
        EXPECT_TRUE(byService.count(key) != 0 || byOther.count(key) != 0) << key;
    }
    for (const std::string& key : byService) EXPECT_EQ(delivered.count(key), 1u) << key;

    // A copy only the other road carried is handed on when a later signal
    // of its sender, close enough that the copy is still cached, reveals
    // the gap; a sender's first service signal fixes where it starts.
    size_t required = 0;
    for (const std::string& key : byOther) {
        if (byService.count(key) != 0) continue;
        const std::string sender = key.substr(0, key.find('_'));
        const int seq = std::stoi(key.substr(key.find('_') + 1));
        bool revealed = false;
        for (int later = seq + 1; later <= seq + 20 && !revealed; ++later)
            revealed = byService.count(sender + "_" + std::to_string(later)) != 0;
        if (!revealed || seq <= firstServiceSeq[sender]) continue;
        ++required;
        EXPECT_EQ(delivered.count(key), 1u) << key << " was carried by the other road only";
    }
    EXPECT_GT(required, 50u) << "the faults must leave gaps for the other road to fill";
}

}  // namespace
}  // namespace kiv
