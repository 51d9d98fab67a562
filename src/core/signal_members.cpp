/*
 * Walks a JSON object's members once and keeps pointers to the values whose names it knows,
 * copying none of them. Each pointer starts on JsonCpp's shared null value, so callers can
 * dereference a result whatever the input lacked. The subtype alone is converted to a number here.
 */
#include "core/signal_members.h"

#include <cstring>
#include <string>

#include "core/decimal_text.h"

namespace kiv {
namespace {

// A number outside the int range gives 0 instead of reaching asInt, which would fail on it:
// 3000000000 gives 0, the text "12ab" gives 12.
int subtypeOf(const Json::Value& stype) {
    if (stype.isInt()) return stype.asInt();
    if (stype.isString()) return leadingDecimal(stype.asString());
    return 0;
}

// Lengths are matched first, so memcmp never reads past the shorter name; wantedLength must count
// wanted exactly, without its NUL.
bool named(const char* name, size_t length, const char* wanted, size_t wantedLength) {
    return length == wantedLength && std::memcmp(name, wanted, length) == 0;
}

}  // namespace

SignalMembers signalMembersOf(const Json::Value& signal) {
    const Json::Value& null = Json::Value::nullSingleton();
    SignalMembers members(null);
    if (!signal.isObject()) return members;
    const Json::Value* stype = &null;
    const Json::Value::const_iterator end = signal.end();
    for (Json::Value::const_iterator member = signal.begin(); member != end; ++member) {
        const char* nameEnd = nullptr;
        // Taking the name with its end avoids a string per member and measures a name that holds a
        // NUL in full.
        const char* name = member.memberName(&nameEnd);
        const size_t length = static_cast<size_t>(nameEnd - name);
        const Json::Value* value = &*member;
        // By length first: most members of a signal are none of these.
        switch (length) {
            case 1:
                if (name[0] == 't') members.time = value;
                break;
            case 2:
                if (named(name, length, "av", 2)) members.hasAv = true;
                break;
            case 3:
                if (named(name, length, "seq", 3)) members.seq = value;
                break;
            case 4:
                if (named(name, length, "suId", 4)) members.senderId = value;
                break;
            case 5:
                if (named(name, length, "ruIds", 5)) {
                    members.receivers = value;
                } else if (named(name, length, "stype", 5)) {
                    stype = value;
                } else if (named(name, length, "actns", 5)) {
                    members.actions = value;
                }
                break;
            default:
                break;
        }
    }
    // Converted after the loop, so a signal without "stype" gets its 0 through the null value.
    members.subtype = subtypeOf(*stype);
    return members;
}

ActionMembers actionMembersOf(const Json::Value& action) {
    const Json::Value& null = Json::Value::nullSingleton();
    ActionMembers members{&null, &null};
    if (!action.isObject()) return members;
    const Json::Value::const_iterator end = action.end();
    for (Json::Value::const_iterator member = action.begin(); member != end; ++member) {
        const char* nameEnd = nullptr;
        const char* name = member.memberName(&nameEnd);
        const size_t length = static_cast<size_t>(nameEnd - name);
        // The lengths 10 and 12 differ, so at most one of these tests compares bytes.
        if (named(name, length, "kivVersion", 10)) {
            members.version = &*member;
        } else if (named(name, length, "kivReceiptId", 12)) {
            members.receiptId = &*member;
        }
    }
    return members;
}

}  // namespace kiv
