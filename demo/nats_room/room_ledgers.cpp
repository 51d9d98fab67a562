/*
 * Turns the event lines of participants' ledgers into one classroom report. readLedger parses a
 * file into lines; roomReport takes the earliest first line as time zero, gathers the sends of
 * each ledger and builds one ReceiverView per participant, which matches those sends against the
 * arrivals and deliveries in that participant's own lines. The reports of the hosts are then added
 * up. LedgerTail works apart from this path and counts events in a ledger that is still growing.
 * Fields that are missing or of the wrong type read as empty text or zero through the shared
 * helpers.
 */
#include "demo/nats_room/room_ledgers.h"

#include <json/reader.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "standin/room/classroom_room.h"

namespace natsdemo {
namespace {

using standin::SignalKind;

// The stype of a receipt answer. Such a send may carry a receipt id without requesting a receipt,
// so the code that looks for requests and resends rules this type out.
constexpr int kReceiptStype = 5012;

// Accepts only an object, because the helpers below look fields up by name, which jsoncpp allows
// only on an object or null. Broken text gives false without any detail.
bool parse(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr) &&
           value.isObject();
}

// The const reference matters: looking up a missing key on a const value yields null, where a
// non-const one would insert the key.
std::string textOf(const Json::Value& value, const char* key) {
    return value[key].isString() ? value[key].asString() : std::string();
}

int intOf(const Json::Value& value, const char* key) {
    return value[key].isInt() ? value[key].asInt() : 0;
}

std::int64_t atOf(const Json::Value& line) {
    return line["at"].isInt64() ? line["at"].asInt64() : 0;
}

std::string keyOf(const std::string& sender, int seq) {
    return standin::ClassroomRoom::keyOf(sender, seq);
}

// Whatever is in none of the listed ranges is custom, such as 5005, or the 0 that stands for an
// absent stype.
SignalKind kindOf(int stype) {
    if (stype == kReceiptStype) return SignalKind::receipt;
    if ((stype >= 5001 && stype <= 5004) || stype == 5011) return SignalKind::classControl;
    if (stype == 5009 || stype == 5010) return SignalKind::remoteControl;
    return SignalKind::custom;
}

// One send of a participant, as its service saw it.
struct Send {
    std::string sender;
    int seq = 0;
    std::int64_t atMs = 0;
    std::vector<std::string> receivers;  // empty: the room
    int stype = 0;
    std::string receiptId;
    bool resend = false;  // a later send of a receipt id already sent
    bool accepted = false;  // by the service; a refused send is tracked by no receipt
    bool stored = false;    // the broker acknowledged storing it
};

// An empty list matches every user, the sender as well, so addSignals has to leave the sender out
// itself.
bool addressedTo(const Send& send, const std::string& user) {
    return send.receivers.empty() ||
           std::find(send.receivers.begin(), send.receivers.end(), user) != send.receivers.end();
}

// Builds the sends in ledger order, which the resend test relies on. It takes two passes, because
// the broker's acknowledgement is a line of its own, tied to the send by seq, and the set of
// stored numbers must be complete before a send is built.
std::vector<Send> sendsOf(const ParticipantLedger& ledger) {
    std::vector<Send> sends;
    std::set<std::string> requested;
    std::set<int> stored;
    for (const Json::Value& line : ledger.lines)
        if (textOf(line, "ev") == "stored" && line["code"].isInt() && line["code"].asInt() == 0)
            stored.insert(intOf(line, "seq"));
    for (const Json::Value& line : ledger.lines) {
        Json::Value signal;
        if (textOf(line, "ev") != "send" || !parse(textOf(line, "signal"), signal)) continue;
        Send send;
        send.sender = ledger.user;
        send.seq = intOf(line, "seq");
        send.atMs = atOf(line);
        // A line without the flag counts as refused, and a refused send is never marked as stored,
        // even if its number is in the set.
        send.accepted = line["accepted"].isBool() && line["accepted"].asBool();
        send.stored = send.accepted && stored.count(send.seq) != 0;
        for (const Json::Value& receiver : signal["ruIds"])
            if (receiver.isString()) send.receivers.push_back(receiver.asString());
        send.stype = intOf(signal, "stype");
        const Json::Value& actions = signal["actns"];
        if (actions.isArray() && !actions.empty() && actions[0].isObject())
            send.receiptId = textOf(actions[0], "kivReceiptId");
        // insert tells whether the id was new: of three requests with the ids a, b, a, the third
        // is the resend. The set belongs to one ledger, so equal ids of two senders do not meet.
        if (!send.receiptId.empty() && send.stype != kReceiptStype)
            send.resend = !requested.insert(send.receiptId).second;
        sends.push_back(send);
    }
    return sends;
}

// What one participant's host saw, against the room's sends.
class ReceiverView {
public:
    // The order of the steps matters. addSignals reads the arrivals, the entry time and the
    // delivered keys, addLocalSends reads the answers, and addHostRecord needs the aliases that
    // addSignals found.
    ReceiverView(const ParticipantLedger& self, const std::vector<std::vector<Send>>& sends,
                 const std::vector<ParticipantLedger>& everyone,
                 const std::vector<BrokerOutage>& brokerOutages, std::int64_t origin)
        : self(self), origin(origin) {
        indexArrivals();
        indexEntry();
        for (const std::vector<Send>& senderSends : sends) addSignals(senderSends);
        addLocalSends(sends);
        addQueriesAndOutages(brokerOutages);
        // A note is counted in the view of each participant but the one that wrote it: in a room
        // of eight, one note shows up in seven reports.
        for (const ParticipantLedger& other : everyone)
            if (other.user != self.user)
                for (const Json::Value& line : other.lines)
                    if (textOf(line, "ev") == "note") ++ledger.notificationsFired;
        addHostRecord();
    }

