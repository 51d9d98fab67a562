/*
 * Builds the command line from three groups of options bound straight to the fields of the
 * caller's ParticipantOptions, so an option left out keeps the default its field already holds.
 * The help texts repeat those defaults by hand in brackets: change one in the struct and its text
 * here must follow. Checks run inside the parse, and a failed one travels as a CLI11 exception to
 * parseOptions, which turns it into an exit code.
 */
#include "demo/participant/participant_options.h"

#include <CLI/CLI.hpp>

namespace participant {
namespace {

// Where the help's descriptions start; each line of them ends by column 80.
constexpr int kHelpColumn = 30;

// Both ends are accepted: 0 turns a share off, 1 applies it to everything.
const CLI::Range kShare(0.0, 1.0);

// Splits at the first colon: "5000:2000" gives a start of 5000 and a length of 2000. A missing
// colon, a negative number, text that is no number and one too large for int all end at the single
// throw below, since the exceptions of stoi are swallowed on the way.
Outage readOutage(const std::string& text) {
    const size_t colon = text.find(':');
    try {
        if (colon != std::string::npos) {
            const int start = std::stoi(text.substr(0, colon));
            const int length = std::stoi(text.substr(colon + 1));
            if (start >= 0 && length >= 0) return Outage{start, length};
        }
    } catch (const std::exception&) {
    }
    throw CLI::ValidationError("--outage", "START:LENGTH in ms, not " + text);
}

template <typename T>
CLI::Option* addValue(CLI::App& app, const std::string& name, const char* typeName, T& value,
                      const std::string& help) {
    // CLI11 keeps a reference to value and writes it during the parse, so value must live until
    // then. The option is returned so that callers can chain required() or check().
    return app.add_option(name, value, help)->type_name(typeName);
}

void addRoomOptions(CLI::App& app, ParticipantOptions& o) {
    addValue(app, "--user", "ID", o.user, "this participant's user id")->required();
    addValue(app, "--ledger", "FILE", o.ledger, "where it writes what it sent and got")
        ->required();
    addValue(app, "--library", "FILE", o.library, "libkiv_signal.so")->required();
    addValue(app, "--service", "FILE", o.service, "the broker's nats/libsignal_sdk.so")
        ->required();
    addValue(app, "--servers", "URL[,URL]", o.servers,
             "the brokers (default: KIV_NATS_URL or\nthe local one)");
    addValue(app, "--room", "ID", o.room, "the room (room-42)");
    addValue(app, "--udp-bind", "ADDR", o.udpBind, "the other road's IPv4 address\n(127.0.0.1)");
    addValue(app, "--udp-port", "N", o.udpPort, "its port (0: a free one)")
        ->check(CLI::Range(0, 65535));
    app.add_flag("--teacher", o.teacher, "this participant is the teacher (sends\nclass control)");
    // The field starts out true and the flag can only clear it, hence a callback instead of a
    // bound bool.
    app.add_flag_callback("--no-other-road", [&o] { o.otherRoad = false; },
                          "send no other-road copies (the service\nroad alone)");
}

void addTrafficOptions(CLI::App& app, ParticipantOptions& o) {
    addValue(app, "--start-at", "MS", o.startAtMs, "wall-clock ms at which sending starts");
    addValue(app, "--duration-ms", "N", o.durationMs, "how long it sends (20000)")
        ->check(CLI::NonNegativeNumber);
    addValue(app, "--drain-ms", "N", o.drainMs, "how long it stays after sending (9000)")
        ->check(CLI::NonNegativeNumber);
    addValue(app, "--rate", "R", o.rate, "signals per second (5)")->check(CLI::NonNegativeNumber);
    addValue(app, "--receipt-share", "S", o.receiptShare,
             "of those, to one participant with a\nreceipt (0.2)")
        ->check(kShare);
    addValue(app, "--control-share", "S", o.controlShare, "class control, teacher only (0.02)")
        ->check(kShare);
    addValue(app, "--notification-share", "S", o.notificationShare,
             "also raise a hand through the service\n(0.02)")
        ->check(kShare);
}

void addFaultOptions(CLI::App& app, ParticipantOptions& o) {
    addValue(app, "--loss", "S", o.loss, "loss at this participant's edge of both\nroads (0)")
        ->check(kShare);
    addValue(app, "--duplication", "S", o.duplication, "duplication there (0)")->check(kShare);
    addValue(app, "--delay-share", "S", o.delayShare, "a share held back there (0)")
        ->check(kShare);
    addValue(app, "--delay-ms", "N", o.delayMs, "by N ms, at most 60000 (0)")
        ->check(CLI::Range(0, 60000));
    app.add_option_function<std::vector<std::string>>(
           "--outage",
           [&o](const std::vector<std::string>& texts) {
               // Appends, so "--outage 1000:500 --outage 9000:2000" leaves two entries in that
               // order. The error readOutage throws is a CLI::ParseError too and reaches the same
               // catch as the built-in checks.
               for (const std::string& text : texts) o.outages.push_back(readOutage(text));
           },
           "close the broker connection (ms after\nstart); repeatable")
        ->type_name("START:LENGTH");
    addValue(app, "--seed", "N", o.seed, "seed of every random draw (1)");
    app.add_flag("--library-log", o.libraryLog,
                 "every log line of the library to standard\nerror, with the wall-clock ms");
}

}  // namespace

int parseOptions(int argc, char** argv, ParticipantOptions& options) {
    CLI::App app("One participant of a room on the broker, as its own process.",
                 "kiv-participant");
    addRoomOptions(app, options);
    addTrafficOptions(app, options);
    addFaultOptions(app, options);
    app.get_formatter()->column_width(kHelpColumn);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help or the error and returns 0 for help alone; the various nonzero
        // codes of CLI11 are folded into 2. No result here is negative, which keeps -1 free to
        // mean "go on".
        return app.exit(e) == 0 ? 0 : 2;
    }
    return -1;
}

}  // namespace participant
