/*
 * Reads the JSON texts the observer passes on, and holds no state of its own. receiptRequestOf()
 * and areaPageOf() parse their outer texts first and test each value's type before reading it, so
 * input of another shape ends in nullopt, not in a wrong conversion. The signals a page lists go
 * through keyOfEntry(), which can reject one entry without losing the page.
 */
#include "standin/room/observed_texts.h"

#include <json/value.h>

#include "standin/room/participant.h"
#include "standin/room/room_json.h"
#include "standin/room/signal_texts.h"

namespace standin {
namespace room {

namespace {

// A member that holds JSON as a text (the send's body and base).
bool parseMember(const Json::Value& object, const char* name, Json::Value& value) {
    const Json::Value& member = object[name];
    return member.isString() && parseJson(member.asString(), value);
}

// A base with no stype, or with one that is not an integer, does not count as a receipt.
bool isReceiptAnswer(const Json::Value& base) {
    const Json::Value& stype = base["stype"];
    return stype.isInt() && stype.asInt() == kReceiptStype;
}

// Each entry is a string that holds JSON again, hence the second parse before its fields can be
// read.
std::optional<std::string> keyOfEntry(const Json::Value& entry) {
    Json::Value signal;
    if (!entry.isString() || !parseJson(entry.asString(), signal) || !signal.isObject()) {
        return std::nullopt;
    }
    const Json::Value& sender = signal["suId"];
    const Json::Value& seq = signal["seq"];
    if (!sender.isString() || !seq.isInt()) {
        return std::nullopt;
    }
    return signalKey(sender.asString(), seq.asInt());
}

}  // namespace

std::optional<ReceiptRequest> receiptRequestOf(const std::string& sendEvent) {
    Json::Value send;
    Json::Value body;
    Json::Value base;
    // The order matters: each test relies on the ones before it, and body must be known to be a
    // non-empty array before body[0] is read below.
    if (!parseJson(sendEvent, send) || !send.isObject() || !parseMember(send, "body", body) ||
        !parseMember(send, "base", base) || !body.isArray() || body.empty() ||
        !base.isObject()) {
        return std::nullopt;
    }
    const Json::Value& first = body[0];
    const Json::Value& receivers = base["receiverUserIds"];
    if (!first.isObject() || !first["kivReceiptId"].isString() || !receivers.isArray() ||
        receivers.size() != 1 || !receivers[0].isString() || isReceiptAnswer(base)) {
        return std::nullopt;
    }
    return ReceiptRequest{first["kivReceiptId"].asString(), receivers[0].asString()};
}

std::optional<AreaPage> areaPageOf(const std::string& reply, const std::string& request) {
    Json::Value page;
    Json::Value asked;
    if (!parseJson(reply, page) || !page.isObject() || !parseJson(request, asked) ||
        !asked.isObject() || !asked["pageNum"].isInt() || !asked["startTime"].isInt64()) {
        return std::nullopt;
    }
    const Json::Value& data = page["data"];
    // When data is not an object, the null value stands in for the list, so the page still comes
    // back, with its number and start time but no keys.
    const Json::Value& list = data.isObject() ? data["list"] : Json::Value::nullSingleton();
    AreaPage result;
    result.pageNum = asked["pageNum"].asInt();
    result.startTime = asked["startTime"].asInt64();
    if (list.isArray()) {
        for (const Json::Value& entry : list) {
            if (const auto key = keyOfEntry(entry)) {
                result.keys.push_back(*key);
            }
        }
    }
    return result;
}

}  // namespace room
}  // namespace standin
