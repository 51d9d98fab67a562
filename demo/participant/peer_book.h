// Where to send each peer its other-road copies. A peer's address is first
// the one it announced in its presence; once an authenticated datagram of
// the peer came from somewhere else (a NAT gave it another port), it is
// that address, each newer datagram teaching it again. A peer stays known
// once heard of: the other road carries on while presence, which rides on
// the broker, goes quiet.
//
// Threads: any; every member takes `mutex_`.
#ifndef KIV_DEMO_PARTICIPANT_PEER_BOOK_H
#define KIV_DEMO_PARTICIPANT_PEER_BOOK_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace participant {

class PeerBook {
public:
    // More than a room holds: what invented senders can make the book cost.
    static constexpr std::size_t maxPeers = 4096;

    // Presence says where user receives. A new announced address (the peer
    // started again) replaces what was learnt.
    void announced(const std::string& user, const sockaddr_in& address);
    // An authenticated datagram of user, numbered counter by its sender,
    // came from address: learnt when it is the newest heard from user.
    void heardFrom(const std::string& user, const sockaddr_in& address, std::uint64_t counter);

    std::vector<std::pair<std::string, sockaddr_in>> all() const;
    std::optional<sockaddr_in> addressOf(const std::string& user) const;

private:
    struct Entry {
        std::optional<sockaddr_in> announced;
        std::optional<sockaddr_in> learnt;
        std::uint64_t newest = 0;  // the highest counter heard from the peer
        const sockaddr_in& address() const { return learnt ? *learnt : *announced; }
    };

    mutable std::mutex mutex_;
    std::map<std::string, Entry> peers_;  // guarded by mutex_
};

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b);

}  // namespace participant

#endif