    classroom::ClassroomReport report() const { return classroom::buildReport(ledger, host); }

private:
    // Keeps every arrival of a signal, so copies stay visible as several times under one key. Of
    // the answers to a receipt id only the first in the ledger is kept, and only from the service
    // road.
    void indexArrivals() {
        for (const Json::Value& line : self.lines) {
            const std::string event = textOf(line, "ev");
            const std::string key = keyOf(textOf(line, "sender"), intOf(line, "seq"));
            if (event == "svc") {
                serviceArrivals[key].push_back(atOf(line) - origin);
                if (intOf(line, "stype") == kReceiptStype) {
                    const std::string id = textOf(line, "rid");
                    if (!id.empty() && answers.count(id) == 0) answers[id] = atOf(line) - origin;
                }
            } else if (event == "other") {
                otherArrivals[key].push_back(atOf(line) - origin);
            }
        }
    }

    // When the host started work after entering the room, and what it was
    // handed. A ledger without the line owes every signal.
    void indexEntry() {
        for (const Json::Value& line : self.lines) {
            const std::string event = textOf(line, "ev");
            if (event == "entered" && enteredAt == kNotEntered) enteredAt = atOf(line);
            if (event == "deliver") delivered.insert(keyOf(textOf(line, "sender"), intOf(line, "seq")));
        }
    }

    // A signal sent before the host started work is not owed: the library
    // drops what came before it starts. Should it arrive all the same, it
    // counts as every delivery does.
    bool owed(const Send& send, const std::string& key) const {
        // Both times are wall-clock here, not relative to origin. With entry at 5000, a signal
        // sent at 4990 is owed only if the host was handed it, while one sent at 5000 is owed in
        // any case.
        return enteredAt == kNotEntered || send.atMs >= enteredAt || delivered.count(key) != 0;
    }

    // Adds one sender's signals that concern this host. The receipt map is local to the call, so a
    // resend is matched only with an earlier send of the same sender that was also addressed to
    // this host.
    void addSignals(const std::vector<Send>& senderSends) {
        std::map<std::string, std::string> firstOfReceipt;
        for (const Send& send : senderSends) {
            if (send.sender == self.user || !addressedTo(send, self.user)) continue;
            const std::string key = keyOf(send.sender, send.seq);
            if (send.resend) {
                // The library hands a resend on under its own number only
                // when the first send never made it: it stands for that one.
                const auto first = firstOfReceipt.find(send.receiptId);
                if (first != firstOfReceipt.end()) aliases[key] = first->second;
            }
            // This and the alias above come before the owed check, so a first send that is not
            // owed can still be the one a later resend stands for.
            if (!send.receiptId.empty() && !send.resend) firstOfReceipt.emplace(send.receiptId, key);
            if (!owed(send, key)) continue;
            standin::SentSignal signal;
            signal.sender = send.sender;
            signal.seq = send.seq;
            // A resend is no signal of its own for the host, but its copies
            // take places in the other road's cache and its number reveals
            // gaps like any other: it is counted as a signal the library
            // consumes, as a receipt answer is.
            signal.kind = send.resend ? standin::SignalKind::receipt : kindOf(send.stype);
            signal.toLocalUser = !send.receivers.empty();
            signal.asksReceipt = !send.receiptId.empty() && send.stype != kReceiptStype && !send.resend;
            signal.receiptId = send.receiptId;
            signal.sentAtMs = send.atMs - origin;
            // A key without arrivals yields an empty list here, which says that no copy came by
            // that road.
            signal.serviceArrivals = serviceArrivals[key];
            signal.otherArrivals = otherArrivals[key];
            signal.storedByService = send.stored;
            ledger.signals.push_back(signal);
        }
    }

