// Who is in the room, from heartbeats and their silence.
#include <gtest/gtest.h>

#include <string>

#include "standin/nats/presence_table.h"

namespace natsroom {
namespace {

// Leaves name and extra unset, because the table tests use only the user, the role and the online
// flag. Passing online as false makes the heartbeat a goodbye.
Heartbeat beat(const std::string& user, bool online = true, const std::string& role = "student") {
    Heartbeat b;
    b.user = user;
    b.role = role;
    b.online = online;
    return b;
}

// The steps share one table and run in order, so each expected result rests on the rows before it.
// The live number counts alice herself: it is 1 when only her own heartbeat has been heard, and
// that heartbeat is no change.
TEST(PresenceTable, JoinsOnceLeavesOnGoodbyeAndIgnoresItself) {
    PresenceTable table("alice", 5000);
    using Change = PresenceTable::Change;
    struct Step {
        Heartbeat beat;
        std::int64_t at;
        Change change;
        int live;
    };
    // Bob and carol bring the number to 3 and bob's goodbye takes it to 2. His second goodbye
    // finds nobody to remove, so it is no change, and his next heartbeat counts as a new join.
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
    // At 5001 bob has been silent for 5001 ms, past the 5000 allowed, while carol, last heard at
    // 3000, has been silent for only 2001.
    const auto gone = table.expire(5001);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].beat.user, "bob");
    EXPECT_EQ(table.liveNumber(), 2);
    // Clearing hands back the one other still present, carol, and leaves alice in the count.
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
    // The goodbye still carries the teacher role, so the answer turns false because tom has left
    // and not because his role changed.
    table.heard(beat("tom", false, "teacher"), 1);
    EXPECT_FALSE(table.isTeacher("tom"));
}

TEST(Heartbeat, TakesUserAndRoleFromTheSubjectOnly) {
    const RoomNames names = roomNames("room");
    // The text claims to be a teacher called mallory. It is read below under two subjects, and
    // each time the role follows the subject, while name and extra come from the text.
    Heartbeat sent = beat("mallory", true, "teacher");
    sent.name = "Bob";
    sent.extra = R"({"udp":"127.0.0.1:4000"})";
    const std::string text = heartbeatText(sent);
    const auto read =
        parseHeartbeat(names, names.presenceSubject("student", "bob").c_str(), text.data(), text.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->user, "bob") << "not the user the text names";
    EXPECT_EQ(read->role, "student") << "not the role the text names";
    EXPECT_EQ(read->name, "Bob");
    EXPECT_EQ(read->extra, sent.extra);
    EXPECT_TRUE(read->online);
    const auto teacher =
        parseHeartbeat(names, names.presenceSubject("teacher", "tom").c_str(), text.data(), text.size());
    ASSERT_TRUE(teacher);
    EXPECT_EQ(teacher->role, "teacher");
}

TEST(Heartbeat, RejectsTextsAndSubjectsOfNoParticipant) {
    const RoomNames names = roomNames("room");
    const std::string good = names.presenceSubject("student", "bob");
    // The brackets balance, so this text is not refused for a missing end as "{" is. The parser
    // has to give up on it with an ordinary refusal.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    for (const std::string& bad : {std::string(), std::string("[]"), std::string("3"), std::string("{"), deep})
        EXPECT_FALSE(parseHeartbeat(names, good.c_str(), bad.data(), bad.size())) << bad.substr(0, 20);
    const std::string text = "{}";
    // These are a subject with no role, with no user, with an empty user, with an unknown role,
    // with two malformed users, and one of another room.
    for (const std::string& subject :
         {names.presence, names.presence + ".student", names.presence + ".student.", names.presence + ".admin.626f62",
          names.presence + ".student.626", names.presence + ".student.62XY",
          roomNames("other").presenceSubject("student", "bob")})
        EXPECT_FALSE(parseHeartbeat(names, subject.c_str(), text.data(), text.size())) << subject;
    EXPECT_FALSE(parseHeartbeat(names, nullptr, text.data(), text.size()));
    // The same "{}" is accepted under a good subject, which shows that the refusals above come
    // from the subject alone. Name and extra may therefore be absent.
    EXPECT_TRUE(parseHeartbeat(names, good.c_str(), text.data(), text.size()));
}

// The limit counts the others and not alice. A full table turns away only newcomers, and one
// goodbye frees one place, which the refused user can then take.
TEST(PresenceTable, HoldsAtMostItsLimitOfOthers) {
    PresenceTable table("alice", 5000);
    for (std::size_t i = 0; i < PresenceTable::maxPeers; ++i)
        ASSERT_EQ(table.heard(beat("u" + std::to_string(i)), 0), PresenceTable::Change::joined);
    EXPECT_EQ(table.heard(beat("one-more"), 0), PresenceTable::Change::full);
    EXPECT_EQ(table.heard(beat("u0"), 1), PresenceTable::Change::none) << "those present still beat";
    EXPECT_EQ(table.heard(beat("u0", false), 2), PresenceTable::Change::left);
    EXPECT_EQ(table.heard(beat("one-more"), 3), PresenceTable::Change::joined);
}

}  // namespace
}  // namespace natsroom
