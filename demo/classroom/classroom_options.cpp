/*
 * Turns the command line of kiv-demo into a DemoOptions. parseOptions builds a CLI11 parser, and
 * three helpers register the room, mode and broker options on it, binding each to a field or to a
 * small lambda. Nothing is written until app.parse runs; then the fields of the given options
 * change and the others keep what the caller put there, normally the result of defaultOptions.
 * Times are typed in seconds or milliseconds as the help says, and seconds are turned into whole
 * milliseconds on the way in.
 */
#include "demo/classroom/classroom_options.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

namespace classroom {
namespace {

// strtod stops at the first character it cannot use, so the whole text counts as a number only if
// it stopped at the terminator: "8s" is refused. Empty text also stops there, hence the separate
// check for it.
bool readNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0';
}

// "START:LENGTH" in seconds.
bool readOutage(const std::string& text, standin::Outage& outage) {
    // The first colon divides the text, so "8:12:3" fails because "12:3" is not a number. A start
    // of 0 is accepted, a length of 0 is not.
    const std::string::size_type colon = text.find(':');
    double start = 0;
    double length = 0;
    if (colon == std::string::npos || !readNumber(text.substr(0, colon), start) ||
        !readNumber(text.substr(colon + 1), length) || start < 0 || length <= 0)
        return false;
    // Reached only once both parts are valid, so outage is untouched on failure. "8.5:12" gives
    // startMs 8500 and lengthMs 12000.
    outage.startMs = static_cast<int>(start * 1000);
    outage.lengthMs = static_cast<int>(length * 1000);
    return true;
}

}  // namespace

DemoOptions defaultOptions() {
    DemoOptions options;
    standin::RoomConfig& room = options.run.room;
    room.participants = 20;
    room.signalsPerSecond = 5.0;
    room.service.loss = 0.1;
    room.other.loss = 0.1;
    // From 8 s to 20 s, which leaves 10 s of the 30 s run after it. At 12000 ms it is also above
    // the 10000 ms from which the report expects an outage to end in an area query.
    room.outages = {{8000, 12000}};
    options.run.durationMs = 30000;
    return options;
}

