/*
 * Checks the JSON helpers from both directions: text parsed into a value, with an optional check
 * for a code of 200, and a value written back as text. Each parse case sends one text through
 * parseJsonText twice, without and with that check, so a row shows what the check alone changes.
 * The remaining tests cover single properties, such as bytes that must survive and member reads on
 * values that are no object.
 */
#include "host/json_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

struct ParseCase {
    std::string text;
    int plain;    // result without the code check
    int code200;  // result with the code check
};

class ParseJsonText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseJsonText, GivesTheResultForEachShape) {
    Json::Value value;
    EXPECT_EQ(parseJsonText(GetParam().text, value, false), GetParam().plain);
    EXPECT_EQ(parseJsonText(GetParam().text, value, true), GetParam().code200);
}

// 4294967496 is 2^32 + 200, so a check that cut the number to 32 bits would take it for 200; the
// row expects -2. The 5000 open brackets must give -1, not an exception or an exhausted stack.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ParseJsonText,
    ::testing::Values(ParseCase{"", -1, -1}, ParseCase{"{", -1, -1},
                      ParseCase{R"({"code":200})", 0, 0}, ParseCase{R"({"code":"200"})", 0, -2},
                      ParseCase{R"({"code":201})", 0, -2}, ParseCase{"[1]", 0, -2},
                      ParseCase{"200", 0, -2}, ParseCase{R"({"other":1})", 0, -2},
                      ParseCase{R"({"code":200.5})", 0, -2},
                      ParseCase{R"({"code":4294967496})", 0, -2},
                      ParseCase{std::string(5000, '['), -1, -1}));

TEST(ParseJsonText, ReadsTheWholeTextEvenWithNulBytes) {
    Json::Value value;
    // The length is given because a plain literal would end at the NUL; the 11 bytes count it.
    const std::string text("{\"a\":\"x\0y\"}", 11);
    ASSERT_EQ(parseJsonText(text, value, false), 0);
    EXPECT_EQ(value["a"].asString(), std::string("x\0y", 3));
}

TEST(ToJsonText, WritesCompactOneLineText) {
    Json::Value object(Json::objectValue);
    object["code"] = 200;
    object["list"].append("a b");
    object["list"].append(Json::Value(Json::objectValue));
    EXPECT_EQ(toJsonText(object), R"({"code":200,"list":["a b",{}]})");
}

TEST(ToJsonText, KeepsUtf8BytesAndEscapesQuotes) {
    Json::Value value;
    ASSERT_EQ(parseJsonText("{\"name\":\"Zo\xC3\xAB \\\"\xE6\x9D\x8E\\\"\"}", value, false), 0);
    EXPECT_EQ(toJsonText(value), "{\"name\":\"Zo\xC3\xAB \\\"\xE6\x9D\x8E\\\"\"}");
}

TEST(MemberOf, IsNullForEveryNonObjectOrMissingMember) {
    Json::Value array(Json::arrayValue);
    array.append(1);
    Json::Value object(Json::objectValue);
    object["k"] = 3;
    EXPECT_TRUE(memberOf(array, "k").isNull());
    EXPECT_TRUE(memberOf(Json::Value("text"), "k").isNull());
    EXPECT_TRUE(memberOf(Json::Value(), "k").isNull());
    EXPECT_TRUE(memberOf(object, "missing").isNull());
    EXPECT_EQ(memberOf(object, "k").asInt(), 3);
}

}  // namespace
}  // namespace kiv
