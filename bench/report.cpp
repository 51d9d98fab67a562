// kiv-bench-report: turns kiv-bench's JSON results into a short table on
// standard output and into BENCHMARKS.md, from a template whose
// placeholders (@DATE@, @MACHINE@, @SOURCE@, @COMMAND@, @RESULTS@,
// @TARGETS@, @BREAKDOWN@) it fills in, with the verdict on each target.
//
// kiv-bench-report RESULTS.json TEMPLATE OUTPUT.md CPU_MODEL CORES OS SOURCE COMMAND [COUNTS
//                  [BEFORE_RESULTS.json BEFORE_COUNTS BEFORE_NAME]]
//
// COUNTS, when given, holds kiv-bench-instructions' callgrind counts, one
// "name instructions" a line; they become the @INSTRUCTIONS@ table. The
// results and counts of an earlier commit's library, run with the same
// benchmarks, become the @BEFORE_AFTER@ table.
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Stands for a figure that was not measured. NaN passes through every sum, difference and ratio
// built from it and makes every <= test false, so callers can calculate first and check with
// std::isnan at the end; fixed, duration and times print it as "n/a".
const double kMissing = std::numeric_limits<double>::quiet_NaN();

// The results by benchmark name, without the run's suffixes
// ("/iterations:5", "/manual_time", "/min_time:0.200").
class Results {
public:
    explicit Results(const Json::Value& root) {
        // Static, so the pattern is compiled once. Every match is removed:
        // "receive/small/iterations:5/manual_time" becomes "receive/small", the form the lookups
        // below use. Suffixes outside this pattern stay in the name.
        static const std::regex suffix("/(iterations:[0-9]+|manual_time|min_time:[0-9.]+)");
        for (const Json::Value& run : root["benchmarks"]) {
            const std::string name = std::regex_replace(run["name"].asString(), suffix, "");
            // The first run of a name wins. A later run that strips down to the same name is
            // dropped from both the map and the order, so a name gives one entry and the two
            // members stay in step.
            if (runs.emplace(name, run).second) order.push_back(name);
        }
    }

    bool has(const std::string& name) const { return runs.count(name) != 0; }

    // A name that was not run is not a failure and gives false; a run without the error_occurred
    // member gives false as well, since jsoncpp reads the absent member as null.
    bool failed(const std::string& name) const {
        return has(name) && runs.at(name)["error_occurred"].asBool();
    }

    // Call it only after failed() or has() returned true, because at() throws for an unknown name.
    std::string error(const std::string& name) const {
        return runs.at(name)["error_message"].asString();
    }

    // Folds four cases into kMissing: no such benchmark, a run that reported an error, an absent
    // counter and a counter that is not a number. Callers need no checks of their own before they
    // calculate with the result.
    double get(const std::string& name, const char* counter) const {
        const auto found = runs.find(name);
        if (found == runs.end() || found->second["error_occurred"].asBool()) return kMissing;
        const Json::Value& value = found->second[counter];
        return value.isNumeric() ? value.asDouble() : kMissing;
    }

    // Names in the order of the JSON, which the sorted map would lose; resultRows walks it so the
    // table follows the run.
    std::vector<std::string> order;

private:
    // Holds copies of the JSON runs, so the lookups do not depend on the root value staying alive.
    std::map<std::string, Json::Value> runs;
};

// Prints a number with a set count of decimals, fixed(2.857, 2) giving "2.86". The NaN test comes
// first, since printf's own spelling of NaN would otherwise reach the tables.
std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Three significant digits or so: 412 ns, 2.86 µs, 31.2 µs, 1.41 ms.
std::string duration(double ns) {
    if (std::isnan(ns)) return "n/a";
    const auto scaled = [](double value, const char* unit) {
        // The decimals shrink as the value grows: 2.857 prints as 2.86, 31.24 as 31.2 and 412.3 as
        // 412.
        const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
        return fixed(value, decimals) + " " + unit;
    };
    // The limits are in nanoseconds and are tested in rising order: 412 stays in ns, 2860 is below
    // 1e6 and becomes 2.86 µs, and 1410000 becomes 1.41 ms.
    if (ns < 1e3) return scaled(ns, "ns");
    if (ns < 1e6) return scaled(ns / 1e3, "µs");
    return scaled(ns / 1e6, "ms");
}

