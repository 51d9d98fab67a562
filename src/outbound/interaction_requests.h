// The classroom interaction requests: audio/video invitations and hands.
#ifndef KIV_OUTBOUND_INTERACTION_REQUESTS_H
#define KIV_OUTBOUND_INTERACTION_REQUESTS_H

#include <string>

namespace kiv {

class CustomSignalSender;

// Refusal codes of the requests.
constexpr int kInviteRefused = 10;
constexpr int kRequestRefused = 202;
constexpr int kHandRespRefused = 204;
constexpr int kCannelHandRefused = 205;

int inviteAVReq(CustomSignalSender& sender, int action, int audioVideoType,
                const std::string& userId, int value4, const std::string& jsonText);
int inviteAVResp(int value1, int value2, int value3, int value4, const std::string& jsonText);
int handReq(int value1, int value2, const std::string& jsonText);
int cannelHandReq(int value1, int value2, const std::string& jsonText);
int handResp(int value1, int value2, int value3, const std::string& jsonText);

}  // namespace kiv

#endif
