// kiv-participant: one participant of a room on the broker, as a host
// process. It loads the broker's service and the library, joins the room,
// sends custom signals at a rate (some asking for a receipt, some class
// control from the teacher), carries the other road to the other
// participants over UDP, passes the service's connection changes on to the
// library, and writes a ledger of everything it sent, received and was told.
#include <dlfcn.h>

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "demo/bound_lines.h"
#include "demo/host_library.h"
#include "demo/participant/datagram_seal.h"
#include "demo/participant/ledger.h"
#include "demo/participant/other_road.h"
#include "demo/participant/participant_options.h"
#include "demo/participant/peer_book.h"
#include "standin/json_text.h"
#include "standin/nats/nats_room_control.h"

namespace participant {
namespace {

constexpr int kEnterTimeoutMs = 15000;
constexpr auto kPeersFresh = std::chrono::milliseconds(500);
constexpr int kCustomStype = 1001;
constexpr int kClassControl[] = {5001, 5002, 5003, 5004};

// Every text the participant reads may hold what a peer sent: read by the
// reader that cannot throw, and walked by member access that cannot either.
bool parseJson(const char* text, Json::Value& value) {
    return text && standin::readJson(text, std::strlen(text), value);
}

std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

using standin::memberOf;
using standin::textOf;

int intOf(const Json::Value& value, const char* key, int otherwise = 0) {
    const Json::Value& member = memberOf(value, key);
    return member.isInt() ? member.asInt() : otherwise;
}

// The signal's "t", which tells the copies of one signal apart: the
// service's is its stored time, the other road's the sender's estimate.
Json::Int64 timeOf(const Json::Value& signal) {
    const Json::Value& member = memberOf(signal, "t");
    return member.isInt64() ? member.asInt64() : 0;
}

std::string receiptIdOf(const Json::Value& actions) {
    return actions.isArray() && !actions.empty() ? textOf(actions[0], "kivReceiptId") : "";
}

// The functions of the broker's service that the host uses besides the library.
struct ServiceControl {
    decltype(&natsroom_setIdentity) setIdentity = nullptr;
    decltype(&natsroom_setConnectionRoutine) setConnectionRoutine = nullptr;
    decltype(&natsroom_setObserver) setObserver = nullptr;
    decltype(&natsroom_peersText) peersText = nullptr;
    decltype(&natsroom_dropConnection) dropConnection = nullptr;
    decltype(&natsroom_setFaults) setFaults = nullptr;
};


class Participant {
public:
    static Participant& instance() {
        static Participant* const participant = new Participant();  // outlives every thread
        return *participant;
    }

    int run(const ParticipantOptions& options);

private:
    bool load(std::string& error);
    bool enterRoom(std::string& error);
    void sendFor(std::chrono::steady_clock::time_point start);
    void sendOne(std::mt19937& draws, int number);
    std::vector<std::pair<std::string, sockaddr_in>> peers();
    std::vector<sockaddr_in> addressesOf(const std::vector<std::string>& receivers);

    static void KIV_CALL notify(const char* name, const char* payload, int, int);
    static void KIV_CALL out(const char* method, intptr_t value, const void*, int, void*, int);
    static void SIGNAL_CALL observe(const char* event, const char* text, const char* request, void*);
    static void SIGNAL_CALL connection(int live, void*);

    void onEvent(const std::string& name, const Json::Value& payload);
    void onSendObserved(const Json::Value& report);
    void onOtherRoad(const TakenSignal& signal);

    ParticipantOptions options_;  // set by run before any thread starts
    kivhost::HostLibrary library_;
    ServiceControl service_;
    Ledger ledger_;
    OtherRoad otherRoad_;

