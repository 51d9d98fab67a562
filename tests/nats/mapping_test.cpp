// The signal as stored and as pushed: what receivers read from it.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "parsed_json.h"
#include "signal_mapping.h"

namespace natsroom {
namespace {

TEST(StoredSignalText, CarriesTheFlatFieldsAndTheBasesOwnMembers) {
    const auto text = storedSignalText("alice", 7,
        R"({"receiverUserIds":["bob"],"stype":1001,"av":1,"seq":99,"t":5})",
        R"([{"text":"hi","kivVersion":"1.0"}])");
    ASSERT_TRUE(text);
    const Json::Value signal = parsed(*text);
    EXPECT_EQ(signal["suId"], "alice");
    EXPECT_EQ(signal["seq"].asInt64(), 7) << "the service's counter, not the base's";
    EXPECT_EQ(signal["ruIds"].size(), 1u);
    EXPECT_EQ(signal["ruIds"][0], "bob");
    EXPECT_EQ(signal["stype"], 1001);
    EXPECT_EQ(signal["av"], 1);
    EXPECT_EQ(signal["actns"][0]["text"], "hi");
    EXPECT_FALSE(signal.isMember("receiverUserIds"));
    EXPECT_FALSE(signal.isMember("t")) << "only the broker's time may stand in t";
}

TEST(StoredSignalText, ReceiversOtherThanAnArrayMeanTheWholeRoom) {
    for (const char* base : {R"({})", R"({"receiverUserIds":"bob"})", R"({"receiverUserIds":null})"}) {
        const auto text = storedSignalText("alice", 1, base, "[]");
        ASSERT_TRUE(text) << base;
        EXPECT_EQ(parsed(*text)["ruIds"], Json::Value(Json::arrayValue)) << base;
    }
}

TEST(StoredSignalText, RefusesWhatIsNotABaseObjectAndAnActionArray) {
    struct Case {
        const char* base;
        const char* body;
    };
    for (const Case& c : {Case{nullptr, "[]"}, Case{"{}", nullptr}, Case{"[]", "[]"},
                          Case{"{}", "{}"}, Case{"{", "[]"}, Case{"\"x\"", "[]"}, Case{"{}", "[1"}}) {
        EXPECT_FALSE(storedSignalText("alice", 1, c.base, c.body))
            << (c.base ? c.base : "null") << " / " << (c.body ? c.body : "null");
    }
}

TEST(PushedSignal, SetsTheStoredTimeAndReadsSenderAndNumber) {
    const std::string stored = R"({"suId":"bob","seq":3,"ruIds":[],"actns":[{}]})";
    const auto pushed = pushedSignal(stored.data(), stored.size(), 1767225600123);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->sender, "bob");
    EXPECT_EQ(pushed->seq, 3);
    EXPECT_EQ(parsed(pushed->text)["t"].asInt64(), 1767225600123);
}

TEST(PushedSignal, DropsAnythingButAnObject) {
    for (const std::string text : {"", "[]", "42", "\"x\"", "{\"suId\":", "nul"}) {
        EXPECT_FALSE(pushedSignal(text.data(), text.size(), 1)) << text;
    }
    EXPECT_FALSE(pushedSignal(nullptr, 4, 1));
}

TEST(PushedSignal, ReadsOddMembersAsAbsent) {
    const std::string stored = R"({"suId":5,"seq":"3"})";
    const auto pushed = pushedSignal(stored.data(), stored.size(), 1);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->sender, "");
    EXPECT_EQ(pushed->seq, 0);
}

}  // namespace
}  // namespace natsroom