// A ratio of 2.857 prints as "2.86×" and one of 12.34 as "12.3×". A missing ratio prints without
// the sign.
std::string times(double ratio) {
    return std::isnan(ratio) ? "n/a" : fixed(ratio, ratio < 10 ? 2 : 1) + "×";
}

// compare() cuts its range at the end of the text, so a text shorter than the prefix compares
// unequal instead of throwing.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One line of the results, already formatted; printTable and markdownTable both print these same
// strings, so the console and the page cannot differ in a figure.
struct Row {
    std::string name;
    std::string perOp;
    std::string ratio;
    std::string notes;
};

// Kept in rising order: verdicts takes the first entry as the smallest window and the last as the
// largest. The values are also part of the counters' names, so a size changed here must exist in
// the benchmark's output too.
const int64_t kWindowSizes[] = {1000, 10000, 100000, 1000000};

// The name of a counter of the window benchmark for one window size.
std::string windowCounter(int64_t keys, const char* counter) {
    return "keys_" + std::to_string(keys) + "_" + counter;
}

// A row of the receive path from its counters.
template <typename Get>
Row pathRow(const std::string& name, Get get) {
    Row row{name, duration(get("op_ns")) + " CPU", times(get("ratio_to_parse")), ""};
    row.notes = "wall " + duration(get("wall_ns")) + " (" + times(get("wall_ratio_to_parse")) +
                "); intake " + duration(get("intake_ns")) + ", ordering " +
                duration(get("ordering_ns")) + ", dispatch " + duration(get("dispatch_ns"));
    return row;
}

// A row of the receive path at a steady rate.
template <typename Get>
Row pacedRow(const std::string& name, Get get) {
    Row row{name, duration(get("op_ns")) + " CPU", times(get("ratio_to_parse")), ""};
    row.notes = "the library's threads: intake " + duration(get("intake_ns")) + ", ordering " +
                duration(get("ordering_ns")) + ", dispatch " + duration(get("dispatch_ns")) +
                "; " + fixed(get("sleeps_per_signal"), 3) +
                " sleeps a signal; with the delivering thread's own pacing (" +
                duration(get("producer_ns")) + ") " + times(get("process_ratio_to_parse")) +
                "; floor " + duration(get("parse_ns")) + ", a poll's parses after a poll's sleep " +
                times(get("cold_parse_ratio")) + " of it; the idle process's own use at this rate " +
                duration(get("idle_ns")) + " a signal; a thread's timed sleep of one poll costs " +
                duration(get("timed_sleep_ns")) + " of CPU, a wait another thread ends " +
                duration(get("woken_wait_ns"));
    return row;
}

