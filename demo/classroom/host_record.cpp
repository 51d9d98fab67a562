/*
 * Turns the library's callbacks into a record that a run can copy out at any time. Events come in
 * through notify and are parsed and sorted by name in recordEvent, while out keeps selected log
 * lines; both end in the one process-wide host. One mutex guards the record, the clock, the room
 * code and the marker flag, so a reader on another thread sees whole entries. Attach belongs
 * before the events whose times matter, since without a clock they are stamped 0.
 */
#include "demo/classroom/host_record.h"

#include <json/json.h>

#include <memory>

#include "demo/bound_lines.h"

namespace classroom {
namespace {

// False also for valid JSON that is not an object: looking up a member by name in an array or a
// number makes jsoncpp throw.
bool parseObject(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr) &&
           value.isObject();
}

// The receipt id a result is about: the first action of its body.
std::string receiptIdOfBody(const std::string& bodyText) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value body;
    if (!reader->parse(bodyText.data(), bodyText.data() + bodyText.size(), &body, nullptr) ||
        !body.isArray() || body.empty() || !body[0].isObject())
        return "";
    const Json::Value& id = body[0]["kivReceiptId"];
    return id.isString() ? id.asString() : "";
}

}  // namespace

ClassroomHost& ClassroomHost::instance() {
    static ClassroomHost* host = new ClassroomHost();  // outlives the library's threads
    return *host;
}

void KIV_CALL ClassroomHost::notify(const char* name, const char* payload, int, int) {
    instance().recordEvent(name != nullptr ? name : "", payload != nullptr ? payload : "");
}

void KIV_CALL ClassroomHost::out(const char* method, intptr_t value, const void* value2, int,
                                 void*, int) {
    if (method == nullptr || value2 == nullptr || value != 1 ||
        std::string(method) != "common_log")
        return;
    const std::string line(static_cast<const char*>(value2));
    if (!isBoundLine(line)) return;
    ClassroomHost& host = instance();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.recorded.boundLines.push_back(line);
}

void ClassroomHost::attach(std::function<int64_t()> roomClock) {
    std::lock_guard<std::mutex> lock(mutex);
    clock = std::move(roomClock);
    markerSeen = false;
}

// Once this returns, no event is still inside the old clock, so what it captured may be destroyed.
void ClassroomHost::detach() {
    std::lock_guard<std::mutex> lock(mutex);
    clock = nullptr;
}

void ClassroomHost::recordEvent(const std::string& name, const std::string& payload) {
    Json::Value value;
    const bool isObject = parseObject(payload, value);
    std::lock_guard<std::mutex> lock(mutex);
    // The clock runs while the mutex is held, so it must not call back into this host, or it would
    // deadlock.
    const int64_t now = clock ? clock() : 0;
    // Counted whatever the payload holds, so the marker and unparsable payloads are included.
    ++recorded.eventCounts[name];
    if (name == "signal_onReceiveSignalCallback" && isObject &&
        value["suId"] == Json::Value(kMarkerSender)) {
        markerSeen = true;
    } else if (name == "signal_onReceiveSignalCallback" && isObject) {
        const Json::Value& sender = value["suId"];
        const Json::Value& seq = value["seq"];
        recorded.deliveries.push_back(
            {sender.isString() ? sender.asString() : "", seq.isInt() ? seq.asInt() : 0, now});
    } else if (name == "onReceiptResult" && isObject) {
        const Json::Value& body = value["body"];
        const Json::Value& code = value["code"];
        recorded.receiptResults.push_back({body.isString() ? receiptIdOfBody(body.asString()) : "",
                                           code.isInt() ? code.asInt() : 1, now});
    } else if (name == "signal_enterRoomCallback" && isObject) {
        // A missing or non-integer code becomes 1 rather than -1, so that roomEntered still
        // reports the arrival.
        enterRoomCode = value["code"].isInt() ? value["code"].asInt() : 1;
    }
}

HostRecord ClassroomHost::record() {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

bool ClassroomHost::markerReceived() {
    std::lock_guard<std::mutex> lock(mutex);
    return markerSeen;
}

bool ClassroomHost::roomEntered(int& code) {
    std::lock_guard<std::mutex> lock(mutex);
    code = enterRoomCode;
    return enterRoomCode >= 0;
}

}  // namespace classroom
