#include "outbound/interaction_requests.h"

namespace kiv {

// Not built yet: each request comes with its own change; until then each is refused.
int inviteAVReq(CustomSignalSender&, int, int, const std::string&, int, const std::string&) {
    return kInviteRefused;
}

int inviteAVResp(int, int, int, int, const std::string&) { return kRequestRefused; }

int handReq(int, int, const std::string&) { return kRequestRefused; }

int cannelHandReq(int, int, const std::string&) { return kCannelHandRefused; }

int handResp(int, int, int, const std::string&) { return kHandRespRefused; }

}  // namespace kiv
