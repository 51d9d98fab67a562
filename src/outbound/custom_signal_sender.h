// Sending custom signals over both roads.
#ifndef KIV_OUTBOUND_CUSTOM_SIGNAL_SENDER_H
#define KIV_OUTBOUND_CUSTOM_SIGNAL_SENDER_H

#include <string>

namespace kiv {

struct SignalConfig;
class ReceiptMsgManager;

class CustomSignalSender {
public:
    CustomSignalSender(const SignalConfig& config, ReceiptMsgManager& receipts)
        : config(config), receipts(receipts) {}

    static constexpr int kSent = 0;
    static constexpr int kNotSent = 10;

    // Sends one signal; kSent when the service accepted it, else kNotSent.
    int sendCustomMsg(const std::string& base, const std::string& body,
                      const std::string& msgType, const std::string& method, bool withReceipt,
                      int sendMode);

private:
    [[maybe_unused]] const SignalConfig& config;
    [[maybe_unused]] ReceiptMsgManager& receipts;
};

}  // namespace kiv

#endif
