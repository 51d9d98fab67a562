// The sweep's chart as a person sees it, and its progress bar. The chart is
// drawn from the points of a sweep in which both roads delivered more than
// 1 - p^2 (the runs' draws lost fewer copies than expected) and rendered to
// PNG with rsvg-convert, which refuses an SVG it cannot read; the PNG stays
// beside the tests to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "demo/classroom/sweep.h"

namespace classroom {
namespace {

std::vector<SweepPoint> sweepAbove1MinusP2() {
    // loss, both roads, no gap wait, service road alone, carried by either road
    return {{0.0, 1.0, 1.0, 1.0, 1.0},
            {0.25, 0.934, 0.910, 0.739, 0.941},
            {0.45, 0.809, 0.792, 0.560, 0.823},
            {0.5, 0.751, 0.732, 0.512, 0.785}};
}

TEST(SweepChart, TheLimitLineIsWhatTheRunCarriedAndTheChartRenders) {
    const std::vector<SweepPoint> points = sweepAbove1MinusP2();
    for (const SweepPoint& point : points) EXPECT_LE(point.bothRoads, point.carried);
    const std::string svg = sweepSvg(points, 30);
    EXPECT_NE(svg.find("limit: share either road carried in the run"), std::string::npos);
    EXPECT_NE(svg.find("(not a limit)"), std::string::npos);
    std::ofstream("delivery_sweep_chart.svg") << svg;
#if defined(_WIN32)
    GTEST_SKIP() << "rendered on Linux only";
#else
    ASSERT_EQ(std::system("rsvg-convert -o delivery_sweep_chart.png delivery_sweep_chart.svg"), 0);
    std::ifstream png("delivery_sweep_chart.png", std::ios::binary);
    std::string magic(8, '\0');
    png.read(&magic[0], 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
#endif
}

TEST(SweepProgress, TheBarFitsItsColumnsAndTellsTheTimeLeft) {
    struct Case {
        int columns, done, total;
        double seconds;
        const char* has;
    };
    const Case cases[] = {
        {80, 0, 33, 0.0, "0/33 runs done, running loss 5%"},
        {80, 11, 33, 66.0, "about 2 min 12 s left"},
        {40, 32, 33, 320.0, "about 10 s left"},
        {200, 33, 33, 330.0, "33/33 runs done"},
    };
    for (const Case& c : cases) {
        const std::string line = sweepProgressLine(c.done, c.total, 0.05, c.seconds, c.columns);
        EXPECT_NE(line.find(c.has), std::string::npos) << line;
        if (c.columns >= 80) {
            EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
        }
        const bool showsTimeLeft = line.find("left") != std::string::npos;
        EXPECT_EQ(showsTimeLeft, c.done > 0 && c.done < c.total) << line;
    }
}

}  // namespace
}  // namespace classroom