    std::mutex mutex_;
    std::condition_variable entered_;  // waits on mutex_
    int enterCode_ = -1;               // guarded by mutex_; -1 until it arrives
    PeerBook peerBook_;                                   // locks itself
    std::chrono::steady_clock::time_point peersReadAt_{};  // guarded by mutex_
};

int Participant::run(const ParticipantOptions& options) {
    options_ = options;
    std::string error;
    if (!ledger_.open(options.ledger)) {
        std::fprintf(stderr, "kiv-participant: cannot write %s\n", options.ledger.c_str());
        return 2;
    }
    // The other road's key comes from the environment, never the command line.
    std::optional<RoomKey> key;
    if (options.otherRoad) key = RoomKey::fromEnvironment(error);
    if ((options.otherRoad && !key) || !load(error) ||
        !otherRoad_.open(options.udpBind, options.udpPort, error) || !enterRoom(error)) {
        std::fprintf(stderr, "kiv-participant %s: %s\n", options.user.c_str(), error.c_str());
        return 2;
    }
    if (key) {
        otherRoad_.start(std::move(*key), peerBook_,
                         [this](const TakenSignal& signal) { onOtherRoad(signal); },
                         EdgeFaults{options.loss, options.duplication, options.delayShare,
                                    options.delayMs, options.seed * 2 + 1});
    }
    using namespace std::chrono;
    const int64_t wait = options.startAtMs - wallMs();
    if (wait > 0) std::this_thread::sleep_for(milliseconds(std::min<int64_t>(wait, 60000)));
    sendFor(steady_clock::now());
    std::this_thread::sleep_for(milliseconds(options.drainMs));
    const kivhost::KivExports& kiv = library_.exports();
    kiv.stopWork();
    kiv.exitSignalRoom();
    otherRoad_.stop();
    ledger_.write("end", Json::Value(Json::objectValue));
    return 0;
}

bool Participant::load(std::string& error) {
    // The service first, globally: the library's own dependency on
    // libsignal_sdk.so is then met by this one, not by the in-process one.
    void* service = dlopen(options_.service.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!service) {
        error = std::string("cannot load the service: ") + dlerror();
        return false;
    }
    const auto find = [service](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(service, name));
        return function != nullptr;
    };
    if (!find(service_.setIdentity, "natsroom_setIdentity") ||
        !find(service_.setConnectionRoutine, "natsroom_setConnectionRoutine") ||
        !find(service_.setObserver, "natsroom_setObserver") ||
        !find(service_.peersText, "natsroom_peersText") ||
        !find(service_.dropConnection, "natsroom_dropConnection") ||
        !find(service_.setFaults, "natsroom_setFaults")) {
        error = "the service is not the broker's: " + options_.service;
        return false;
    }
    if (!library_.load(options_.library)) {
        error = library_.error();
        return false;
    }
    return true;
}

bool Participant::enterRoom(std::string& error) {
    // Every user of the machine can read a command line: a login goes in
    // the environment or a file (KIV_NATS_USER, KIV_NATS_PASSWORD_FILE, ...).
    if (options_.servers.find('@') != std::string::npos) {
        error = "--servers carries a login; give it in KIV_NATS_USER and KIV_NATS_PASSWORD_FILE";
        return false;
    }
    if (!options_.servers.empty()) setenv("KIV_NATS_URL", options_.servers.c_str(), 1);
    Json::Value extra(Json::objectValue);
    extra["udp"] = otherRoad_.boundAddress();
    const char* role = options_.teacher ? "teacher" : "student";
    service_.setIdentity(options_.user.c_str(), role, compact(extra).c_str());
    service_.setObserver(&Participant::observe, nullptr);
    service_.setConnectionRoutine(&Participant::connection, nullptr);
    service_.setFaults(options_.loss, options_.duplication, options_.delayShare, options_.delayMs,
                       options_.seed);

    Json::Value start(Json::objectValue);
    start["user"] = options_.user;
    start["role"] = role;
    start["udp"] = otherRoad_.boundAddress();
    ledger_.write("start", start);

    const kivhost::KivExports& kiv = library_.exports();
    kiv.registerNotifyCallback(&Participant::notify);
    kiv.registerOutMethod(&Participant::out);
    kiv.setConfig("classroom-app", "session-token", "desktop", options_.user.c_str(), "",
                  options_.room.c_str());
    kiv.setVersion("1.0.0");
    kiv.setUseReceipt(1);
    if (kiv.enterSignalRoom() != 0) {
        error = "the service refused room entry";
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!entered_.wait_for(lock, std::chrono::milliseconds(kEnterTimeoutMs),
                           [this] { return enterCode_ >= 0; }) ||
        enterCode_ != 0) {
        error = "room entry failed with code " + std::to_string(enterCode_);
        return false;
    }
    lock.unlock();
    kiv.startWork(0);
    // From here on the room's signals are owed to this host: what came
    // before, the library drops as it starts (a host that wants it asks
    // for the history at the start instead).
    ledger_.write("entered", Json::Value(Json::objectValue));
    return true;
}

void Participant::sendFor(std::chrono::steady_clock::time_point start) {
    using namespace std::chrono;
    std::mt19937 draws(options_.seed);
    std::vector<Outage> outages = options_.outages;
    const auto end = start + milliseconds(options_.durationMs);
    const auto interval = options_.rate > 0 ? microseconds(static_cast<int64_t>(1e6 / options_.rate))
                                            : microseconds(0);
    auto next = start;
    for (int number = 1; interval.count() > 0 && steady_clock::now() < end; ++number) {
        for (auto it = outages.begin(); it != outages.end();) {
            if (steady_clock::now() < start + milliseconds(it->startMs)) {
                ++it;
                continue;
            }
            Json::Value outage(Json::objectValue);
            outage["lengthMs"] = it->lengthMs;
            ledger_.write("outage", outage);
            service_.dropConnection(it->lengthMs);
            it = outages.erase(it);
        }
        sendOne(draws, number);
        next += interval;
        std::this_thread::sleep_until(std::min(next, end));
    }
}

void Participant::sendOne(std::mt19937& draws, int number) {
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    const kivhost::KivExports& kiv = library_.exports();
    Json::Value base(Json::objectValue);
    base["receiverUserIds"] = Json::Value(Json::arrayValue);
    base["stype"] = kCustomStype;
    const double control = options_.teacher ? options_.controlShare : 0.0;
    const double kind = draw(draws);
    const auto present = peers();
    if (kind < control) {
        base["stype"] = kClassControl[draws() % 4];
    } else if (kind < control + options_.receiptShare && !present.empty()) {
        base["receiverUserIds"].append(present[draws() % present.size()].first);
    }
    Json::Value action(Json::objectValue);
    action["text"] = options_.user + " #" + std::to_string(number);
    Json::Value body(Json::arrayValue);
    body.append(action);
    kiv.sendCustomSignal(compact(base).c_str(), compact(body).c_str(), "", "", 1);
    if (draw(draws) < options_.notificationShare) {
        kiv.handReqNotify(1, 0, "{}");
        ledger_.write("note", Json::Value(Json::objectValue));
    }
}

std::vector<std::pair<std::string, sockaddr_in>> Participant::peers() {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (now - peersReadAt_ < kPeersFresh) return peerBook_.all();
        peersReadAt_ = now;
    }
    std::vector<char> buffer(static_cast<size_t>(service_.peersText(nullptr, 0)) + 1024);
    service_.peersText(buffer.data(), static_cast<int>(buffer.size()));
    Json::Value list;
    if (parseJson(buffer.data(), list) && list.isArray()) {
        for (const Json::Value& peer : list) {
            Json::Value extra;
            if (!parseJson(textOf(peer, "extra").c_str(), extra)) continue;
            if (const auto address = parseAddress(textOf(extra, "udp")))
                peerBook_.announced(textOf(peer, "user"), *address);
        }
    }
    return peerBook_.all();
}

