// The participant's other road: datagrams from any address, sealed with the
// room's key, with another key, or not at all. Only what the room's key
// sealed is handed on, unchanged, and only it teaches a peer's address.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "demo/participant/datagram_intake.h"
#include "demo/participant/datagram_seal.h"
#include "demo/participant/peer_book.h"

namespace {

using participant::RoomKey;

// Does not depend on assert, so the checks also hold in a build with NDEBUG. The abort is what
// makes the fuzzer keep the input.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "participant intake: %s\n", what);
    std::abort();
}

// Both keys are 32 bytes long and differ only in content, so a datagram sealed with kOther is
// wrong by its key and not by the key's length.
const RoomKey kRoom(std::string(32, 'r'));
const RoomKey kOther(std::string(32, 'o'));

// The draws are stored without htonl or htons: any bit pattern will do, and keyOf compares the
// same raw fields.
sockaddr_in addressFrom(FuzzedDataProvider& input) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = input.ConsumeIntegral<std::uint32_t>();
    address.sin_port = input.ConsumeIntegral<std::uint16_t>();
    return address;
}

std::pair<std::uint32_t, std::uint16_t> keyOf(const sockaddr_in& address) {
    return {address.sin_addr.s_addr, address.sin_port};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    participant::PeerBook book;
    std::set<std::pair<std::uint32_t, std::uint16_t>> allowed;  // announced, or sources of ours
    for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
        const int kind = input.ConsumeIntegralInRange<int>(0, 3);
        const sockaddr_in source = addressFrom(input);
        // An announcement carries no datagram. Its source is allowed whether or not the book keeps
        // it, since the last check asks only that each address in the book is allowed, not the
        // reverse.
        if (kind == 3) {
            book.announced(input.ConsumeRandomLengthString(16), source);
            allowed.insert(keyOf(source));
            continue;
        }
        const std::uint64_t counter = input.ConsumeIntegral<std::uint64_t>();
        const std::string text = input.ConsumeRandomLengthString(8192);
        const std::string datagram = kind == 0   ? kRoom.seal(counter, text)
                                     : kind == 1 ? kOther.seal(counter, text)
                                                 : text;
        // Kinds 1 and 2 leave the set alone, so an address learnt from one of them fails the last
        // check unless an announcement or a datagram of kind 0 used it too.
        if (kind == 0) allowed.insert(keyOf(source));
        const auto taken =
            participant::takeDatagram(kRoom, book, datagram.data(), datagram.size(), source);
        // A refusal is accepted for every kind, 0 included: the target checks what is taken, not
        // that something is taken.
        if (!taken) continue;
        check(kind == 0, "only what the room's key sealed is taken");
        check(taken->text == text, "a taken text is the one sealed");
    }
    for (const auto& [user, address] : book.all())
        check(allowed.count(keyOf(address)) == 1, "an address is announced or learnt from a sealed datagram");
    return 0;
}
