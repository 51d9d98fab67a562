// The members of a received signal that the library reads, found once.
#ifndef KIV_CORE_SIGNAL_MEMBERS_H
#define KIV_CORE_SIGNAL_MEMBERS_H

#include <json/value.h>

namespace kiv {

// Each member's value, or null when the signal lacks it or is no object.
// They point into the signal's value and are valid while it is, unchanged.
struct SignalMembers {
    // All missing. (JsonCpp's null is asked for once: each ask is a call.)
    explicit SignalMembers(const Json::Value& null = Json::Value::nullSingleton())
        : senderId(&null), seq(&null), receivers(&null), time(&null), actions(&null) {}

    const Json::Value* senderId;   // "suId"
    const Json::Value* seq;        // "seq"
    const Json::Value* receivers;  // "ruIds"
    const Json::Value* time;       // "t"
    const Json::Value* actions;    // "actns"
    bool hasAv = false;  // "av", whatever its value
    // "stype": an int, or the leading decimal digits of a text as atoi
    // reads them; 0 for anything else.
    int subtype = 0;
};

// One pass over the signal's members, instead of a look-up in its map for
// each member that some step of the library reads.
SignalMembers signalMembersOf(const Json::Value& signal);

// The members of one of a signal's actions that the library reads, each
// null when missing or when the action is no object; found in one pass.
struct ActionMembers {
    const Json::Value* version;    // "kivVersion"
    const Json::Value* receiptId;  // "kivReceiptId"
};
ActionMembers actionMembersOf(const Json::Value& action);

// A received signal's text parsed, with its members.
struct ParsedSignal {
    ParsedSignal() = default;
    ParsedSignal(const ParsedSignal&) = delete;  // members point into value
    ParsedSignal& operator=(const ParsedSignal&) = delete;

    // Finds the members again, after value was filled.
    void readMembers() { members = signalMembersOf(value); }

    Json::Value value;
    SignalMembers members;
};

}  // namespace kiv

#endif
