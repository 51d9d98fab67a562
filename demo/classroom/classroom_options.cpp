#include "classroom_options.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace classroom {
namespace {

bool readNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0';
}

bool readShare(const std::string& text, double& value) {
    return readNumber(text, value) && value >= 0.0 && value <= 1.0;
}

// "START:LENGTH" in seconds.
bool readOutage(const std::string& text, standin::Outage& outage) {
    const std::string::size_type colon = text.find(':');
    double start = 0;
    double length = 0;
    if (colon == std::string::npos || !readNumber(text.substr(0, colon), start) ||
        !readNumber(text.substr(colon + 1), length) || start < 0 || length <= 0)
        return false;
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
    room.outages = {{8000, 12000}};
    options.run.durationMs = 30000;
    return options;
}

bool parseOptions(const std::vector<std::string>& args, DemoOptions& options, std::string& error) {
    standin::RoomConfig& room = options.run.room;
    bool outagesGiven = false;
    using Setter = std::function<bool(const std::string&)>;
    const std::map<std::string, Setter> valued = {
        {"--participants", [&](const std::string& v) { double n; options.participantsGiven = true; return readNumber(v, n) && n >= 1 && (room.participants = static_cast<int>(n), true); }},
        {"--restart-server", [&](const std::string& v) { double s; return readNumber(v, s) && s >= 0 && (options.restartServerAtMs = static_cast<int>(s * 1000), true); }},
        {"--kill-server", [&](const std::string& v) { double s; return readNumber(v, s) && s >= 0 && (options.killServerAtMs = static_cast<int>(s * 1000), true); }},
        {"--ledgers", [&](const std::string& v) { options.ledgerDir = v; return !v.empty(); }},
        {"--report-ledgers", [&](const std::string& v) { options.reportLedgers = v; return !v.empty(); }},
        {"--duration", [&](const std::string& v) { double s; return readNumber(v, s) && s > 0 && (options.run.durationMs = static_cast<int>(s * 1000), true); }},
        {"--rate", [&](const std::string& v) { return readNumber(v, room.signalsPerSecond) && room.signalsPerSecond > 0; }},
        {"--local-rate", [&](const std::string& v) { return readNumber(v, options.run.localSendsPerSecond) && options.run.localSendsPerSecond >= 0; }},
        {"--to-local", [&](const std::string& v) { return readShare(v, room.toLocalShare); }},
        {"--receipts", [&](const std::string& v) { return readShare(v, room.receiptShare); }},
        {"--loss", [&](const std::string& v) { return readShare(v, room.service.loss) && readShare(v, room.other.loss); }},
        {"--service-loss", [&](const std::string& v) { return readShare(v, room.service.loss); }},
        {"--other-loss", [&](const std::string& v) { return readShare(v, room.other.loss); }},
        {"--dup", [&](const std::string& v) { return readShare(v, room.service.duplication) && readShare(v, room.other.duplication); }},
        {"--service-dup", [&](const std::string& v) { return readShare(v, room.service.duplication); }},
        {"--other-dup", [&](const std::string& v) { return readShare(v, room.other.duplication); }},
        {"--reorder", [&](const std::string& v) { return readShare(v, room.service.delayShare) && readShare(v, room.other.delayShare); }},
        {"--reorder-delay", [&](const std::string& v) { double ms; return readNumber(v, ms) && ms >= 0 && (room.service.delayMs = room.other.delayMs = static_cast<int>(ms), true); }},
        {"--outage", [&](const std::string& v) {
             standin::Outage outage;
             if (!readOutage(v, outage)) return false;
             if (!outagesGiven) room.outages.clear();
             outagesGiven = true;
             room.outages.push_back(outage);
             return true;
         }},
        {"--seed", [&](const std::string& v) { double n; return readNumber(v, n) && n >= 0 && (room.seed = static_cast<uint32_t>(n), true); }},
        {"--sweep-prefix", [&](const std::string& v) { options.sweepPrefix = v; return !v.empty(); }},
        {"--gap-wait", [&](const std::string& v) { double ms; return readNumber(v, ms) && ms >= 0 && ms <= 1000 && ms == static_cast<int>(ms) && (options.run.gapWaitMs = static_cast<int>(ms), true); }},
        {"--library", [&](const std::string& v) { options.run.libraryName = v; return !v.empty(); }},
    };
    const std::map<std::string, std::function<void()>> flags = {
        {"--json", [&] { options.json = true; }},
        {"--lesson", [&] { options.lesson = true; }},
        {"--sweep", [&] { options.sweep = true; }},
        {"--flood", [&] { options.flood = true; }},
        {"--no-outage", [&] { room.outages.clear(); outagesGiven = true; }},
        {"--no-other-road", [&] { room.otherRoadCarries = false; }},
        {"--help", [&] { options.help = true; }},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--nats") {
            // The broker's URL is optional.
            options.nats = true;
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) options.natsUrl = args[++i];
            continue;
        }
        const auto flag = flags.find(args[i]);
        if (flag != flags.end()) {
            flag->second();
            continue;
        }
        const auto setter = valued.find(args[i]);
        if (setter == valued.end()) {
            error = "unknown option " + args[i];
            return false;
        }
        if (i + 1 >= args.size() || !setter->second(args[i + 1])) {
            error = "bad value for " + args[i];
            return false;
        }
        ++i;
    }
    return true;
}

