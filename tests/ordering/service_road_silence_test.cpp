// When a sender's service road counts as silent, and how often its
// recovery may ask the history.
#include "ordering/service_road_silence.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

// Feeds the silence detector hand-picked ticks, so no test waits on a clock. Copies that went
// first build up a sender's silence, and a signal brought by the service road ends it and makes a
// recovery due. Senders are told apart by their SenderOrder, while the open state, start time and
// query interval belong to the one ServiceRoadSilence they share.
constexpr uint32_t kSilentMs = ServiceRoadSilence::kSilentMs;

// The wrap case spans exactly kSilentMs: 1001 ticks from UINT32_MAX - 1000 to 0, then kSilentMs -
// 1001 more. It holds only if elapsed time is an unsigned 32-bit difference.
TEST(ServiceRoadSilence, ASenderIsSilentAfterEnoughCopiesFirstOverLongEnough) {
    const struct {
        const char* name;
        std::vector<uint32_t> copiesAt;  // tick of each copy that went first
        bool silent;
    } cases[] = {
        {"three copies over the time", {0, 1000, kSilentMs}, true},
        {"two copies over the time", {0, kSilentMs}, false},
        {"three copies a moment short", {0, 1000, kSilentMs - 1}, false},
        {"across the tick count's wrap", {UINT32_MAX - 1000, 0, kSilentMs - 1001}, true},
    };
    for (const auto& c : cases) {
        ServiceRoadSilence silence;
        SeqMap::SenderOrder order;
        bool found = false;
        for (uint32_t at : c.copiesAt) found = silence.copyWentFirst(order, at, 7000) || found;
        EXPECT_EQ(found, c.silent) << c.name;
        EXPECT_EQ(silence.open(), c.silent) << c.name;
    }
}

TEST(ServiceRoadSilence, TheServiceRoadResetsTheCountAndEndsTheSilence) {
    ServiceRoadSilence silence;
    SeqMap::SenderOrder order;
    silence.serviceRoadBrought(order, 5000);
    silence.copyWentFirst(order, 0, 5100);
    silence.copyWentFirst(order, 1000, 5100);
    EXPECT_FALSE(silence.serviceRoadBrought(order, 5200)) << "not silent yet: nothing to recover";
    silence.copyWentFirst(order, 2000, 5300);
    silence.copyWentFirst(order, 3000, 5300);
    // Copies at 2000, 3000 and 4000 are enough in number but span just 2000 ms; the one at 5000
    // makes it 3000.
    EXPECT_FALSE(silence.copyWentFirst(order, 4000, 5300)) << "counted afresh from 2000";
    EXPECT_TRUE(silence.copyWentFirst(order, 5000, 5300));
    EXPECT_FALSE(silence.recoveryDue(5000)) << "due only once the service road comes back";
    EXPECT_TRUE(silence.serviceRoadBrought(order, 5400));
    EXPECT_TRUE(silence.recoveryDue(5000));
    EXPECT_EQ(silence.startTime(), 5200 - ServiceRoadSilence::kMarginMs);
}

// One recovery query each interval at most; a sender still silent after a
// recovery is found so again with its next copy first.
TEST(ServiceRoadSilence, RecoveriesAreAtMostOneAnInterval) {
    ServiceRoadSilence silence;
    SeqMap::SenderOrder a;
    SeqMap::SenderOrder b;
    for (uint32_t at : {0u, 1000u, kSilentMs}) {
        silence.copyWentFirst(a, at, 100);
        silence.copyWentFirst(b, at, 100);
    }
    ASSERT_TRUE(silence.serviceRoadBrought(a, 200));
    // Closing the shared silence must not wipe b's own count, or b would need three new copies to
    // be found again.
    silence.recovered(kSilentMs);
    EXPECT_FALSE(silence.open());
    EXPECT_TRUE(silence.copyWentFirst(b, kSilentMs + 10, 300)) << "b is still silent";
    EXPECT_TRUE(silence.serviceRoadBrought(b, 400));
    const uint32_t interval = ServiceRoadSilence::kQueryIntervalMs;
    EXPECT_FALSE(silence.recoveryDue(kSilentMs + interval - 1));
    EXPECT_TRUE(silence.recoveryDue(kSilentMs + interval));
}

}  // namespace
}  // namespace kiv
