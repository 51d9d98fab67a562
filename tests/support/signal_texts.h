// Received signals as the service road delivers them, for tests.
#ifndef KIV_TESTS_SIGNAL_TEXTS_H
#define KIV_TESTS_SIGNAL_TEXTS_H

#include <json/json.h>

#include <cstdint>
#include <string>

namespace kivtest {

// A plain custom signal of sender with number seq, addressed to everybody.
inline std::string receivedSignal(const std::string& sender, int seq, int64_t t = 1000,
                                  const std::string& extra = "") {
    return R"({"ruIds":[],"stype":0,"suId":")" + sender + R"(","seq":)" + std::to_string(seq) +
           R"(,"t":)" + std::to_string(t) + extra + "}";
}

// receivedSignal of sender and seq padded with a "pad" member to exactly
// length bytes (at least that of the unpadded signal plus 10).
inline std::string paddedSignal(const std::string& sender, int seq, size_t length) {
    const std::string head = receivedSignal(sender, seq);
    const std::string open = head.substr(0, head.size() - 1) + R"(,"pad":")";
    return open + std::string(length - open.size() - 2, 'x') + "\"}";
}

// A history page reply as the service writes it: {"code":200,"data":{"list":[...]}}.
inline std::string pageReplyOf(const Json::Value& list) {
    Json::Value reply(Json::objectValue);
    reply["code"] = 200;
    reply["data"]["list"] = list;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, reply);
}

}  // namespace kivtest

#endif
