// What the gap queries ask for while a query of several pages is in flight.
#include "ordering/gap_queries.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// A query whose reply takes several cycles: what is given up, and the ranges
// added, while it runs are not in it. They keep every attempt for the next
// query, and a quiet sender counts as covered only up to when it was made.
TEST(GapQueries, WhatComesWhileAQueryIsInFlightWaitsForTheNext) {
    GapQueries queries;
    queries.add("A", 2, 2, 10000, 20000, 0);
    queries.addRange(5000, 9000, 0);
    queries.asking(1000);
    queries.add("B", 5, 5, 15000, 25000, 1100);  // given up meanwhile
    queries.addRange(4000, 9500, 1100);         // the range grew meanwhile
    queries.asked(1200, true, true);
    EXPECT_EQ(queries.quietCoveredUntil(), 1000u - GapQueries::kMarginMs);
    EXPECT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries.startTime(), 4000 - GapQueries::kMarginMs) << "the grown range is still asked";

    queries.asking(7000);
    queries.asked(7100, true, false);
    EXPECT_EQ(queries.size(), 1u) << "A_2 asked twice, B_5 once";
    EXPECT_TRUE(queries.take("B_5"));
    EXPECT_FALSE(queries.asks()) << "the range was answered";
}

}  // namespace
}  // namespace kiv