// Makes the rows in the order of the run, choosing the notes by the benchmark's name. A name that
// matches no branch still gets a row with its cost and ratio and with empty notes, so a new
// benchmark shows up without a change here.
std::vector<Row> resultRows(const Results& results) {
    std::vector<Row> rows;
    for (const std::string& name : results.order) {
        // The dashes mean that a column does not apply or has no figure. They stay for failed runs
        // and for benchmarks without op_ns or ratio_to_parse.
        Row row{name, "—", "—", ""};
        // Tested before any counter is read, since get() would give NaN for all of them and the
        // reason for the failure would be lost.
        if (results.failed(name)) {
            row.notes = "failed: " + results.error(name);
            rows.push_back(row);
            continue;
        }
        const auto get = [&](const std::string& counter) {
            return results.get(name, counter.c_str());
        };
        // One run carries the counters of all the window sizes, so it turns into one row per size,
        // "window/keys:1000" and so on, and the generic row is dropped.
        if (name == "window") {
            for (const int64_t keys : kWindowSizes) {
                const auto getAt = [&](const char* counter) {
                    return get(windowCounter(keys, counter));
                };
                Row sized = pathRow("window/keys:" + std::to_string(keys), getAt);
                sized.notes += "; " + fixed(getAt("bytes_per_key"), 0) + " B per key";
                rows.push_back(sized);
            }
            continue;
        }
        // The slash is part of the prefix, so "receive_paced/" and "receive_step/" names do not
        // match here. The former has its own branch below, the latter fall through to the generic
        // columns.
        if (startsWith(name, "receive/")) {
            rows.push_back(pathRow(name, get));
            continue;
        }
        if (startsWith(name, "receive_paced/")) {
            rows.push_back(pacedRow(name, get));
            continue;
        }
        // Guarded so that a benchmark without this counter keeps its dash instead of showing
        // "n/a".
        if (!std::isnan(get("op_ns"))) row.perOp = duration(get("op_ns"));
        if (!std::isnan(get("ratio_to_parse"))) row.ratio = times(get("ratio_to_parse"));
        if (startsWith(name, "window_crafted/")) {
            row.notes = "keys sharing one slot under a fixed hash; ordinary keys " +
                        duration(get("ordinary_ns")) + " a key, crafted " +
                        times(get("crafted_ratio")) + " of it";
        } else if (startsWith(name, "window_memory/")) {
            row.notes = fixed(get("bytes_per_key"), 0) + " B per key";
        } else if (startsWith(name, "latency/")) {
            row.notes = "p50 " + fixed(get("p50_ms"), 2) + " ms, p99 " + fixed(get("p99_ms"), 2) +
                        " ms, max " + fixed(get("max_ms"), 2) + " ms (" + fixed(get("signals"), 0) +
                        " signals)";
        } else if (startsWith(name, "send/") && results.has("send_step/standin_call")) {
            // In units of the floor, each measured against its own.
            const double own =
                get("ratio_to_parse") - results.get("send_step/standin_call", "ratio_to_parse");
            row.notes = "without the stand-in's share: " + times(own) + ", " +
                        duration(own * get("parse_ns"));
        } else if (name == "send_step/standin_call") {
            row.notes = "the stand-in service's own share of every send";
        } else if (startsWith(name, "flood/")) {
            // This benchmark's cost comes from a counter of its own and is wall time, so it
            // replaces whatever the generic columns held.
            row.perOp = duration(get("flood_ns_per_signal")) + " wall";
            row.notes = fixed(get("signals"), 0) + " signals in, the newest " +
                        fixed(get("kept"), 0) + " kept in " + fixed(get("held_mb"), 0) +
                        " MB (slowest intake " + fixed(get("slowest_intake_ms"), 2) +
                        " ms); recovered and delivered in " + fixed(get("recovery_s"), 1) +
                        " s (2 s of it the settling delay); " +
                        fixed(get("delivered_bytes_per_signal"), 0) +
                        " B each held afterwards (the 30 s window); slowest host send " +
                        fixed(get("slowest_send_flood_ms"), 2) + " ms during the flood, " +
                        fixed(get("slowest_send_recovery_ms"), 2) + " ms during the recovery";
        } else if (startsWith(name, "budget/")) {
            row.perOp = duration(get("ns_at_budget")) + " at the budget";
            row.notes = "held against input (budget " + fixed(get("budget_mb"), 0) + " MB):";
            // The four measured points are joined as "input → held" pairs, a comma before all but
            // the first: " 10 → 9 MB, 20 → 12 MB". The counters are numbered from 1.
            for (int i = 1; i <= 4; ++i)
                row.notes += std::string(i > 1 ? "," : "") + " " +
                             fixed(get("input_" + std::to_string(i)), 0) + " → " +
                             fixed(get("held_mb_" + std::to_string(i)), 0) + " MB";
        } else if (startsWith(name, "codec/jsoncpp_parse/")) {
            row.notes = "the floor; a text of " + fixed(get("text_bytes"), 0) + " bytes";
        }
        rows.push_back(row);
    }
    return rows;
}

// The second line of the header right-aligns the two numeric columns. Names go in backticks, so
// that Markdown leaves their underscores alone.
std::string markdownTable(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "| Benchmark | Per op | Ratio to one parse | Notes |\n|---|---:|---:|---|\n";
    for (const Row& row : rows)
        out << "| `" << row.name << "` | " << row.perOp << " | " << row.ratio << " | " << row.notes
            << " |\n";
    return out.str();
}

// Counts the UTF-8 code points, taking each as one column. Bytes of the form 10xxxxxx continue a
// character and are skipped: "2.86 µs" is 8 bytes but counts as 7. Using size() would shift the
// columns after every µ, × or dash.
size_t displayWidth(const std::string& text) {
    size_t width = 0;
    for (const unsigned char c : text) width += (c & 0xC0) != 0x80;  // UTF-8 lead bytes
    return width;
}

