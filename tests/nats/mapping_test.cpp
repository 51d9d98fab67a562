// The signal as stored and as pushed: what receivers read from it.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "parsed_json.h"
#include "standin/nats/broker_access.h"
#include "standin/nats/room_names.h"
#include "standin/nats/signal_mapping.h"

namespace natsroom {
namespace {

// The base carries members that clash with what the call sets itself: a seq of 99 against the
// argument 7, and a t of 5 that must vanish. The stype and av members have no such rival and pass
// through as they are, while receiverUserIds must come out under the name ruIds and leave no copy
// under the old one.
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
    // The member is missing, a bare string and null in turn. None of them is a reason to refuse
    // the signal.
    for (const char* base : {R"({})", R"({"receiverUserIds":"bob"})", R"({"receiverUserIds":null})"}) {
        const auto text = storedSignalText("alice", 1, base, "[]");
        ASSERT_TRUE(text) << base;
        // Comparing with an empty array also proves that ruIds is present: in JsonCpp a missing
        // member reads as null, which is not equal to an empty array.
        EXPECT_EQ(parsed(*text)["ruIds"], Json::Value(Json::arrayValue)) << base;
    }
}

TEST(StoredSignalText, RefusesWhatIsNotABaseObjectAndAnActionArray) {
    struct Case {
        const char* base;
        const char* body;
    };
    // Either pointer may be null, either text may be valid JSON of the wrong type, and either may
    // break off early. Each case spoils one side only and leaves the other acceptable, so a
    // refusal can be traced to that side.
    for (const Case& c : {Case{nullptr, "[]"}, Case{"{}", nullptr}, Case{"[]", "[]"},
                          Case{"{}", "{}"}, Case{"{", "[]"}, Case{"\"x\"", "[]"}, Case{"{}", "[1"}}) {
        EXPECT_FALSE(storedSignalText("alice", 1, c.base, c.body))
            << (c.base ? c.base : "null") << " / " << (c.body ? c.body : "null");
    }
}

TEST(PushedSignal, StampsTheSubjectsSenderAndTheStoredTime) {
    const std::string stored = R"({"suId":"mallory","seq":3,"ruIds":[],"actns":[{}]})";
    const auto pushed = pushedSignal("bob", stored.data(), stored.size(), 1767225600123);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->sender, "bob");
    EXPECT_EQ(pushed->seq, 3);
    const Json::Value text = parsed(pushed->text);
    EXPECT_EQ(text["suId"], "bob") << "the sender is who published it, not who the text names";
    // The time needs 64 bits: 1767225600123 is far beyond the range of a 32-bit int, so asInt
    // could not return it.
    EXPECT_EQ(text["t"].asInt64(), 1767225600123);
}

TEST(PushedSignal, DropsAnythingButAnObjectWithoutThrowing) {
    // JsonCpp's reader throws, instead of reporting a failed parse, once nesting passes its stack
    // limit, 1000 by default. At 1001 brackets this text is one level over, so pushedSignal has to
    // turn an exception into an empty result.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    const std::string deepObject = std::string(2000, '{');
    for (const std::string& text : {std::string(), std::string("[]"), std::string("42"),
                                   std::string("\"x\""), std::string("{\"suId\":"),
                                   std::string("nul"), deep, deepObject,
                                   "{\"a\":" + deep + "}"}) {
        EXPECT_FALSE(pushedSignal("bob", text.data(), text.size(), 1)) << text.substr(0, 20);
    }
    // A null pointer must be refused even when the size given with it is not zero.
    EXPECT_FALSE(pushedSignal("bob", nullptr, 4, 1));
    // 900 arrays inside one object make 901 levels, which shows that deep nesting alone is no
    // reason to drop a signal.
    const std::string nested = std::string(900, '[') + std::string(900, ']');
    const std::string within = "{\"a\":" + nested + "}";
    EXPECT_TRUE(pushedSignal("bob", within.data(), within.size(), 1)) << "within the depth limit";
}

TEST(PushedSignal, ReadsOddNumbersAsAbsent) {
    // A quoted number, a fraction and a null each leave the signal usable with seq 0. A reader of
    // seq therefore can't tell these from a signal that really says 0.
    for (const std::string stored : {R"({"seq":"3"})", R"({"seq":1.5})", R"({"seq":null})"}) {
        const auto pushed = pushedSignal("bob", stored.data(), stored.size(), 1);
        ASSERT_TRUE(pushed) << stored;
        EXPECT_EQ(pushed->seq, 0) << stored;
    }
}

