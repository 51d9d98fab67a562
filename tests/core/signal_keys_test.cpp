/*
 * Pins how signal keys are built and cut. splitString gives the reference pieces, splitSignalKey
 * is held to the same decisions without building them, and makeSignalKey joins a sender and a
 * number into such a key.
 */
#include "core/signal_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kiv {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitString, CutsAtEverySeparator) {
    // An empty piece is kept at the front or in the middle but not after the last separator: "_5"
    // gives two pieces, "a_" only one.
    const struct {
        const char* text;
        Pieces pieces;
    } cases[] = {{"a_b", {"a", "b"}},      {"_5", {"", "5"}},   {"a__b", {"a", "", "b"}},
                 {"a_", {"a"}},            {"", {}},            {"_", {""}},
                 {"a_b_5", {"a", "b", "5"}}, {"plain", {"plain"}}};
    for (const auto& c : cases) EXPECT_EQ(splitString(c.text, "_"), c.pieces) << c.text;
    EXPECT_EQ(splitString("a::b", "::"), (Pieces{"a", "b"}));
}

// The ordering worker orders a key only when it has two pieces; the split
// without pieces must decide and read exactly as the pieces would.
TEST(SplitSignalKey, AgreesWithTheTwoPiecesOfSplitString) {
    const char* const keys[] = {"u1_7",  "_5",    "a_",   "a__",   "a__b", "a_b_",  "a_b_5",
                                "",      "_",     "__",   "plain", "u1_x", "u1_-3", "u1_2147483648",
                                "a_12_", "a_1 2", "_a_",  "u1_ 5", "u1_+5", "u1_-",  "u1_0012",
                                "u1_999999999", "u1_1000000000", "u1_-2147483649", "u1_--1"};
    for (const char* key : keys) {
        const Pieces pieces = splitString(key, "_");
        std::string sender = "before";
        int32_t seq = -99;
        ASSERT_EQ(splitSignalKey(key, sender, seq), pieces.size() == 2) << key;
        // For a refused key the outputs are not checked, so callers must not rely on them.
        if (pieces.size() != 2) continue;
        EXPECT_EQ(sender, pieces[0]) << key;
        // atol sets the number rules: "u1_x" reads as 0, "a_1 2" as 1 and "u1_ 5" as 5.
        EXPECT_EQ(seq, static_cast<int32_t>(std::atol(pieces[1].c_str()))) << key;
    }
}

TEST(MakeSignalKey, JoinsSenderAndDecimalNumber) {
    EXPECT_EQ(makeSignalKey("u1", 7), "u1_7");
    EXPECT_EQ(makeSignalKey("", 7), "_7");
    EXPECT_EQ(makeSignalKey("u1", -12), "u1_-12");
    // A sender with an underscore makes a key of three pieces, which splitSignalKey does not
    // accept.
    EXPECT_EQ(makeSignalKey("a_b", 0), "a_b_0");
}

}  // namespace
}  // namespace kiv
