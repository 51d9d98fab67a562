#include "participant_options.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

namespace participant {
namespace {

double share(const std::string& value) {
    const double number = std::stod(value);
    if (number < 0.0 || number > 1.0) throw std::invalid_argument("a share is between 0 and 1");
    return number;
}

int count(const std::string& value) {
    const int number = std::stoi(value);
    if (number < 0) throw std::invalid_argument("no negative numbers");
    return number;
}

Outage outage(const std::string& value) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("an outage is START:LENGTH in ms");
    return Outage{count(value.substr(0, colon)), count(value.substr(colon + 1))};
}

using Setter = std::function<void(ParticipantOptions&, const std::string&)>;

const std::map<std::string, Setter>& setters() {
    static const std::map<std::string, Setter> table = {
        {"--user", [](ParticipantOptions& o, const std::string& v) { o.user = v; }},
        {"--room", [](ParticipantOptions& o, const std::string& v) { o.room = v; }},
        {"--servers", [](ParticipantOptions& o, const std::string& v) { o.servers = v; }},
        {"--udp-bind", [](ParticipantOptions& o, const std::string& v) { o.udpBind = v; }},
        {"--udp-port", [](ParticipantOptions& o, const std::string& v) { o.udpPort = count(v); }},
        {"--start-at", [](ParticipantOptions& o, const std::string& v) { o.startAtMs = std::stoll(v); }},
        {"--duration-ms", [](ParticipantOptions& o, const std::string& v) { o.durationMs = count(v); }},
        {"--drain-ms", [](ParticipantOptions& o, const std::string& v) { o.drainMs = count(v); }},
        {"--rate", [](ParticipantOptions& o, const std::string& v) { o.rate = std::stod(v); }},
        {"--receipt-share", [](ParticipantOptions& o, const std::string& v) { o.receiptShare = share(v); }},
        {"--control-share", [](ParticipantOptions& o, const std::string& v) { o.controlShare = share(v); }},
        {"--notification-share",
         [](ParticipantOptions& o, const std::string& v) { o.notificationShare = share(v); }},
        {"--loss", [](ParticipantOptions& o, const std::string& v) { o.loss = share(v); }},
        {"--duplication", [](ParticipantOptions& o, const std::string& v) { o.duplication = share(v); }},
        {"--delay-share", [](ParticipantOptions& o, const std::string& v) { o.delayShare = share(v); }},
        {"--delay-ms", [](ParticipantOptions& o, const std::string& v) { o.delayMs = std::min(count(v), 60000); }},
        {"--outage", [](ParticipantOptions& o, const std::string& v) { o.outages.push_back(outage(v)); }},
        {"--seed", [](ParticipantOptions& o, const std::string& v) { o.seed = static_cast<unsigned>(std::stoul(v)); }},
        {"--ledger", [](ParticipantOptions& o, const std::string& v) { o.ledger = v; }},
        {"--library", [](ParticipantOptions& o, const std::string& v) { o.library = v; }},
        {"--service", [](ParticipantOptions& o, const std::string& v) { o.service = v; }},
    };
    return table;
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, ParticipantOptions& options,
                  std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help") {
            options.help = true;
            return true;
        }
        if (args[i] == "--teacher") {
            options.teacher = true;
            continue;
        }
        const auto setter = setters().find(args[i]);
        if (setter == setters().end()) {
            error = "unknown option " + args[i];
            return false;
        }
        if (i + 1 >= args.size()) {
            error = args[i] + " needs a value";
            return false;
        }
        try {
            setter->second(options, args[++i]);
        } catch (const std::exception&) {
            error = "bad value for " + args[i - 1] + ": " + args[i];
            return false;
        }
    }
    if (options.user.empty() || options.ledger.empty() || options.library.empty() ||
        options.service.empty()) {
        error = "--user, --ledger, --library and --service are needed";
        return false;
    }
    return true;
}

const char* usageText() {
    return "usage: kiv-participant --user ID --ledger FILE --library libkiv_signal.so\n"
           "         --service nats/libsignal_sdk.so [options]\n"
           "  --servers URL[,URL]      the brokers (default: KIV_NATS_URL or the local one)\n"
           "  --room ID                the room (default room-42)\n"
           "  --udp-bind ADDR          the other road's IPv4 address (default 127.0.0.1)\n"
           "  --udp-port N             its port (default 0: a free one)\n"
           "  --teacher                this participant is the teacher (sends class control)\n"
           "  --start-at MS            wall-clock ms at which sending starts\n"
           "  --duration-ms N          how long it sends (default 20000)\n"
           "  --drain-ms N             how long it stays after sending (default 9000)\n"
           "  --rate R                 signals per second (default 5)\n"
           "  --receipt-share S        of those, to one participant with a receipt (0.2)\n"
           "  --control-share S        class control, teacher only (0.02)\n"
           "  --notification-share S   also raise a hand through the service (0.02)\n"
           "  --loss S --duplication S faults at this participant's edge of both roads\n"
           "  --delay-share S --delay-ms N  a share held back by N ms there (at most 60000)\n"
           "  --outage START:LENGTH    close the broker connection (ms after start), repeatable\n"
           "  --seed N                 seed of every random draw\n";
}

}  // namespace participant
