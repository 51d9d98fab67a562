// What the broker's service reads from the network: signals pushed live and
// listed from the store, heartbeats, and the base and body of a send, on
// subjects that name a participant or not. Nothing may throw; what is taken
// names the sender its subject names, and reads back.
#include <fuzzer/FuzzedDataProvider.h>
#include <json/value.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standin/history_pages.h"
#include "standin/json_text.h"
#include "standin/nats/presence_table.h"
#include "standin/nats/room_names.h"
#include "standin/nats/signal_mapping.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "service mapping: %s\n", what);
    std::abort();
}

// Built on the first call and shared by all later inputs. The room's name holds a space, a dot and
// a star, which are separators or wildcards in NATS subjects or not allowed there, so the names
// have to cope with them.
const natsroom::RoomNames& names() {
    static const natsroom::RoomNames room = natsroom::roomNames("room 1.*");
    return room;
}

// A subject of a participant mostly, or any text.
std::string subjectFrom(FuzzedDataProvider& input, const std::string& prefix) {
    // The user is drawn before the choice, and is dropped when the subject is to be any text.
    const std::string user = input.ConsumeRandomLengthString(24);
    if (input.ConsumeBool()) return input.ConsumeRandomLengthString(64);
    return prefix + "." + natsroom::hexOf(user);
}

// Follows one message from subject to sender to signal text, then parses that text again. A
// subject without a sender or data that gives no signal ends the step without failing it; only a
// signal that was taken is checked and added to listed.
void pushed(FuzzedDataProvider& input, std::vector<standin::HistoryEntry>& listed) {
    const std::string subject = subjectFrom(input, names().signals);
    const std::int64_t storedMs = input.ConsumeIntegral<std::int64_t>();
    const std::string data = input.ConsumeRandomLengthString(4096);
    const auto sender = natsroom::senderOf(subject.c_str(), names().signals);
    if (!sender) return;
    const auto signal = natsroom::pushedSignal(*sender, data.data(), data.size(), storedMs);
    if (!signal) return;
    Json::Value back;
    check(standin::readJson(signal->text, back) && back.isObject(), "a pushed signal reads back");
    check(standin::textOf(back, "suId") == *sender, "its sender is the subject's");
    // The type is tested first because asInt64 throws on a value that cannot be converted, and a
    // throw would hide which rule was broken.
    check(standin::memberOf(back, "t").isInt64() && back["t"].asInt64() == storedMs,
          "its time is the stored time");
    listed.push_back(standin::HistoryEntry{signal->text, storedMs});
}

void heartbeat(FuzzedDataProvider& input) {
    const std::string subject =
        subjectFrom(input, names().presence + (input.ConsumeBool() ? ".teacher" : ".student"));
    const std::string data = input.ConsumeRandomLengthString(4096);
    const auto beat = natsroom::parseHeartbeat(names(), subject.c_str(), data.data(), data.size());
    if (!beat) return;
    check(beat->role == "teacher" || beat->role == "student", "a heartbeat has a known role");
    // Reads the user again from the subject, under the role that the heartbeat reports, so this
    // ties both the role and the user to the subject. An empty result compares unequal and fails
    // as well.
    check(natsroom::senderOf(subject.c_str(), names().presence + "." + beat->role) == beat->user,
          "a heartbeat's user is the subject's");
}

// A round trip: the text made for the store from any base and body must be accepted by the routine
// that reads pushed signals. The sender, the number 7 and the time 1 are fixed, so only base and
// body vary.
void sent(FuzzedDataProvider& input) {
    const std::string base = input.ConsumeRandomLengthString(2048);
    const std::string body = input.ConsumeRandomLengthString(2048);
    const auto stored = natsroom::storedSignalText("alice", 7, base.c_str(), body.c_str());
    if (!stored) return;
    const auto signal = natsroom::pushedSignal("alice", stored->data(), stored->size(), 1);
    check(signal.has_value(), "what is stored is pushed again");
    // The check above has aborted if signal is empty, so it can be read here. The base is free
    // text and may bring a number of its own; the 7 must still win.
    check(signal->seq == 7, "the stored number is the service's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<standin::HistoryEntry> listed;
    for (int step = 0; step < 6 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: pushed(input, listed); break;
            case 1: heartbeat(input); break;
            default: sent(input); break;
        }
    }
    // Six steps add at most six signals, far below the page size of 500, so the first page has to
    // hold them all and the two counts can be compared directly.
    standin::PageRequest request;
    request.pageNum = 1;
    request.pageSize = 500;
    Json::Value page;
    check(standin::readJson(standin::buildHistoryPage(listed, request), page) &&
              standin::memberOf(standin::memberOf(page, "data"), "list").size() == listed.size(),
          "a history page lists every signal taken");
    return 0;
}
