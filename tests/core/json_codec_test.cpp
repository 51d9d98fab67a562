/*
 * Pins down how JSON text is parsed, written and read by member. Parsing is checked by a table
 * that runs each text with and without the check of its code, writing by exact texts and by
 * comparison with JsonCpp's own writer. The comparison sends parsed texts through parseJsonText
 * first, so a parsing fault shows up there too.
 */
#include "core/json_codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kiv {
namespace {

// A text that does not parse gives -1 in both modes; one that parses but lacks the integer code
// 200 gives -2, and only with the check on.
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

// 4294967496 is 2^32 + 200, which a cut to 32 bits would turn into 200, so the check must look at
// the full value. The 5000 open brackets go past JsonCpp's default nesting limit, where its reader
// throws; the caller must still get -1.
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
    // The length is given because the constructor would otherwise stop at the NUL, after 7 of the
    // 11 bytes.
    const std::string text("{\"a\":\"x\0y\"}", 11);
    ASSERT_EQ(parseJsonText(text, value, false), 0);
    EXPECT_EQ(value["a"].asString(), std::string("x\0y", 3));
}

TEST(ToJsonText, WritesCompactOneLineText) {
    Json::Value object(Json::objectValue);
    object["code"] = 200;
    // The missing member starts as null, and append turns it into an array.
    object["list"].append("a b");
    object["list"].append(Json::Value(Json::objectValue));
    EXPECT_EQ(toJsonText(object), R"({"code":200,"list":["a b",{}]})");
}

TEST(ToJsonText, KeepsUtf8BytesAndEscapesQuotes) {
    Json::Value value;
    ASSERT_EQ(parseJsonText("{\"name\":\"Zo\xC3\xAB \\\"\xE6\x9D\x8E\\\"\"}", value, false), 0);
    EXPECT_EQ(toJsonText(value), "{\"name\":\"Zo\xC3\xAB \\\"\xE6\x9D\x8E\\\"\"}");
}

// The text JsonCpp's own stream writer makes with the library's settings:
// what every payload looked like before the library wrote its texts itself.
std::string jsoncppText(const Json::Value& value) {
    // An empty indentation puts the text on one line, and comment style None keeps out the
    // comments that one of the inputs carries.
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    return Json::writeString(builder, value);
}

TEST(ToJsonText, WritesWhatJsonCppsWriterWrites) {
    // The integers sit at the edges of the types: one past the 32-bit signed maximum, the 64-bit
    // signed minimum and the 64-bit unsigned maximum.
    const std::string parsedTexts[] = {
        R"({"seq":1,"suId":"u1","ruIds":[],"stype":"5001","t":1700000000123,"actns":[{"a":[1,2,{}]}]})",
        R"([null,true,false,0,-0,-1,2147483648,-9223372036854775808,18446744073709551615])",
        R"([0.1,-0.0,1e300,1.5e-7,123456789.125,3.0,1e21,-2.5E+3])",
        "[\"\\u0000\\u0001\\u001f\\u007f\\b\\f\\n\\r\\t\\\"\\\\/\"]",
        "{\"k\\u0000ey\":1,\"\\\"q\\\"\":2,\"Zo\xC3\xAB\":3,\"\":4,\"B\":5,\"a\":6,\"ab\":7}",
        "[\"\xFF\xFE invalid \xC3 bytes\", \"\xF0\x9F\x98\x80\"]",
        "/* a comment */ {\"a\" : [ ] , \"b\" : { } } // after",
        R"([[[[[]]]],{"x":{"y":{"z":[{}]}}}])",
    };
    for (const std::string& text : parsedTexts) {
        Json::Value value;
        ASSERT_EQ(parseJsonText(text, value, false), 0) << text;
        EXPECT_EQ(toJsonText(value), jsoncppText(value)) << text;
    }
    // Values built in code: a sparse array, a long array (JsonCpp writes
    // arrays of 25 or more elements another way), special numbers.
    Json::Value sparse(Json::arrayValue);
    // Only index 3 is set, yet the array's size becomes 4 and the indexes 0 to 2 read as null.
    sparse[3] = "last";
    Json::Value longArray(Json::arrayValue);
    for (int i = 0; i < 40; ++i) longArray.append(i % 2 == 0 ? Json::Value(i) : Json::Value("s"));
    // JSON has no form for NaN or the infinities, so the test asks only for the same substitutes
    // as JsonCpp writes.
    const Json::Value built[] = {
        sparse, longArray, Json::Value(std::numeric_limits<double>::quiet_NaN()),
        Json::Value(std::numeric_limits<double>::infinity()),
        Json::Value(-std::numeric_limits<double>::infinity()), Json::Value(Json::stringValue),
        Json::Value(std::string("a\0b", 3)), Json::Value(Json::objectValue), Json::Value()};
    for (const Json::Value& value : built) EXPECT_EQ(toJsonText(value), jsoncppText(value));
}

// JsonCpp's own lookup by name throws on an array or a string, so the type has to be checked
// before the lookup.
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
