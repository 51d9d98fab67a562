// The classroom interaction requests: audio/video invitations and their
// answers, raising, withdrawing and answering a hand. Each passes its values
// to the service with a priority added to its JSON text.
#ifndef KIV_OUTBOUND_INTERACTION_REQUESTS_H
#define KIV_OUTBOUND_INTERACTION_REQUESTS_H

#include <string>

#include "service/signal_sdk.h"

namespace kiv {

class CustomSignalSender;

// Refusal codes of the requests.
constexpr int kInviteRefused = 10;
constexpr int kRequestRefused = 202;
constexpr int kHandRespRefused = 204;
constexpr int kCannelHandRefused = 205;

// The invitation also goes to the invited user as a custom signal.
int inviteAVReq(CustomSignalSender& sender, int action, int audioVideoType,
                const std::string& userId, int value4, const std::string& jsonText);
int inviteAVResp(int value1, int value2, int value3, int value4, const std::string& jsonText);
int handReq(int value1, int value2, const std::string& jsonText);
int cannelHandReq(int value1, int value2, const std::string& jsonText);
int handResp(int value1, int value2, int value3, const std::string& jsonText);

// Sets member key of the parsed text to value and writes the result into
// out. A text that does not parse counts as what the reader produced (an
// empty object when nothing could be read); false when that value cannot
// take members (not an object).
bool setJsonIntField(const std::string& text, const char* key, int value, std::string& out);

// The completion of the five service calls: the host has no event for it.
void SIGNAL_CALL onNotifyRequestDone(int code, const char* msg, const char* data,
                                     const char* method);

}  // namespace kiv

#endif
