#include "core/signal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitString, CutsAtEverySeparator) {
    const struct {
        const char* text;
        Pieces pieces;
    } cases[] = {{"a_b", {"a", "b"}},      {"_5", {"", "5"}},   {"a__b", {"a", "", "b"}},
                 {"a_", {"a"}},            {"", {}},            {"_", {""}},
                 {"a_b_5", {"a", "b", "5"}}, {"plain", {"plain"}}};
    for (const auto& c : cases) EXPECT_EQ(splitString(c.text, "_"), c.pieces) << c.text;
    EXPECT_EQ(splitString("a::b", "::"), (Pieces{"a", "b"}));
}

TEST(MakeSignalKey, JoinsSenderAndDecimalNumber) {
    EXPECT_EQ(makeSignalKey("u1", 7), "u1_7");
    EXPECT_EQ(makeSignalKey("", 7), "_7");
    EXPECT_EQ(makeSignalKey("u1", -12), "u1_-12");
    EXPECT_EQ(makeSignalKey("a_b", 0), "a_b_0");
}

}  // namespace
}  // namespace kiv
