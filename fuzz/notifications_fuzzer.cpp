// The service's notification routines and the completions of the
// library's calls, with any texts, null included, and any codes.
#include <iterator>
#include <string>

#include "fuzz_host.h"
#include "kiv_signal.h"
#include "standin/standin_control.h"

namespace {

// The calls whose completions the target holds and then fires itself.
const char* const kHeldFunctions[] = {"Signal_InitSignal", "Signal_JoinSignalGroup",
                                      "Signal_SendCustomSignal", "Signal_InviteAVReqNotify",
                                      "Signal_HandReqNotify"};

void fireNotification(FuzzedDataProvider& input, int which) {
    const int a = input.ConsumeIntegral<int>();
    const int b = input.ConsumeIntegral<int>();
    const kivfuzz::MaybeText t1 = kivfuzz::maybeText(input, 256);
    const kivfuzz::MaybeText t2 = kivfuzz::maybeText(input, 256);
    const kivfuzz::MaybeText t3 = kivfuzz::maybeText(input, 256);
    const kivfuzz::MaybeText t4 = kivfuzz::maybeText(input);
    switch (which) {
        case 0: standin_fireOnlineOffline(a, t1.get(), t2.get(), t3.get(), t4.get()); break;
        case 1: standin_fireKickout(t1.get()); break;
        case 2: standin_fireLiveNum(a); break;
        case 3: standin_fireLiveNumGrouped(a, t1.get(), t4.get()); break;
        case 4: standin_fireInviteAVReq(a, b, t1.get(), t2.get(), t4.get()); break;
        case 5: standin_fireInviteAVResp(a, b, t1.get(), t2.get(), t4.get()); break;
        case 6: standin_fireHandReq(t1.get(), t2.get(), t4.get()); break;
        case 7: standin_fireCannelHandReq(t1.get(), t2.get(), t4.get()); break;
        case 8: standin_fireHandResp(a, t1.get(), t2.get(), t4.get()); break;
        case 9: standin_fireLive(a); break;
        case 10: standin_fireMute(t1.get()); break;
        case 11: standin_fireChannelSwitch(t1.get()); break;
        default: standin_fireKickedOffline(t1.get()); break;
    }
}

// Makes a call whose completion is held: entering the room (then joining
// the group, when the init completion succeeds), a send that reports its
// completion to the host, or an interaction request.
void makeHeldCall(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            kivfuzz::checkResult(enterSignalRoom(), {0}, "enterSignalRoom");
            break;
        case 1: {
            const std::string method = input.ConsumeRandomLengthString(64);
            kivfuzz::checkResult(sendCustomSignal(R"({"receiverUserIds":["u1"]})",
                                                  R"([{"kind":"chat"}])", "signal_msgtype_inner",
                                                  method.c_str(), input.ConsumeIntegral<int>()),
                                 {0, 10}, "sendCustomSignal");
            break;
        }
        case 2:
            kivfuzz::checkResult(inviteAVReqNotify(1, 2, "u1", 0, "{}"), {0, 10},
                                 "inviteAVReqNotify");
            break;
        default:
            kivfuzz::checkResult(handReqNotify(1, 2, "{}"), {0, 202}, "handReqNotify");
            break;
    }
}

void completeHeld(FuzzedDataProvider& input) {
    const char* function =
        kHeldFunctions[input.ConsumeIntegralInRange<size_t>(0, std::size(kHeldFunctions) - 1)];
    const int code = input.ConsumeIntegral<int>();
    const kivfuzz::MaybeText msg = kivfuzz::maybeText(input, 512);
    const kivfuzz::MaybeText data = kivfuzz::maybeText(input, 512);
    standin_completeHeld(function, code, msg.get(), data.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    kivfuzz::resetState();
    for (const char* function : kHeldFunctions) standin_setAutoComplete(function, false, 0);
    const int steps = input.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < steps && input.remaining_bytes() > 0; ++i) {
        const int which = input.ConsumeIntegralInRange<int>(0, 14);
        if (which <= 12) {
            fireNotification(input, which);
        } else if (which == 13) {
            makeHeldCall(input);
        } else {
            completeHeld(input);
        }
    }
    // What is still held completes now, and the service answers at once
    // again, so that nothing is carried into the next input.
    for (const char* function : kHeldFunctions) {
        standin_setAutoComplete(function, true, 0);
        while (standin_completeHeld(function, 0, "", "")) {
        }
    }
    kivfuzz::waitForService();
    return 0;
}
