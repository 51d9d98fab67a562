// The library's own handling of each received signal, before the host sees
// it: receiver filter, server time, class and remote control, the sender's
// version, receipts.
#ifndef KIV_INBOUND_SIGNAL_PROCESSING_H
#define KIV_INBOUND_SIGNAL_PROCESSING_H

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_codec.h"
#include "core/signal_members.h"

namespace kiv {

struct SignalConfig;
class ServerTime;
class CustomSignalSender;
class ReceiptMsgManager;

class ReceivedSignalProcessor {
public:
    ReceivedSignalProcessor(const SignalConfig& config, ServerTime& serverTime,
                            CustomSignalSender& sender, ReceiptMsgManager& receipts)
        : config(config), serverTime(serverTime), sender(sender), receipts(receipts) {}

    // True when the signal was handled here and is to be discarded; false
    // when it is for the host. Ordering worker only.
    bool onSelfDealRecvMsg(const std::string& text);

    // The same for a signal text already parsed. Ordering worker only.
    bool onSelfDealParsed(const ParsedSignal& signal);

    // False when processing the signal can raise no event and send nothing
    // (it may still log): a plain signal, or one of the subtype left to the
    // host. Any thread.
    static bool mayRaiseOrSend(const SignalMembers& signal);

    // The receipt ids seen age on the ordering's clock, held while the
    // worker waits out an outage and moved on by what a long one held it
    // (ReceiptMsgManager::holdReceivedAges). Ordering worker only.
    void holdReceiptAges();
    void resumeReceiptAges(int64_t byMs);

    // True when "ruIds" is an empty array or holds the current user's id.
    bool isMsgToCurUser(const Json::Value& signal) const;

    // 100 equal, 101 major, 102 minor, 103 third component differs, 104 when
    // either version has fewer than three components.
    int compareVersion(std::string received) const;

private:
    // compareVersion with the own version already split.
    static int compareComponents(const std::vector<int>& own, std::string_view received);
    // The own version split into components, split again only when the
    // setting was replaced. Ordering worker only.
    const std::vector<int>& ownVersionComponents();
    // isMsgToCurUser of the signal's "ruIds".
    bool addressesCurUser(const Json::Value& receivers) const;
    // One event per action; first holds the first action's members.
    void reportVersions(const Json::Value& actions, const ActionMembers& first);
    // The receipt step; true when the signal ends here.
    bool handleReceipt(const SignalMembers& signal, const std::string& receiptId);
    void answerReceipt(const Json::Value& senderId, const std::string& receiptId);
    bool relayRemoteControl(const SignalMembers& signal, const char* event, const char* logText);

    const SignalConfig& config;
    ServerTime& serverTime;
    CustomSignalSender& sender;
    ReceiptMsgManager& receipts;
    JsonReader reader;  // ordering worker only
    // The own version split, and the setting's replacements when it was.
    std::vector<int> ownVersion;           // ordering worker only
    uint64_t ownVersionReplacements = 0;   // ordering worker only
    bool ownVersionSplit = false;          // ordering worker only
    std::string versionPayload;                          // ordering worker only
};

// The components of a dotted version, each read like atoi: "2..x.5" gives
// 2, 0, 0, 5.
std::vector<int> splitVersion(const std::string& text);

// The first three components as splitVersion reads them, without making the
// list; false when the version has fewer than three.
bool firstThreeComponents(std::string_view text, int (&components)[3]);

}  // namespace kiv

#endif