const char* usageText() {
    return "usage: kiv-demo [options]\n"
           "  A simulated classroom on the stand-in service; prints a live line and a report.\n"
           "  Exit code 1 when the delivery guarantee was broken.\n"
           "  --participants N     remote participants (20)\n"
           "  --duration S         seconds of sending (30)\n"
           "  --rate R             signals a second per participant (5)\n"
           "  --local-rate R       the host's receipt-requesting signals a second (1)\n"
           "  --to-local X         share of custom signals to the local user (0.5)\n"
           "  --receipts X         share of those that ask for a receipt (0.2)\n"
           "  --loss X             loss on both roads (0.1); --service-loss, --other-loss\n"
           "  --dup X              duplication on both roads (0); --service-dup, --other-dup\n"
           "  --reorder X          share of copies delayed (0); --reorder-delay MS (0)\n"
           "  --outage START:LEN   a service-road outage, seconds (8:12); repeatable\n"
           "  --no-outage          no outage\n"
           "  --no-other-road      the other road carries nothing\n"
           "  --seed N             the room's seed (1)\n"
           "  --gap-wait MS        the library's wait for the other road's copy of a gap,\n"
           "                       0 to 1000 (the library's default, 30)\n"
           "  --json               the report as JSON\n"
           "  --lesson             a short scripted lesson instead\n"
           "  --sweep              delivery against loss rate, both roads (with the gap wait and\n"
           "                       without) and service road alone, with --rate, --reorder\n"
           "                       and --reorder-delay as given:\n"
           "                       writes <prefix>.csv and <prefix>.svg (--sweep-prefix)\n"
           "  --nats [URL]         a room of participant processes (8 unless --participants) on a\n"
           "                       NATS JetStream broker, Linux only; without URL a local\n"
           "                       nats-server on a free port with a temporary store. Loss,\n"
           "                       duplication and reordering act at each participant's edge;\n"
           "                       outage k closes the broker connection of participant k+2\n"
           "  --restart-server AT  restart the local broker AT seconds in, its store kept\n"
           "  --kill-server AT     kill the local broker AT seconds in, for the rest of the run\n"
           "  --ledgers DIR        keep the participants' ledgers in DIR\n"
           "  --report-ledgers DIR only the report, from the ledgers in DIR of a room that\n"
           "                       ran elsewhere (scripts/netroom.sh)\n"
           "  --flood              the memory bounds instead: 3 000 000 signals during an outage\n"
           "                       and 100 000 invented senders of 64 KiB copies\n";
}

}  // namespace classroom