std::vector<sockaddr_in> Participant::addressesOf(const std::vector<std::string>& receivers) {
    std::vector<sockaddr_in> to;
    for (const auto& peer : peers()) {
        bool wanted = receivers.empty();
        for (const std::string& receiver : receivers) wanted = wanted || receiver == peer.first;
        if (wanted) to.push_back(peer.second);
    }
    return to;
}

void KIV_CALL Participant::notify(const char* name, const char* payload, int, int) {
    Json::Value value;
    if (!parseJson(payload, value)) value = Json::Value();
    instance().onEvent(name ? name : "", value);
}

void Participant::onEvent(const std::string& name, const Json::Value& payload) {
    Json::Value entry(Json::objectValue);
    if (name == "signal_onReceiveSignalCallback") {
        entry["sender"] = textOf(payload, "suId");
        entry["seq"] = intOf(payload, "seq");
        entry["t"] = timeOf(payload);
        ledger_.write("deliver", entry);
    } else if (name == "onReceiptResult") {
        Json::Value body;
        parseJson(textOf(payload, "body").c_str(), body);
        entry["id"] = receiptIdOf(body);
        entry["code"] = intOf(payload, "code", 1);
        ledger_.write("receipt", entry);
    } else if (name == "signal_enterRoomCallback") {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            enterCode_ = intOf(payload, "code", 1);
        }
        entered_.notify_all();
    } else {
        entry["name"] = name;
        ledger_.write("event", entry);
    }
}

