// Sending custom signals over both roads: the host's own transport (the
// other road, through the out method) and the service.
#ifndef KIV_OUTBOUND_CUSTOM_SIGNAL_SENDER_H
#define KIV_OUTBOUND_CUSTOM_SIGNAL_SENDER_H

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>

#include "core/signal_config.h"
#include "core/signal_msg.h"
#include "platform/mutex.h"
#include "service/signal_sdk.h"

namespace kiv {

class ReceiptMsgManager;

// The texts of one send as parsed: the base (as far as it parsed, when it
// did not) and the actions, which the send completes.
struct SendParts {
    Json::Value base;
    bool baseParsed = false;
    Json::Value actions;
};

class CustomSignalSender {
public:
    // outContext is the opaque value the out method gets with each signal.
    CustomSignalSender(const SignalConfig& config, const bool& otherRoadEnabled,
                       ReceiptMsgManager& receipts, void* outContext);
    ~CustomSignalSender();

    CustomSignalSender(const CustomSignalSender&) = delete;
    CustomSignalSender& operator=(const CustomSignalSender&) = delete;

    static constexpr int kSent = 0;
    static constexpr int kNotSent = 10;

    // Completes the texts (version into every action, a receipt id when one
    // is requested and the signal has one receiver), sends through the
    // service and, when sendMode is 1 and the service accepted the send,
    // hands the other-road copy to the out method, stamped with the number
    // the service gave the send when the base has none. kSent when the
    // service accepted it, else kNotSent. Any thread.
    int sendCustomMsg(const std::string& base, const std::string& body,
                      const std::string& msgType, const std::string& method, bool withReceipt,
                      int sendMode);

    // The service's completion of the send identified by token: raises
    // "signal_msgtype_inner" for internal sends and frees the context. A
    // token that is no longer outstanding is ignored.
    void completeSend(int code, const char* msg, uintptr_t token);

    size_t outstandingSends();

private:
    // Parses and checks body and base, and stamps the version into every
    // action; kSent or kNotSent (logged).
    int completeBody(const std::string& body, const std::string& base, SendParts& parts);
    // Hands the out method {"base": ..., "body": {"actions": ...}}, of which
    // copyTail is the part after the base.
    void sendOtherRoad(const SendParts& parts, const std::string& copyTail);
    // The sequence number's stamp (when stamp) and the service call, as one
    // step; true when the service accepted the send.
    bool stampAndSend(SendParts& parts, bool stamp, const std::string& bodyText,
                      const std::string& base, uintptr_t token, int sendMode)
        REQUIRES(sendStepMutex);
    uintptr_t holdContext(SignalMsgPtr context);
    SignalMsgPtr releaseContext(uintptr_t token);

    const SignalConfig& config;
    const bool& otherRoadEnabled;
    ReceiptMsgManager& receipts;
    void* const outContext;

    // Contexts of sends the service has not completed, by token. Whoever
    // takes a context out (the completion, or the refusing path) frees it,
    // so it is freed exactly once however the service behaves. Tokens are
    // never reused, so a late completion cannot take another send's context.
    // Held over the sequence number's stamp and the service call, and
    // nothing else: no send reaches the service between the two. No host
    // function runs while it is held: the service calls its completions and
    // routines on threads of its own, never inside the call that caused
    // them, and beside its calls rather than before they return, so a host
    // that sends from one of its events on a service thread waits here for
    // no longer than one service call, and the call does not wait for it.
    // Recursive all the same: a service that broke that and completed a
    // send inside the call, to a host that sends from the event, would
    // otherwise hang the sending thread on its own lock.
    RecursiveMutex sendStepMutex;
    Mutex contextMutex;
    std::map<uintptr_t, SignalMsgPtr> pendingContexts GUARDED_BY(contextMutex);
    uintptr_t nextToken GUARDED_BY(contextMutex) = 1;
};

// Adds a new receipt id to the first action (made when there is none) when
// the base names exactly one receiver; true when it did, receiptId then
// replaced. REQUIRES: every action is an object, as completeBody leaves them.
bool addReceiptId(SendParts& parts, std::string& receiptId);

// The completion routine given to the service with each send.
void SIGNAL_CALL onCustomSignalSent(int code, const char* msg, const char* data, void* context);

}  // namespace kiv

#endif
