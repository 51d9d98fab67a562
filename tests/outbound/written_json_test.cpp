// What the library writes is plain JSON, also when the texts it was given
// held comments: its reader accepts them, its writer drops them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "manager/signal_manager.h"
#include "outbound/interaction_requests.h"

namespace kiv {
namespace {

using kivtest::standinCalls;

// Comments off, nothing after the value.
bool isStrictJson(const std::string& text) {
    // The builder's defaults accept comments and ignore text after the value, so the strict
    // settings are needed for the check to mean anything. They also refuse a root that is neither
    // an object nor an array.
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
}

// One way to bring a commented text into the library: the act feeds it in, and the test then looks
// at everything that came out.
struct CommentCase {
    const char* label;
    std::string hostBase;  // passed to the service as it is: not the library's text
    std::function<void(SignalManager&)> act;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failures instead of
// the raw bytes of the struct.
void PrintTo(const CommentCase& c, std::ostream* os) { *os << c.label; }

class WrittenJson : public kivtest::CoreFixture,
                    public ::testing::WithParamInterface<CommentCase> {
protected:
    void SetUp() override {
        // The base fixture is set up first; the settings then go into the shared SignalManager
        // instance before the act of the case runs.
        CoreFixture::SetUp();
        manager.config.ownUserId.store("me");
        manager.config.version.store("2.1.1");
        manager.config.useReceipt = true;
    }

    // Every text the library wrote: to the service, the other road and the
    // notify callback.
    std::vector<std::string> writtenTexts(const std::string& hostBase) {
        // Where each service function gets a text of the library's.
        static const std::map<std::string, std::vector<unsigned>> kTextArgs = {
            {"Signal_SendCustomSignal", {0, 1}}, {"Signal_InviteAVReqNotify", {4}},
            {"Signal_InviteAVRespNotify", {4}},  {"Signal_HandReqNotify", {2}},
            {"Signal_CannelHandReqNotify", {2}}, {"Signal_HandRespNotify", {3}}};
        std::vector<std::string> texts;
        for (const Json::Value& call : standinCalls()) {
            const auto found = kTextArgs.find(call["fn"].asString());
            // Calls without a listed text argument are skipped, so a service function that gains
            // one must be added to the map or its text goes unchecked.
            if (found == kTextArgs.end()) continue;
            for (unsigned arg : found->second) {
                const std::string text = call["args"][arg].asString();
                // The host's base may itself hold a comment, as in "//", and would fail the strict
                // parse although the library did not write it.
                if (text != hostBase) texts.push_back(text);
            }
        }
        for (const std::string& envelope : otherRoadTexts()) texts.push_back(envelope);
        // An empty payload is no JSON value and would fail the parse, so such events are left out.
        for (const kivtest::HostEvent& event : host.events())
            if (!event.payload.empty()) texts.push_back(event.payload);
        return texts;
    }

    SignalManager& manager = SignalManager::instance();
};

TEST_P(WrittenJson, EveryTextParsesStrictly) {
    GetParam().act(manager);
    const std::vector<std::string> texts = writtenTexts(GetParam().hostBase);
    // Without this check a case that wrote nothing would pass, as the loop below would have
    // nothing to test.
    EXPECT_FALSE(texts.empty());
    for (const std::string& text : texts) EXPECT_TRUE(isStrictJson(text)) << text;
}

// The comment stands after the closing brace and has no newline, so it runs to the end of the
// text.
const std::string kBaseComment = R"({"receiverUserIds":["peer-a"]}//x)";

// A refused send fails the case here, but the assertion leaves only this helper and the texts are
// still checked.
void send(SignalManager& m, const std::string& base, const std::string& body) {
    ASSERT_EQ(m.sender.sendCustomMsg(base, body, "", "m", true, 1), 0);
}

// The labels become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Comments, WrittenJson,
    ::testing::Values(
        CommentCase{"BaseIsAComment", "//", [](SignalManager& m) { send(m, "//", "[]"); }},
        CommentCase{"CommentAfterTheBase", kBaseComment,
                    [](SignalManager& m) { send(m, kBaseComment, "[]"); }},
        CommentCase{"CommentInTheBody", "{}",
                    [](SignalManager& m) { send(m, "{}", "[{\"action\":1}//c\n]"); }},
        CommentCase{"InvitationData", "",
                    [](SignalManager& m) {
                        // One comment sits inside the data and one after the whole object, so both
                        // the copied part and the end of the text are covered.
                        ASSERT_EQ(inviteAVReq(m.sender, 1, 2, "u2", 0,
                                              R"({"data":{"a":1 /*c*/}} //x)"),
                                  0);
                    }},
        CommentCase{"InteractionRequests", "",
                    [](SignalManager&) {
                        // The same text goes through all four requests, whose service functions
                        // take it at argument 4, 2, 2 and 3 of the map above.
                        const std::string text = "{\"x\":1 /*c*/}//c";
                        ASSERT_EQ(inviteAVResp(1, 2, 3, 4, text), 0);
                        ASSERT_EQ(handReq(1, 2, text), 0);
                        ASSERT_EQ(cannelHandReq(1, 2, text), 0);
                        ASSERT_EQ(handResp(1, 2, 3, text), 0);
                    }},
        CommentCase{"ReceiptRequestAnswered", "",
                    [](SignalManager& m) {
                        // Each line comment ends at its \n, so the fields behind it are still
                        // read: "seq" follows the first comment, and the closing brackets follow
                        // the second.
                        m.processor.onSelfDealRecvMsg(
                            "{\"ruIds\":[],\"suId\":\"peer-b\" //c\n,\"seq\":1,\"t\":5,"
                            "\"stype\":1,\"actns\":[{\"kivReceiptId\":\"r1\" //c\n}]}");
                    }},
        CommentCase{"RemoteControlRelayed", "",
                    [](SignalManager& m) {
                        // Here the comment sits between the last action and the end of the array,
                        // in a message with "stype" 5009.
                        m.processor.onSelfDealRecvMsg(
                            "{\"ruIds\":[],\"suId\":\"peer-b\",\"seq\":1,\"t\":5,"
                            "\"stype\":5009,\"actns\":[{\"k\":1} //c\n]}");
                    }}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return info.param.label; });

}  // namespace
}  // namespace kiv