    // Collects this participant's own receipt requests, one entry per receipt id. Only accepted
    // sends to exactly one named receiver qualify, as the entry holds a single receiver and a
    // single first answer.
    void addLocalSends(const std::vector<std::vector<Send>>& sends) {
        std::map<std::string, std::size_t> byId;
        for (const std::vector<Send>& senderSends : sends) {
            for (const Send& send : senderSends) {
                if (send.sender != self.user || !send.accepted || send.receiptId.empty() ||
                    send.stype == kReceiptStype || send.receivers.size() != 1)
                    continue;
                // The size before the push is the index the new entry will get. Two sends of the
                // same id thus share one entry, with the time of the first and a count of 2.
                const auto known = byId.emplace(send.receiptId, ledger.localSends.size());
                if (known.second) {
                    standin::LocalSend local;
                    local.receiptId = send.receiptId;
                    local.receiver = send.receivers[0];
                    local.firstSentAtMs = send.atMs - origin;
                    const auto answer = answers.find(send.receiptId);
                    // -1 marks a request that no answer reached on the service road; real times
                    // are relative to origin.
                    local.firstAnswerArrivalMs = answer == answers.end() ? -1 : answer->second;
                    ledger.localSends.push_back(local);
                }
                ++ledger.localSends[known.first->second].sends;
            }
        }
    }

    // Walks the lines in order, since later pages belong to the query before them and the end of
    // an outage to the start before it.
    void addQueriesAndOutages(const std::vector<BrokerOutage>& brokerOutages) {
        std::int64_t downSinceMs = -1;
        for (const Json::Value& line : self.lines) {
            const std::string event = textOf(line, "ev");
            if (event == "area") {
                // A first page, or one without a number, opens a new query; later pages add their
                // keys to the last one. The empty check keeps back() valid when a ledger begins
                // with a later page.
                if (intOf(line, "pageNum") <= 1 || ledger.areaQueries.empty()) {
                    standin::AreaQuery query;
                    query.atMs = atOf(line) - origin;
                    query.startTime = line["startTime"].isInt64() ? line["startTime"].asInt64() : 0;
                    ledger.areaQueries.push_back(query);
                }
                for (const Json::Value& key : line["keys"])
                    if (key.isString()) ledger.areaQueries.back().keys.push_back(key.asString());
            } else if (event == "outage") {
                ledger.outages.push_back(
                    standin::Outage{static_cast<int>(atOf(line) - origin), intOf(line, "lengthMs")});
            } else if (event == "network") {
                // What the host told the library: on test hosts the outages
                // are the network's own, and no participant plans them.
                if (intOf(line, "live") == 0) {
                    // The outage is recorded only once the connection returns: down at 3000 and
                    // live again at 4500 gives an outage at 3000 of length 1500.
                    downSinceMs = atOf(line) - origin;
                } else if (downSinceMs >= 0) {
                    ledger.outages.push_back(standin::Outage{
                        static_cast<int>(downSinceMs),
                        static_cast<int>(atOf(line) - origin - downSinceMs)});
                    // Clearing the mark keeps a second live line in a row from adding another
                    // outage.
                    downSinceMs = -1;
                }
            } else if (event == "end") {
                ledger.endedAtMs = atOf(line) - origin;
            }
        }
        // The broker's absences are wall-clock and hit everyone, so each view adds them to its own
        // list, shifted to origin.
        for (const BrokerOutage& outage : brokerOutages)
            ledger.outages.push_back(standin::Outage{static_cast<int>(outage.startMs - origin),
                                                     static_cast<int>(outage.lengthMs)});
    }

    void addHostRecord() {
        for (const Json::Value& line : self.lines) {
            const std::string event = textOf(line, "ev");
            if (event == "deliver") {
                std::string sender = textOf(line, "sender");
                int seq = intOf(line, "seq");
                const auto alias = aliases.find(keyOf(sender, seq));
                if (alias != aliases.end()) {
                    // Splits the key at its last underscore, because a sender's name may contain
                    // some itself: t_1_7 gives sender t_1 and seq 7. This depends on the key
                    // format of ClassroomRoom::keyOf, which must end in an underscore and the
                    // number.
                    const size_t cut = alias->second.rfind('_');
                    sender = alias->second.substr(0, cut);
                    seq = std::stoi(alias->second.substr(cut + 1));
                }
                host.deliveries.push_back(classroom::Delivery{sender, seq, atOf(line) - origin});
                ++host.eventCounts["signal_onReceiveSignalCallback"];
            } else if (event == "receipt") {
                host.receiptResults.push_back(classroom::ReceiptResult{
                    textOf(line, "id"), intOf(line, "code"), atOf(line) - origin});
                ++host.eventCounts["onReceiptResult"];
            } else if (event == "event") {
                ++host.eventCounts[textOf(line, "name")];
            } else if (event == "bound") {
                host.boundLines.push_back(self.user + ": " + textOf(line, "line"));
            }
        }
    }