// The comparison guards the unsigned subtraction, which would wrap to a huge count for a text
// wider than its column. Such a text is returned whole, never cut.
std::string padded(const std::string& text, size_t width) {
    const size_t shown = displayWidth(text);
    return text + std::string(shown < width ? width - shown : 0, ' ');
}

void printTable(const std::vector<Row>& rows) {
    // The length of the heading "Benchmark", the least this column can be even with no rows.
    size_t nameWidth = 9;
    for (const Row& row : rows) nameWidth = std::max(nameWidth, displayWidth(row.name));
    std::cout << padded("Benchmark", nameWidth) << "  " << padded("Per op", 14) << "  "
              << padded("Ratio", 7) << "  Notes\n";
    for (const Row& row : rows)
        std::cout << padded(row.name, nameWidth) << "  " << padded(row.perOp, 14) << "  "
                  << padded(row.ratio, 7) << "  " << row.notes << "\n";
}

// The outcome for one target. The field met has meaning only when known is true; a comparison with
// NaN leaves met false, which must not be reported as a miss.
struct Verdict {
    std::string target;
    std::string measured;
    bool met;
    bool known;
};

std::string verdictText(const Verdict& verdict) {
    // known is tested first, so a benchmark that did not run reads "not measured" and not
    // "**missed**".
    return !verdict.known ? "not measured" : verdict.met ? "met" : "**missed**";
}

// Compares the measured figures with the timing and window targets. A target whose benchmark is
// absent still gets an entry, so the list has the same targets whatever was run. The memory and
// instruction targets are appended by addMemoryVerdicts and addCountVerdicts.
std::vector<Verdict> verdicts(const Results& results) {
    std::vector<Verdict> all;
    const char* const shapes[] = {"small", "three_actions", "4KiB"};

    for (const char* shape : shapes) {
        const std::string name = std::string("receive/") + shape;
        // The limit is checked on the unrounded ratio while the text shows a rounded one: 3.004 is
        // printed as 3.00× and still misses.
        const double cpu = results.get(name, "ratio_to_parse");
        all.push_back(
            {"Receive path ≤ 3× one parse, " + std::string(shape) + " (CPU time per signal)",
             times(cpu) + " (" + duration(results.get(name, "op_ns")) + " against " +
                 duration(results.get(name, "parse_ns")) + ")",
             cpu <= 3.0, !std::isnan(cpu)});
    }
    for (const char* shape : shapes) {
        const std::string name = std::string("receive/") + shape;
        const double wall = results.get(name, "wall_ratio_to_parse");
        all.push_back({"Receive path ≤ 3× one parse, " + std::string(shape) +
                           " (throughput: wall time per signal)",
                       times(wall) + " (" + duration(results.get(name, "wall_ns")) + ")",
                       wall <= 3.0, !std::isnan(wall)});
    }

    std::vector<double> cpu;
    std::vector<double> relative;
    double bytes = 0;
    for (const int64_t keys : kWindowSizes) {
        cpu.push_back(results.get("window", windowCounter(keys, "op_ns").c_str()));
        relative.push_back(results.get("window", windowCounter(keys, "ratio_to_parse").c_str()));
        // std::max(a, b) returns a unless a < b, and a comparison with NaN is false, so a missing
        // size leaves the largest value so far untouched. The order of the arguments matters here.
        // If nothing was measured, bytes stays 0.
        bytes =
            std::max(bytes, results.get("window", windowCounter(keys, "bytes_per_key").c_str()));
    }
    const auto known = [](const std::vector<double>& values) {
        return std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
    };
    // Largest over smallest: costs of 1000, 1200, 1100 and 1400 ns give 1.4. It needs a non-empty
    // list without NaN, as NaN would upset the ordering; the call to known() below ensures the
    // latter.
    const auto spread = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return *high / *low;
    };
    // All sizes must be present in both units, otherwise the spread would cover a smaller range
    // than the target names.
    if (known(cpu) && known(relative)) {
        std::string costs;
        for (const double value : cpu) costs += (costs.empty() ? "" : ", ") + duration(value);
        const double absolute = spread(cpu);
        const double normalised = spread(relative);
        // Both spreads have to stay within 1.5. With 1.6 in nanoseconds and 1.3 in parses the
        // target is missed. The last figure, largest window against smallest, is for information
        // and decides nothing.
        all.push_back({"Cost per signal within 1.5× from 1 000 to 1 000 000 keys in the window",
                       "largest over smallest " + times(absolute) + " (" + costs +
                           "); in units of one parse " + times(normalised) +
                           "; 1 000 000 against 1 000: " + times(cpu.back() / cpu.front()),
                       absolute <= 1.5 && normalised <= 1.5, true});
    } else {
        all.push_back({"Cost per signal within 1.5× from 1 000 to 1 000 000 keys in the window",
                       "n/a", false, false});
    }

    // The figures for longer keys are added to the measured text and take no part in the verdict,
    // which rests on the keys of the window run.
    std::string longer;
    for (const int chars : {32, 40}) {
        const std::string name = "window_memory/key_chars:" + std::to_string(chars);
        longer += "; keys of " + std::to_string(chars) + " characters " +
                  fixed(results.get(name, "bytes_per_key"), 0) + " B";
    }
    all.push_back(
        {"At most 200 bytes held per key",
         fixed(bytes, 0) + " B per key for the keys of this run (up to 15 characters)" + longer,
         bytes <= 200, bytes > 0});

    for (const char* rate : {"5000", "50000"}) {
        const std::string name = std::string("receive_paced/") + rate + "_per_s";
        const double cpu = results.get(name, "ratio_to_parse");
        all.push_back({"Receive path at a steady " + std::string(rate) +
                           " signals a second ≤ 2× one parse (CPU of the library's threads)",
                       times(cpu) + " (" + duration(results.get(name, "op_ns")) + " against " +
                           duration(results.get(name, "parse_ns")) + ")",
                       cpu <= 2.0, !std::isnan(cpu)});
    }

    const double p50 = results.get("latency/5000_per_s", "p50_ms");
    const double p99 = results.get("latency/5000_per_s", "p99_ms");
    all.push_back({"Median latency ≤ 11 ms at 5 000 signals a second", fixed(p50, 2) + " ms",
                   p50 <= 11.0, !std::isnan(p50)});
    all.push_back({"99th percentile latency ≤ 15 ms at 5 000 signals a second",
                   fixed(p99, 2) + " ms", p99 <= 15.0, !std::isnan(p99)});
    return all;
}