TEST(RoomNames, SubjectsNameTheirSenderAndNothingElse) {
    // Spaces, dots, * and > have a meaning in broker subjects, so a room or user name holding them
    // must be encoded before it becomes part of one. The second sender below has all four and must
    // come back unchanged.
    const RoomNames names = roomNames("room 1.*");
    EXPECT_EQ(senderOf(names.signalSubject("bob").c_str(), names.signals), "bob");
    EXPECT_EQ(senderOf(names.signalSubject("a.b *>").c_str(), names.signals), "a.b *>");
    // What follows the prefix must be one token of paired, lower-case hex digits. The list breaks
    // that with no token, an empty one, an odd digit, a letter that is not hex, upper case and a
    // second token; the last two are well formed but belong to notes and to another room.
    for (const std::string& subject :
         {names.signals, names.signals + ".", names.signals + ".6", names.signals + ".6G",
          names.signals + ".626F", names.signals + ".62.62", names.notes + ".626f",
          roomNames("room 2").signalSubject("bob")})
        EXPECT_FALSE(senderOf(subject.c_str(), names.signals)) << subject;
    EXPECT_FALSE(senderOf(nullptr, names.signals));
}

TEST(BrokerAccess, RefusesIncompleteSettingsAndNamesNoSecret) {
    const char* names[] = {"KIV_NATS_URL", "KIV_NATS_CREDS", "KIV_NATS_NKEY", "KIV_NATS_NKEY_SEED",
                           "KIV_NATS_USER", "KIV_NATS_PASSWORD_FILE", "KIV_NATS_PASSWORD",
                           "KIV_NATS_CA", "KIV_NATS_CERT", "KIV_NATS_KEY", "KIV_NATS_TLS_HOSTNAME"};
    struct Case {
        std::vector<std::pair<const char*, const char*>> set;
        bool accepted;
    };
    // Each refusal lacks one thing: a user for the password, a seed for the nkey, a key for the
    // certificate, or a file that exists. /etc/hostname is normally there on Linux, so that case
    // turns on the missing key and not on an unreadable file.
    const Case cases[] = {
        {{}, true},
        {{{"KIV_NATS_USER", "alice"}, {"KIV_NATS_PASSWORD", "s3cret-value"}}, true},
        {{{"KIV_NATS_PASSWORD", "s3cret-value"}}, false},
        {{{"KIV_NATS_USER", "alice"}, {"KIV_NATS_PASSWORD_FILE", "/nonexistent/pw"}}, false},
        {{{"KIV_NATS_NKEY", "UABC"}}, false},
        {{{"KIV_NATS_CERT", "/etc/hostname"}}, false},
        {{{"KIV_NATS_CA", "/nonexistent/ca.pem"}}, false},
        {{{"KIV_NATS_CREDS", "/nonexistent/user.creds"}}, false},
    };
    for (const Case& c : cases) {
        // Every variable is cleared before each case, so neither the tester's own environment nor
        // the case before can decide the result.
        for (const char* name : names) unsetenv(name);
        for (const auto& [name, value] : c.set) setenv(name, value, 1);
        BrokerAccess access;
        std::string error;
        EXPECT_EQ(accessFromEnvironment(access, error), c.accepted) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
        // No case sets KIV_NATS_URL, so the local default must be filled in even when the settings
        // are refused.
        EXPECT_EQ(access.servers, std::vector<std::string>{"nats://127.0.0.1:4222"});
    }
    for (const char* name : names) unsetenv(name);
    setenv("KIV_NATS_URL", "tls://alice@broker.example:4222,tls://b2.example:4222", 1);
    // Any existing file will do here: the settings are accepted although this one holds no
    // certificate, so its contents are not checked at this point.
    setenv("KIV_NATS_CA", "/etc/hostname", 1);
    BrokerAccess access;
    std::string error;
    ASSERT_TRUE(accessFromEnvironment(access, error)) << error;
    EXPECT_EQ(access.servers.size(), 2u);
    // The host is taken from the first of the comma-separated URLs, without the scheme, the user
    // before the @ and the port.
    EXPECT_EQ(access.tlsHostname, "broker.example") << "the certificate must name the first host";
    for (const char* name : names) unsetenv(name);
}

}  // namespace
}  // namespace natsroom