    static constexpr std::int64_t kNotEntered = std::numeric_limits<std::int64_t>::min();
    // Held by reference, so the ledger must outlive the view.
    const ParticipantLedger& self;
    const std::int64_t origin;
    std::int64_t enteredAt = kNotEntered;  // wall-clock ms
    std::set<std::string> delivered;       // keys the host was handed
    std::map<std::string, std::vector<std::int64_t>> serviceArrivals;
    std::map<std::string, std::vector<std::int64_t>> otherArrivals;
    std::map<std::string, std::int64_t> answers;     // receipt id -> first answer on the service road
    std::map<std::string, std::string> aliases;      // resend key -> the key it stands for
    // What the room did towards this host, against which buildReport sets the host's own record
    // below.
    standin::RoomLedger ledger;
    classroom::HostRecord host;
};

}  // namespace

// Lines are appended, so the caller should pass a fresh ledger. A line that does not parse is
// skipped wherever it stands, and the user comes from the start line, without which the ledger
// cannot be assigned to anyone.
bool readLedger(const std::string& path, ParticipantLedger& ledger, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string text;
    while (std::getline(in, text)) {
        Json::Value line;
        if (!parse(text, line)) continue;
        if (textOf(line, "ev") == "start") ledger.user = textOf(line, "user");
        ledger.lines.push_back(line);
    }
    if (ledger.user.empty()) {
        error = path + " names no participant";
        return false;
    }
    return true;
}

classroom::ClassroomReport roomReport(const std::vector<ParticipantLedger>& ledgers,
                                      const std::vector<BrokerOutage>& brokerOutages) {
    // The earliest first line is the common zero of all views: ledgers that begin at 1000 and 1040
    // give 1000, and a send at 1040 is then at 40. Using one origin keeps times from different
    // ledgers comparable.
    std::int64_t origin = std::numeric_limits<std::int64_t>::max();
    for (const ParticipantLedger& ledger : ledgers)
        if (!ledger.lines.empty()) origin = std::min(origin, atOf(ledger.lines.front()));
    // All sends are gathered before the first view is built, as each view looks through those of
    // every participant, its own included.
    std::vector<std::vector<Send>> sends;
    for (const ParticipantLedger& ledger : ledgers) sends.push_back(sendsOf(ledger));
    classroom::ClassroomReport total;
    for (const ParticipantLedger& ledger : ledgers) {
        classroom::addReport(total,
                             ReceiverView(ledger, sends, ledgers, brokerOutages, origin).report());
        // A participant without an end line still adds its report to the total; the incident only
        // names it.
        const bool ended = std::any_of(ledger.lines.begin(), ledger.lines.end(),
                                       [](const Json::Value& line) { return textOf(line, "ev") == "end"; });
        if (!ended) total.incidents.push_back("participant " + ledger.user + " ended without its end line");
    }
    return total;
}

// A file that cannot be opened yet changes nothing, and the next call tries again from the same
// offset. Binary mode keeps the offset a plain count of bytes. The counters are added to, so
// several tails can share one progress.
void LedgerTail::readNew(RoomProgress& progress) {
    std::ifstream in(path_, std::ios::binary);
    if (!in || !in.seekg(offset_)) return;
    std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += static_cast<std::int64_t>(added.size());
    // Joins the new bytes to the unfinished line: if one read ends in the middle of a send line
    // and the next brings the rest with its newline, it is counted once, on the second read.
    partial_ += added;
    size_t begin = 0;
    for (size_t end; (end = partial_.find('\n', begin)) != std::string::npos; begin = end + 1) {
        Json::Value line;
        if (!parse(partial_.substr(begin, end - begin), line)) continue;
        const std::string event = textOf(line, "ev");
        progress.sent += event == "send";
        progress.delivered += event == "deliver";
        progress.receipts += event == "receipt";
    }
    // begin is just past the last newline, so only the unfinished rest stays; without any newline
    // it is 0 and nothing is erased.
    partial_.erase(0, begin);
}

}  // namespace natsdemo