// Instructions per operation of kiv-bench-instructions, each figure run
// the same number of times as the floor.
using Counts = std::map<std::string, double>;

// Reads pairs until one fails to parse. A path that cannot be opened gives an empty map, a
// malformed entry ends the reading with the earlier pairs kept, and a repeated name keeps its last
// value.
Counts readCounts(const std::string& path) {
    Counts counts;
    std::ifstream in(path);
    std::string name;
    double instructions = 0;
    while (in >> name >> instructions) counts[name] = instructions;
    return counts;
}

double countOf(const Counts& counts, const std::string& name) {
    const auto found = counts.find(name);
    return found != counts.end() ? found->second : kMissing;
}

struct CountedFigure {
    std::string what;
    double instructions;  // over the floor's number of operations
    double target;        // in parses; NaN when none
};

// The one list of instruction figures, used by the verdicts, the counts table and the comparison.
// Its length and order do not depend on the counts, which beforeAfterTable needs in order to pair
// two lists by index. A missing count makes the figures derived from it NaN.
std::vector<CountedFigure> countedFigures(const Counts& counts) {
    const double send = countOf(counts, "send_mode1");
    const double standin = countOf(counts, "send_standin_share");
    // The cost of one action is the difference between an event with two and one with one, which
    // cancels the rest of the event: 900000 less 700000 leaves 200000.
    const double event = countOf(counts, "event_two_actions") - countOf(counts, "event_one_action");
    return {
        {"Send, sendMode 1, receipts off, every thread", send, 3.0},
        {"— of it the stand-in service's two calls and completions", standin, kMissing},
        {"— of it the library's own", send - standin, 1.5},
        {"An event the library writes: the version check of one action", event, 0.3},
        {"Received signal with its version check, every thread", countOf(counts, "receive_version_check"), 1.3},
    };
}

