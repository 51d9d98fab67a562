// What the host asks for: sendCustomSignal's base, body, type and method,
// and the jsonText of the five interaction requests, each with any numbers.
#include <string>

#include "fuzz_host.h"
#include "kiv_signal.h"

namespace {

// All four texts and the mode are drawn before the call. The holders are named locals because
// get() hands out a pointer that must stay valid until sendCustomSignal returns. Either the send
// is accepted (0) or it is not sent (10); any other result breaks the contract.
void sendCustom(FuzzedDataProvider& input) {
    const kivfuzz::MaybeText base = kivfuzz::maybeText(input);
    const kivfuzz::MaybeText body = kivfuzz::maybeText(input);
    const kivfuzz::MaybeText msgType = kivfuzz::maybeText(input, 64);
    const kivfuzz::MaybeText method = kivfuzz::maybeText(input, 64);
    const int sendMode = input.ConsumeIntegral<int>();
    kivfuzz::checkResult(sendCustomSignal(base.get(), body.get(), msgType.get(), method.get(),
                                          sendMode),
                         {0, 10}, "sendCustomSignal");
}

// Each value and text is drawn before the switch, even where the chosen request does not use it,
// so the input has one layout for all five requests. For example, case 0 leaves out v3 and passes
// v4 as value4, and only case 0 uses userId.
void interaction(FuzzedDataProvider& input, int which) {
    const int v1 = input.ConsumeIntegral<int>();
    const int v2 = input.ConsumeIntegral<int>();
    const int v3 = input.ConsumeIntegral<int>();
    const int v4 = input.ConsumeIntegral<int>();
    const kivfuzz::MaybeText userId = kivfuzz::maybeText(input, 64);
    const kivfuzz::MaybeText jsonText = kivfuzz::maybeText(input);
    switch (which) {
        case 0:
            kivfuzz::checkResult(inviteAVReqNotify(v1, v2, userId.get(), v4, jsonText.get()),
                                 {0, 10}, "inviteAVReqNotify");
            break;
        case 1:
            kivfuzz::checkResult(inviteAVRespNotify(v1, v2, v3, v4, jsonText.get()), {0, 202},
                                 "inviteAVRespNotify");
            break;
        case 2:
            kivfuzz::checkResult(handReqNotify(v1, v2, jsonText.get()), {0, 202},
                                 "handReqNotify");
            break;
        case 3:
            kivfuzz::checkResult(cannelHandReqNotify(v1, v2, jsonText.get()), {0, 205},
                                 "cannelHandReqNotify");
            break;
        // Reached with which equal to 4, the highest number the caller passes here.
        default:
            kivfuzz::checkResult(handRespNotify(v1, v2, v3, jsonText.get()), {0, 204},
                                 "handRespNotify");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    kivfuzz::resetState();
    setUseReceipt(input.ConsumeBool() ? 1 : 0);
    const int requests = input.ConsumeIntegralInRange<int>(1, 4);
    // Without the test on remaining bytes, an exhausted input would go on as a row of requests
    // numbered 0 with zeros for values, because the provider returns the lowest value of a range
    // once its data is used up.
    for (int i = 0; i < requests && input.remaining_bytes() > 0; ++i) {
        const int which = input.ConsumeIntegralInRange<int>(0, 5);
        if (which == 5) {
            sendCustom(input);
        } else {
            interaction(input, which);
        }
    }
    // The completions run on the service's thread.
    kivfuzz::waitForService();
    return 0;
}
