// Who is in the room, from heartbeats and their silence.
#include <gtest/gtest.h>

#include <string>

#include "presence_table.h"

namespace natsroom {
namespace {

Heartbeat beat(const std::string& user, bool online = true, const std::string& role = "student") {
    Heartbeat b;
    b.user = user;
    b.role = role;
    b.online = online;
    return b;
}

TEST(PresenceTable, JoinsOnceLeavesOnGoodbyeAndIgnoresItself) {
    PresenceTable table("alice", 5000);
    using Change = PresenceTable::Change;
    struct Step {
        Heartbeat beat;
        std::int64_t at;
        Change change;
        int live;
    };
    const Step steps[] = {
        {beat("alice"), 0, Change::none, 1},
        {beat("bob"), 0, Change::joined, 2},
        {beat("bob"), 1000, Change::none, 2},
        {beat("carol"), 1000, Change::joined, 3},
        {beat("bob", false), 2000, Change::left, 2},
        {beat("bob", false), 2100, Change::none, 2},
        {beat("bob"), 3000, Change::joined, 3},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(table.heard(step.beat, step.at), step.change) << step.beat.user << " at " << step.at;
        EXPECT_EQ(table.liveNumber(), step.live) << step.beat.user << " at " << step.at;
    }
}

TEST(PresenceTable, ExpiresOnlyThoseSilentPastTheExpiry) {
    PresenceTable table("alice", 5000);
    table.heard(beat("bob"), 0);
    table.heard(beat("carol"), 3000);
    EXPECT_TRUE(table.expire(5000).empty()) << "exactly at the expiry is not past it";
    const auto gone = table.expire(5001);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].beat.user, "bob");
    EXPECT_EQ(table.liveNumber(), 2);
    EXPECT_EQ(table.clear().size(), 1u);
    EXPECT_EQ(table.liveNumber(), 1);
}

TEST(PresenceTable, KnowsTeachersOnlyWhilePresent) {
    PresenceTable table("alice", 5000);
    EXPECT_FALSE(table.isTeacher("tom"));
    table.heard(beat("tom", true, "teacher"), 0);
    table.heard(beat("sue"), 0);
    EXPECT_TRUE(table.isTeacher("tom"));
    EXPECT_FALSE(table.isTeacher("sue"));
    table.heard(beat("tom", false, "teacher"), 1);
    EXPECT_FALSE(table.isTeacher("tom"));
}

TEST(Heartbeat, RoundTripsAndRejectsWhatNamesNoUser) {
    Heartbeat sent = beat("bob", true, "teacher");
    sent.name = "Bob";
    sent.extra = R"({"udp":"127.0.0.1:4000"})";
    const std::string text = heartbeatText(sent);
    const auto read = parseHeartbeat(text.data(), text.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->user, "bob");
    EXPECT_EQ(read->name, "Bob");
    EXPECT_EQ(read->role, "teacher");
    EXPECT_EQ(read->extra, sent.extra);
    EXPECT_TRUE(read->online);
    for (const std::string bad : {"", "[]", R"({"user":""})", R"({"user":3})", "{"}) {
        EXPECT_FALSE(parseHeartbeat(bad.data(), bad.size())) << bad;
    }
}

}  // namespace
}  // namespace natsroom