void addCountVerdicts(const Counts& counts, std::vector<Verdict>& all) {
    const double floor = countOf(counts, "floor");
    for (const CountedFigure& figure : countedFigures(counts)) {
        // Figures without a target are there for the table alone.
        if (std::isnan(figure.target)) continue;
        // Both counts cover the same number of operations, so it cancels and need not be known:
        // 5000000 over a floor of 2000000 is 2.50 parses. Without a floor, or with no COUNTS given
        // at all, the result is NaN and the verdict is "not measured".
        const double parses = figure.instructions / floor;
        all.push_back({figure.what + ": at most " + fixed(figure.target, 1) +
                           " parses of instructions",
                       fixed(parses, 2) + " parses", parses <= figure.target, !std::isnan(parses)});
    }
}

// The counts are totals over all repeats, so the per-operation column divides by repeats while the
// parses column does not need it. A floor of 2000000 over 100 repeats reads as 20000 instructions.
// If repeats is NaN, the first column shows "n/a" and the parses still appear.
std::string countsTable(const Counts& counts, double repeats) {
    const double floor = countOf(counts, "floor");
    if (std::isnan(floor)) return "The instruction counts did not run.\n";
    std::ostringstream out;
    out << "One parse of the received signal took " << fixed(floor / repeats, 0)
        << " instructions.\n\n| Figure | Instructions per operation | Parses |\n|---|---:|---:|\n";
    for (const CountedFigure& figure : countedFigures(counts))
        out << "| " << figure.what << " | " << fixed(figure.instructions / repeats, 0) << " | "
            << fixed(figure.instructions / floor, 2) << " |\n";
    // This count is for one second as a whole and is not divided by repeats; the division by 100
    // spreads it over the polls of that second.
    const double idle = countOf(counts, "idle_second");
    if (!std::isnan(idle))
        out << "\nA second of the running workers with no signal coming, every thread: "
            << fixed(idle, 0) << " instructions, about " << fixed(idle / 100, 0)
            << " for each of the ordering worker's 100 polls.\n";
    return out.str();
}

// The memory figures: heap per held signal in the flood, per key at the
// largest window.
void addMemoryVerdicts(const Results& results, std::vector<Verdict>& all) {
    const double held = results.get("flood/outage_1M", "held_bytes_per_signal");
    all.push_back({"Memory per held signal during an outage at most 220 B",
                   fixed(held, 0) + " B", held <= 220, !std::isnan(held)});
    const double perKey = results.get("window_memory/keys:1000000", "bytes_per_key");
    // A figure of 0 counts as not measured, since it would otherwise pass as met.
    all.push_back({"Heap per key in the window at 1 000 000 keys at most 72 B",
                   fixed(perKey, 1) + " B", perKey <= 72, !std::isnan(perKey) && perKey > 0});
}

std::string targetsTable(const std::vector<Verdict>& all) {
    std::ostringstream out;
    out << "| Target | Measured | Verdict |\n|---|---|---|\n";
    for (const Verdict& verdict : all)
        out << "| " << verdict.target << " | " << verdict.measured << " | " << verdictText(verdict)
            << " |\n";
    return out.str();
}