namespace {

// Where the help's descriptions start; each line of them ends by column 80.
constexpr int kHelpColumn = 36;

// A share of the traffic: 0 to 1.
const CLI::Range kShare(0.0, 1.0);

// Runs set() with each value given, so that one option can set two fields.
template <typename T, typename Set>
CLI::Option* addSetter(CLI::App& app, const std::string& name, const char* typeName, Set set,
                       const std::string& help) {
    // CLI11 converts the text to T and runs the option's check before it calls set, so set never
    // sees a value that the check refused.
    return app.add_option_function<T>(name, set, help)->type_name(typeName);
}

template <typename T>
CLI::Option* addValue(CLI::App& app, const std::string& name, const char* typeName, T& value,
                      const std::string& help) {
    return app.add_option(name, value, help)->type_name(typeName);
}

// The lambdas run later, inside app.parse, when this function has returned. They hold references
// to the caller's options and outagesGiven, which must therefore outlive the parse. The defaults
// in the help are plain text: a change in defaultOptions needs the same change here.
void addRoomOptions(CLI::App& app, DemoOptions& options, bool& outagesGiven) {
    standin::RoomConfig& room = options.run.room;
    // The flag tells a typed 20 from the default 20, which the number alone cannot.
    addSetter<int>(app, "--participants", "N",
                   [&](int n) { room.participants = n; options.participantsGiven = true; },
                   "remote participants (20; 8 with --nats)")
        ->check(CLI::PositiveNumber);
    addSetter<double>(app, "--duration", "S",
                      [&](double s) { options.run.durationMs = static_cast<int>(s * 1000); },
                      "seconds of sending (30)")
        ->check(CLI::PositiveNumber);
    addValue(app, "--rate", "R", room.signalsPerSecond, "signals a second per participant (5)")
        ->check(CLI::PositiveNumber);
    addValue(app, "--local-rate", "R", options.run.localSendsPerSecond,
             "the host's receipt-requesting signals a\nsecond (1)")
        ->check(CLI::NonNegativeNumber);
    addValue(app, "--to-local", "X", room.toLocalShare,
             "share of custom signals to the local\nuser (0.5)")
        ->check(kShare);
    addValue(app, "--receipts", "X", room.receiptShare,
             "share of those that ask for a receipt\n(0.2)")
        ->check(kShare);
    // CLI11 runs the callbacks in the order the options were added, not the order typed. This one
    // must stay ahead of --service-loss and --other-loss, so that "--service-loss 0.3 --loss 0.1"
    // still ends with 0.3 on the service road and 0.1 on the other. The same holds for --dup
    // below.
    addSetter<double>(app, "--loss", "X", [&](double x) { room.service.loss = room.other.loss = x; },
                      "loss on both roads (0.1)")
        ->check(kShare);
    addValue(app, "--service-loss", "X", room.service.loss, "loss on the service road")
        ->check(kShare);
    addValue(app, "--other-loss", "X", room.other.loss, "loss on the other road")->check(kShare);
    addSetter<double>(
        app, "--dup", "X",
        [&](double x) { room.service.duplication = room.other.duplication = x; },
        "duplication on both roads (0)")
        ->check(kShare);
    addValue(app, "--service-dup", "X", room.service.duplication,
             "duplication on the service road")
        ->check(kShare);
    addValue(app, "--other-dup", "X", room.other.duplication, "duplication on the other road")
        ->check(kShare);
    addSetter<double>(
        app, "--reorder", "X",
        [&](double x) { room.service.delayShare = room.other.delayShare = x; },
        "share of copies delayed (0)")
        ->check(kShare);
    addSetter<int>(app, "--reorder-delay", "MS",
                   [&](int ms) { room.service.delayMs = room.other.delayMs = ms; },
                   "how long a delayed copy waits (0)")
        ->check(CLI::NonNegativeNumber);
    addSetter<std::vector<std::string>>(
        app, "--outage", "START:LEN",
        [&](const std::vector<std::string>& texts) {
            // The callback runs once with the values of every --outage together, so clearing here
            // drops the default outage and not an earlier one from the command line.
            room.outages.clear();
            outagesGiven = true;
            for (const std::string& text : texts) {
                standin::Outage outage;
                // ValidationError is a ParseError, so it passes out of app.parse into the catch in
                // parseOptions and ends as exit code 2.
                if (!readOutage(text, outage))
                    throw CLI::ValidationError("--outage", "START:LEN in seconds, not " + text);
                room.outages.push_back(outage);
            }
        },
        "a service-road outage, seconds (8:12);\nrepeatable");
    // Added after --outage, so it runs later and wins when both are given.
    app.add_flag_callback("--no-outage", [&] { room.outages.clear(); outagesGiven = true; },
                          "no outage");
    app.add_flag_callback("--no-other-road", [&] { room.otherRoadCarries = false; },
                          "the other road carries nothing");
    addValue(app, "--seed", "N", room.seed, "the room's seed (1)");
}

void addModeOptions(CLI::App& app, DemoOptions& options) {
    addValue(app, "--gap-wait", "MS", options.run.gapWaitMs,
             "the library's wait for the other road's\ncopy of a gap, 0 to 1000 (30)")
        ->check(CLI::Range(0, 1000));
    addValue(app, "--library", "FILE", options.run.libraryName,
             "the library to load (the one beside\nkiv-demo)");
    app.add_flag("--json", options.json, "the report as JSON");
    addValue(app, "--timings", "FILE", options.timingsFile,
             "each delivered signal's first copy on\neach road and its delivery, ms after\n"
             "its send, as CSV");
    app.add_flag("--lesson", options.lesson, "a short scripted lesson instead");
    app.add_flag("--sweep", options.sweep,
                 "delivery against loss rate, both roads\n(with the gap wait and without) and the\n"
                 "service road alone, with --rate,\n--reorder and --reorder-delay as given:\n"
                 "writes <prefix>.csv and <prefix>.svg");
    addValue(app, "--sweep-prefix", "PREFIX", options.sweepPrefix,
             "the sweep's files (delivery_sweep)");
    app.add_flag("--flood", options.flood,
                 "the memory bounds instead: 3 000 000\nsignals during an outage and 100 000\n"
                 "invented senders of 64 KiB copies");
}

void addBrokerOptions(CLI::App& app, DemoOptions& options) {
    // With expected(0, 1) the URL may be left out. natsUrl is then empty, just as when the option
    // is absent, so parseOptions has to count the option itself.
    addValue(app, "--nats", "[URL]", options.natsUrl,
             "a room of participant processes on a\nNATS JetStream broker (Linux); without\n"
             "URL a local nats-server on a free port\nwith a temporary store. Loss,\n"
             "duplication and reordering act at each\nparticipant's edge; outage k closes the\n"
             "broker connection of participant k+2")
        ->expected(0, 1);
    // 0 is a valid moment here, which is why the field's default is -1.
    addSetter<double>(app, "--restart-server", "AT",
                      [&](double s) { options.restartServerAtMs = static_cast<int>(s * 1000); },
                      "restart the local broker AT seconds in,\nits store kept")
        ->check(CLI::NonNegativeNumber);
    addSetter<double>(app, "--kill-server", "AT",
                      [&](double s) { options.killServerAtMs = static_cast<int>(s * 1000); },
                      "kill the local broker AT seconds in, for\nthe rest of the run")
        ->check(CLI::NonNegativeNumber);
    addValue(app, "--ledgers", "DIR", options.ledgerDir, "keep the participants' ledgers in DIR");
    addValue(app, "--report-ledgers", "DIR", options.reportLedgers,
             "only the report, from the ledgers in DIR\nof a room that ran elsewhere\n"
             "(scripts/netroom.sh)");
}

}  // namespace

int parseOptions(int argc, char** argv, DemoOptions& options) {
    CLI::App app(
        "A simulated classroom on the stand-in service; prints a live line and a report.\n"
        "Exit code 1 when the delivery guarantee was broken: a signal delivered twice,\n"
        "or one lost that a library held or the service stored (but one the service\n"
        "stored after the last number of its sender heard, which nothing revealed).",
        "kiv-demo");
    bool outagesGiven = false;
    addRoomOptions(app, options, outagesGiven);
    addModeOptions(app, options);
    addBrokerOptions(app, options);
    app.get_formatter()->column_width(kHelpColumn);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports -h as an exception too, with code 0. app.exit prints the help or the error
        // and returns the code; the library's various error codes become 2, which keeps 1 for a
        // broken delivery guarantee.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    // --nats alone (no URL) still asks for the broker room.
    if (app.count("--nats") > 0) options.nats = true;
    return -1;
}

}  // namespace classroom