// The library's other-road copy, turned into the flat signal receivers
// read. It leaves once the service has given the send its number.
void KIV_CALL Participant::out(const char* method, intptr_t value, const void* value2, int, void*,
                               int) {
    if (method && value2 && std::string(method) == "common_log") {
        const std::string line(static_cast<const char*>(value2));
        // Every line on request, for a diagnosis from the room's logs.
        if (instance().options_.libraryLog)
            std::fprintf(stderr, "%lld %s\n", static_cast<long long>(wallMs()), line.c_str());
        if (value != 1 || !isBoundLine(line)) return;  // bound lines are level 1
        Json::Value entry(Json::objectValue);
        entry["line"] = line;
        instance().ledger_.write("bound", entry);
        return;
    }
    if (!method || std::string(method) != "av_sendcustomMsg") return;
    Json::Value envelope;
    if (!parseJson(reinterpret_cast<const char*>(value), envelope) || !envelope.isObject()) return;
    const Json::Value& base = memberOf(envelope, "base");
    Json::Value signal = base.isObject() ? base : Json::Value(Json::objectValue);
    // The library hands the copy over once the service took the send, with
    // the number the service gave it.
    Participant& self = instance();
    if (!self.options_.otherRoad) return;
    std::vector<std::string> receiverIds;  // empty: every peer
    const Json::Value receivers = signal["receiverUserIds"];
    signal.removeMember("receiverUserIds");
    if (receivers.isArray())
        for (const Json::Value& receiver : receivers)
            if (receiver.isString()) receiverIds.push_back(receiver.asString());
    signal["suId"] = self.options_.user;
    signal["ruIds"] = receivers.isArray() ? receivers : Json::Value(Json::arrayValue);
    signal["actns"] = memberOf(memberOf(envelope, "body"), "actions");
    // The service's time as well as this host can tell it: ours plus the
    // service's offset from us.
    signal["t"] = static_cast<Json::Int64>(wallMs() + self.library_.exports().getSignalTimeOffset());
    self.otherRoad_.send(compact(signal), self.addressesOf(receiverIds));
}

void SIGNAL_CALL Participant::observe(const char* event, const char* text, const char* request,
                                      void*) {
    Participant& self = instance();
    const std::string name = event ? event : "";
    Json::Value value;
    if (!parseJson(text, value)) return;
    Json::Value entry(Json::objectValue);
    if (name == "send") {
        self.onSendObserved(value);
    } else if (name == "stored") {
        self.ledger_.write("stored", value);
    } else if (name == "received") {
        entry["sender"] = textOf(value, "suId");
        entry["seq"] = intOf(value, "seq");
        entry["stype"] = intOf(value, "stype");
        entry["t"] = timeOf(value);
        entry["rid"] = receiptIdOf(memberOf(value, "actns"));
        self.ledger_.write("svc", entry);
    } else if (name == "areaReply") {
        Json::Value asked;
        parseJson(request, asked);
        entry["pageNum"] = memberOf(asked, "pageNum");
        entry["startTime"] = memberOf(asked, "startTime");
        Json::Value& keys = entry["keys"] = Json::Value(Json::arrayValue);
        const Json::Value& list = memberOf(memberOf(value, "data"), "list");
        for (const Json::Value& item : list.isArray() ? list : Json::Value(Json::arrayValue)) {
            Json::Value signal;
            if (item.isString() && parseJson(item.asCString(), signal) && signal.isObject())
                keys.append(textOf(signal, "suId") + "_" + std::to_string(intOf(signal, "seq")));
        }
        self.ledger_.write("area", entry);
    }
}

// The service's report of a send, within the library's call: the library
// hands the other road its copy of an accepted send after it.
void Participant::onSendObserved(const Json::Value& report) {
    Json::Value entry = report;
    entry["other"] = options_.otherRoad && report["accepted"].isBool() && report["accepted"].asBool();
    ledger_.write("send", entry);
}

void Participant::onOtherRoad(const TakenSignal& signal) {
    Json::Value entry(Json::objectValue);
    entry["sender"] = signal.sender;
    entry["seq"] = signal.seq;
    entry["t"] = static_cast<Json::Int64>(signal.time);
    ledger_.write("other", entry);
    library_.exports().recvOtherRoadMsg(signal.text.c_str());
}

void SIGNAL_CALL Participant::connection(int live, void*) {
    Participant& self = instance();
    Json::Value entry(Json::objectValue);
    entry["live"] = live;
    self.ledger_.write("network", entry);
    self.otherRoad_.serviceRoadLive(live != 0);
    self.library_.exports().setNetWorkLive(live);
}

}  // namespace
}  // namespace participant

int main(int argc, char** argv) {
    participant::ParticipantOptions options;
    const int exitCode = participant::parseOptions(argc, argv, options);
    if (exitCode >= 0) return exitCode;
    return participant::Participant::instance().run(options);
}