// The small signal's receive cost in units of one parse: each thread's
// share from the pipeline, and the steps measured alone (each against its
// own floor), so that figures taken at different moments stay comparable.
std::string breakdown(const Results& results) {
    const std::string path = "receive/small";
    const double floor = results.get(path, "parse_ns");
    const double total = results.get(path, "ratio_to_parse");
    // Every line below is scaled by the floor or compared with the total, so without either one a
    // sentence takes the table's place. A missing step is milder: its own line and the line of the
    // rest show "n/a".
    if (std::isnan(floor) || std::isnan(total)) return "The receive benchmark did not run.\n";
    const double intake = results.get(path, "intake_ratio");
    const double ordering = results.get(path, "ordering_ratio");
    const double dispatch = results.get(path, "dispatch_ratio");
    const double process = results.get("receive_step/onSelfDealRecvMsg/small", "ratio_to_parse");
    const double clock = results.get("receive_step/localTimeMs", "ratio_to_parse");
    const double key = results.get("receive_step/signal_key", "ratio_to_parse");

    std::ostringstream out;
    // Takes a cost in parses and derives the time from this benchmark's floor. With a floor of
    // 1200 ns, 0.25 parses become 300 ns, even for a step that was timed in another benchmark
    // against another floor.
    const auto line = [&](const std::string& what, double parses) {
        out << "| " << what << " | " << fixed(parses, 2) << " | " << duration(parses * floor)
            << " |\n";
    };
    out << "One parse of the small signal took " << duration(floor)
        << " beside this benchmark; the target allows 3 parses, " << duration(3 * floor)
        << ". Each thread's share is its median over the batches, so the shares need not add "
           "up to the whole exactly.\n\n";
    out << "| Where | Parses | Time at that floor |\n|---|---:|---:|\n";
    line("**Whole path, every thread**", total);
    line("Intake, on the service's thread: the record, the text's copy, the queue", intake);
    line("Ordering worker", ordering);
    line("— the signal's one parse and `onSelfDealRecvMsg` (filter, time)", process);
    line("— `localTimeMs` for the key's stamp", clock);
    line("— the key: split again, the sender's last number, the window", key);
    // What remains of the ordering worker after the three steps measured alone: 1.50 - 1.10 - 0.02
    // - 0.18 leaves 0.20 parses. The lines with a dash are parts of that worker's line and must
    // not be added to it again.
    line("— the rest: taking the intake, the key's members, the hand-over in batches",
         ordering - process - clock - key);
    line("Dispatch worker, up to the host's callback", dispatch);
    out << "\nThe dispatch worker went to sleep " << fixed(results.get(path, "dispatch_sleeps"), 3)
        << " times per signal.\n";
    return out.str();
}

// The figures that compare, of an earlier commit's library and of this
// one, both run with these benchmarks in one run of scripts/bench.sh.
std::string beforeAfterTable(const Results& before, const Counts& beforeCounts,
                             const std::string& beforeName, const Results& now,
                             const Counts& nowCounts) {
    std::ostringstream out;
    out << "| Figure | Before (" << beforeName << ") | Now |\n|---|---:|---:|\n";
    // Each side is divided by its own floor, so a change in the parser's cost between the two
    // commits does not show up as a change in the library.
    const auto parses = [](const Counts& counts, double instructions) {
        return fixed(instructions / countOf(counts, "floor"), 2);
    };
    const std::vector<CountedFigure> earlier = countedFigures(beforeCounts);
    const std::vector<CountedFigure> later = countedFigures(nowCounts);
    // Pairs the two lists by index, which holds because countedFigures returns the same figures in
    // the same order for any counts.
    for (size_t i = 0; i < later.size(); ++i)
        out << "| " << later[i].what << ", parses of instructions | "
            << parses(beforeCounts, earlier[i].instructions) << " | "
            << parses(nowCounts, later[i].instructions) << " |\n";
    // Names the benchmark and the counter for each row of the comparison. All the counters here
    // are ratios, because nanoseconds of two separate runs would not compare well. One that either
    // side lacks prints as "n/a" on that side.
    const struct {
        const char* name;
        const char* counter;
        const char* what;
    } timed[] = {
        {"receive_paced/5000_per_s", "ratio_to_parse",
         "5 000 signals a second, CPU of the library's threads"},
        {"receive_paced/5000_per_s", "process_ratio_to_parse",
         "5 000 signals a second, with the delivering thread"},
        {"receive_paced/50000_per_s", "ratio_to_parse",
         "50 000 signals a second, CPU of the library's threads"},
        {"receive_paced/50000_per_s", "process_ratio_to_parse",
         "50 000 signals a second, with the delivering thread"},
        {"receive_paced/5000_per_s", "cold_parse_ratio",
         "5 000 signals a second, a poll's parses after its sleep, against the floor"},
        {"receive/small", "ratio_to_parse", "receive/small, CPU"},
        {"receive/three_actions", "ratio_to_parse", "receive/three_actions, CPU"},
        {"send/mode1", "ratio_to_parse", "send/mode1"},
        {"send/mode0", "ratio_to_parse", "send/mode0"},
        {"codec/toJsonText/small", "ratio_to_parse", "codec/toJsonText/small"},
    };
    for (const auto& figure : timed)
        out << "| " << figure.what << ", in parses | "
            << times(before.get(figure.name, figure.counter)) << " | "
            << times(now.get(figure.name, figure.counter)) << " |\n";
    return out.str();
}

