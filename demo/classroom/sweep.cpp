/*
 * Measures delivery over a range of loss rates by running the demo program again and again, then
 * renders the results. For each loss rate runSweep starts three child processes through runPoint,
 * which reads a JSON report from each child's standard output and reduces it to two shares. The
 * finished points go, in rising order of loss, to sweepCsv and sweepSvg, which only format them.
 * The runs go one after another, and the first that yields no report ends the sweep.
 */
#include "demo/classroom/sweep.h"

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "demo/classroom/classroom_report.h"

namespace classroom {
namespace {

// The chart's horizontal axis and its tick labels are fixed at 0 to 50 percent, so a larger
// maximum here needs a change in sweepSvg too.
constexpr int kSweepMaxPercent = 50;
constexpr int kSweepStepPercent = 5;

#if defined(_WIN32)
FILE* openPipe(const std::string& command) { return _popen(command.c_str(), "r"); }
int closePipe(FILE* pipe) { return _pclose(pipe); }
#else
FILE* openPipe(const std::string& command) { return popen(command.c_str(), "r"); }
// A stream from popen has to be closed with pclose, which also waits for the child to end.
int closePipe(FILE* pipe) { return pclose(pipe); }
#endif

// The share delivered by one run of the program with these arguments, and
// the share either road carried.
bool runPoint(const std::string& program, const std::string& arguments, double& share,
              double& carried, std::string& error) {
    // The quotes keep a program path with spaces together as one word for the shell.
    const std::string command = "\"" + program + "\" --json " + arguments;
    FILE* pipe = openPipe(command);
    if (pipe == nullptr) {
        error = "cannot run " + program;
        return false;
    }
    std::string output;
    char chunk[4096];
    // Reads until the child closes its end, so that a long report cannot fill the pipe and stall
    // the child while closePipe waits for it.
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    closePipe(pipe);  // exit code 1 (guarantee broken) still has a report
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value report;
    // An integer customSignals is what marks the output as a report; an error text or other JSON
    // fails here.
    if (!reader->parse(output.data(), output.data() + output.size(), &report, nullptr) ||
        !report.isObject() || !report["customSignals"].isInt64()) {
        error = "no report from: " + command;
        return false;
    }
    // With 300 sent, 210 delivered and 75 carried by neither road, share is 0.7 and carried is
    // 0.75. A run that sent nothing gives 0 for both instead of dividing by zero.
    const double sent = static_cast<double>(report["customSignals"].asInt64());
    share = sent > 0 ? static_cast<double>(report["host"]["delivered"].asInt64()) / sent : 0;
    const double neither = static_cast<double>(report["lost"]["carriedByNeither"].asInt64());
    carried = sent > 0 ? (sent - neither) / sent : 0;
    return true;
}

}  // namespace

// Appends to points without clearing it. After a failure it still holds the points finished
// before, but not the one that was being run.
bool runSweep(const std::string& program, const SweepSetting& setting,
              std::vector<SweepPoint>& points, std::string& error,
              const SweepProgress& progress) {
    // Below 0 the option is left out altogether, so that the child keeps its default. The leading
    // space matters, as this text is appended directly to the common arguments.
    const std::string wait =
        setting.gapWaitMs >= 0 ? " --gap-wait " + std::to_string(setting.gapWaitMs) : "";
    const auto started = std::chrono::steady_clock::now();
    // Three runs for each loss rate, both ends included: 3 * (50 / 5 + 1) = 33.
    const int total = 3 * (kSweepMaxPercent / kSweepStepPercent + 1);
    int done = 0;
    // Counting in whole percents reaches 50 exactly, where repeatedly adding 0.05 could drift past
    // the end.
    for (int percent = 0; percent <= kSweepMaxPercent; percent += kSweepStepPercent) {
        SweepPoint point;
        point.loss = percent / 100.0;
        std::ostringstream common;
        common << "--no-outage --participants 10 --duration 6 --local-rate 0 --loss " << point.loss
               << " --seed " << (100 + percent) << " --rate " << setting.signalsPerSecond
               << " --reorder " << setting.delayShare
               << " --reorder-delay " << setting.delayMs;
        // The same seed draws the same copies in all three runs: the
        // both-roads run tells what either road carried.
        double ignored = 0;
        // Each row names the fields of point that its run fills. Only the first run's carried
        // share is kept; the other two write theirs to ignored.
        const struct {
            std::string arguments;
            double* share;
            double* carried;
        } runs[] = {{wait, &point.bothRoads, &point.carried},
                    {" --gap-wait 0", &point.bothRoadsNoWait, &ignored},
                    {" --no-other-road", &point.serviceOnly, &ignored}};
        for (const auto& run : runs) {
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
            // Called before the run starts, so done goes from 0 to 32 and the sink is never told
            // 33 of 33 from here.
            if (progress) progress(done, total, point.loss, seconds.count());
            if (!runPoint(program, common.str() + run.arguments, *run.share, *run.carried, error))
                return false;
            ++done;
        }
        points.push_back(point);
    }
    return true;
}

std::string sweepProgressLine(int done, int total, double loss, double seconds, int columns) {
    std::ostringstream tail;
    // Adding 0.5 rounds to the nearest percent: 0.29 * 100 comes out just below 29 and would
    // otherwise be cut to 28.
    tail << " " << done << "/" << total << " runs done, running loss "
         << static_cast<int>(loss * 100 + 0.5) << "%";
    // No estimate before the first run is done, which would divide by zero, nor after the last.
    if (done > 0 && done < total) {
        // The mean time per finished run times the runs left: 4 of 33 done in 16 s gives 4 * 29 =
        // 116 s, shown as 1 min 56 s.
        const int left = static_cast<int>(seconds / done * (total - done) + 0.5);
        tail << ", about ";
        if (left >= 60) tail << left / 60 << " min ";
        tail << left % 60 << " s left";
    }
    // The bar's width is set by the longest tail, so that it stays put.
    const int longestTail = 58;  // " 33/33 runs done, running loss 50%, about 59 min 59 s left"
    // Takes off one spare column and the two brackets: 80 columns leave 80 - 1 - 58 - 2 = 19 for
    // the bar. The clamp to 10 at least means that a narrow terminal can get a line wider than
    // columns.
    const int room = columns - 1 - longestTail - 2;
    const int bar = room < 10 ? 10 : room > 40 ? 40 : room;
    // Integer division rounds down, so the bar is full only when done equals total: 19 * 4 / 33
    // fills 2.
    const int filled = total > 0 ? bar * done / total : 0;
    return "[" + std::string(filled, '#') + std::string(bar - filled, '.') + "]" + tail.str();
}

std::string sweepCsv(const std::vector<SweepPoint>& points) {
    std::ostringstream csv;
    // The header's order must match the order of the values written for each row below.
    csv << "loss,delivered_both_roads,delivered_both_roads_no_wait,delivered_service_road_only,"
           "expected_1_minus_p2,carried_by_either_road\n";
    for (const SweepPoint& point : points)
        csv << point.loss << "," << point.bothRoads << "," << point.bothRoadsNoWait << ","
            << point.serviceOnly << "," << point.expected() << "," << point.carried << "\n";
    return csv.str();
}

std::string sweepSvg(const std::vector<SweepPoint>& points, int gapWaitMs) {
    const int width = 640, height = 400, left = 64, right = 20, top = 40, bottom = 50;
    // Maps loss 0 to 64 and loss 0.5 to 620, the inner edges of the margins.
    const auto x = [&](double loss) { return left + loss / 0.5 * (width - left - right); };
    // SVG's y grows downwards, hence 1 - share: a share of 1 lies at 40 and a share of 0 at 350.
    const auto y = [&](double share) { return top + (1.0 - share) * (height - top - bottom); };
    // The value argument is a plain function pointer, so the lambdas passed in cannot capture
    // anything. The polyline joins the points in vector order, which must therefore be the order
    // of loss.
    const auto line = [&](double (*value)(const SweepPoint&), const char* colour,
                          const char* dashes) {
        std::ostringstream path;
        path << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2.5\""
             << " stroke-dasharray=\"" << dashes << "\" points=\"";
        for (const SweepPoint& point : points)
            path << x(point.loss) << "," << y(value(point)) << " ";
        path << "\"/>\n";
        return path.str();
    };
    // The share only sets the height of the legend text here. The text goes in unescaped, so
    // special characters must already be written as XML entities.
    const auto label = [&](double share, const char* colour, const std::string& text) {
        return "<text x=\"" + std::to_string(left + 10) + "\" y=\"" + std::to_string(y(share)) +
               "\" fill=\"" + colour + "\">" + text + "</text>\n";
    };
    const std::string wait =
        std::to_string(gapWaitMs >= 0 ? gapWaitMs : static_cast<int>(kLibraryGapWaitMs));
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << width / 2 << "\" y=\"22\" text-anchor=\"middle\" font-size=\"15\">"
        << "Custom signals delivered against loss on each road</text>\n";
    // The text sits 4 units below its grid line because y sets the baseline, which brings the
    // digits level with the line.
    for (int tick = 0; tick <= 10; ++tick) {
        const double share = tick / 10.0;
        svg << "<line x1=\"" << left << "\" x2=\"" << width - right << "\" y1=\"" << y(share)
            << "\" y2=\"" << y(share) << "\" stroke=\"#ddd\"/>\n"
            << "<text x=\"" << left - 8 << "\" y=\"" << y(share) + 4 << "\" text-anchor=\"end\">"
            << tick * 10 << "%</text>\n";
    }
    for (int percent = 0; percent <= 50; percent += 10)
        svg << "<text x=\"" << x(percent / 100.0) << "\" y=\"" << height - bottom + 18
            << "\" text-anchor=\"middle\">" << percent << "%</text>\n";
    // Later elements are painted over earlier ones, so the two reference curves come first and the
    // measured ones lie on top. The vertical caption is rotated about its own anchor, which keeps
    // it centred at y(0.5).
    svg << "<text x=\"" << width / 2 << "\" y=\"" << height - 10
        << "\" text-anchor=\"middle\">loss rate on each road</text>\n"
        << "<text x=\"14\" y=\"" << y(0.5) << "\" text-anchor=\"middle\" transform=\"rotate(-90 14 "
        << y(0.5) << ")\">share of custom signals delivered</text>\n"
        << line([](const SweepPoint& p) { return p.expected(); }, "#bbbbbb", "2 4")
        << line([](const SweepPoint& p) { return p.carried; }, "#555555", "6 4")
        << line([](const SweepPoint& p) { return p.bothRoads; }, "#1f77b4", "none")
        << line([](const SweepPoint& p) { return p.bothRoadsNoWait; }, "#2ca02c", "2 3")
        << line([](const SweepPoint& p) { return p.serviceOnly; }, "#d62728", "none")
        << label(0.32, "#555555", "limit: share either road carried in the run")
        << label(0.26, "#999999", "1 - p&#178;: that share expected (not a limit)")
        << label(0.20, "#1f77b4", "both roads, gap wait " + wait + " ms")
        << label(0.14, "#2ca02c", "both roads, no gap wait")
        << label(0.08, "#d62728", "service road alone")
        << "</svg>\n";
    return svg.str();
}

}  // namespace classroom