// Unlike the reading of the main results, a failure here is reported and the program carries on:
// the comparison is an extra and should not cost the whole page.
Json::Value readResults(const std::string& path) {
    Json::Value root;
    std::ifstream in(path);
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors))
        std::cerr << path << ": " << errors << "\n";
    return root;
}

// A file that cannot be opened and one that is empty both give an empty string; main treats the
// two alike as a missing template.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes behind the inserted value, so a value that contains its own placeholder is
// not expanded again and cannot loop forever. The placeholder must not be empty. Text inserted by
// one call is still seen by later calls for other placeholders.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
    // The optional arguments come in groups: 8 arguments, 9 with COUNTS, or 12 with the three for
    // the earlier commit as well. Exit codes are 2 for wrong usage and 1 for an input or output
    // that failed. A missed target does not change the code.
    if (argc != 9 && argc != 10 && argc != 13) {
        std::cerr << "usage: kiv-bench-report RESULTS.json TEMPLATE OUTPUT.md CPU_MODEL CORES OS "
                     "SOURCE COMMAND [COUNTS [BEFORE_RESULTS.json BEFORE_COUNTS BEFORE_NAME]]\n";
        return 2;
    }
    Json::Value root;
    std::ifstream in(argv[1]);
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors)) {
        std::cerr << argv[1] << ": " << errors << "\n";
        return 1;
    }
    const Results results(root);
    const std::vector<Row> rows = resultRows(results);
    std::vector<Verdict> all = verdicts(results);
    // Without COUNTS the map is empty, and the instruction targets and table report that nothing
    // was measured.
    const Counts counts = argc >= 10 ? readCounts(argv[9]) : Counts();
    // The order of these two calls after verdicts is the order of the targets on the console and
    // on the page.
    addMemoryVerdicts(results, all);
    addCountVerdicts(counts, all);

    // The console output comes before the template is read, so the figures are shown even when the
    // page cannot be made.
    printTable(rows);
    std::cout << "\nTargets:\n";
    for (const Verdict& verdict : all)
        std::cout << "  " << (verdict.known ? (verdict.met ? "met    " : "MISSED ") : "n/a    ")
                  << verdict.target << ": " << verdict.measured << "\n";

    std::string page = readFile(argv[2]);
    if (page.empty()) {
        std::cerr << argv[2] << ": no template\n";
        return 1;
    }
    // If the results have no date, jsoncpp gives null here and the placeholder is replaced by an
    // empty text.
    replaceAll(page, "@DATE@", root["context"]["date"].asString());
    replaceAll(page, "@MACHINE@", std::string(argv[4]) + ", " + argv[5] + " cores, " + argv[6]);
    replaceAll(page, "@SOURCE@", argv[7]);
    replaceAll(page, "@COMMAND@", argv[8]);
    replaceAll(page, "@RESULTS@", markdownTable(rows));
    replaceAll(page, "@TARGETS@", targetsTable(all));
    replaceAll(page, "@BREAKDOWN@", breakdown(results));
    replaceAll(page, "@INSTRUCTIONS@", countsTable(counts, countOf(counts, "repeats")));
    // The text for a run without an earlier commit; it keeps the placeholder itself from reaching
    // the page.
    std::string beforeAfter =
        "No earlier commit was run beside this one (`scripts/bench.sh --before REV` does).\n";
    if (argc == 13) {
        const Json::Value beforeRoot = readResults(argv[10]);
        beforeAfter = "The library and stand-in of " + std::string(argv[12]) +
                      ", built with these benchmarks and run in the same run, just before "
                      "this tree's; each figure against its own floor.\n\n" +
                      beforeAfterTable(Results(beforeRoot), readCounts(argv[11]), argv[12],
                                       results, counts);
        std::cout << "\nBefore and after:\n" << beforeAfter;
    }
    replaceAll(page, "@BEFORE_AFTER@", beforeAfter);
    // Opened only once the page is complete, because opening empties the file: the earlier exits
    // leave an existing report as it was.
    std::ofstream out(argv[3]);
    out << page;
    return out ? 0 : 1;
}
