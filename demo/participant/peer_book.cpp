/*
 * Keeps one entry per user, fed by presence through announced() and by datagrams through
 * heardFrom(). Both fill in an address before they release the lock, so no stored entry lacks one
 * and Entry::address() can dereference without a check.
 */
#include "demo/participant/peer_book.h"

namespace participant {

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    // Both fields are in network byte order on either side, so equality needs no conversion.
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

void PeerBook::announced(const std::string& user, const sockaddr_in& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = peers_.find(user);
    if (found == peers_.end()) {
        // A full book turns away new users only; known ones are still updated.
        if (peers_.size() >= maxPeers) return;
        found = peers_.emplace(user, Entry()).first;
    }
    Entry& entry = found->second;
    // Presence repeating port 7000 keeps a learnt port 40001; presence naming 7100 drops it.
    if (entry.announced && sameAddress(*entry.announced, address)) return;
    // Learnt before the peer started again, or before it was announced at all.
    if (entry.announced) entry.learnt.reset();
    entry.announced = address;
}

void PeerBook::heardFrom(const std::string& user, const sockaddr_in& address,
                         std::uint64_t counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = peers_.find(user);
    // Older, or the same datagram again: it teaches nothing.
    if (found != peers_.end() && counter <= found->second.newest) return;
    if (found == peers_.end()) {
        if (peers_.size() >= maxPeers) return;
        found = peers_.emplace(user, Entry()).first;
    }
    found->second.newest = counter;
    found->second.learnt = address;
}

std::vector<std::pair<std::string, sockaddr_in>> PeerBook::all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::string, sockaddr_in>> known;
    known.reserve(peers_.size());
    for (const auto& [user, entry] : peers_) known.emplace_back(user, entry.address());
    // A copy, so callers can send without holding the lock.
    return known;
}

std::optional<sockaddr_in> PeerBook::addressOf(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = peers_.find(user);
    if (found == peers_.end()) return std::nullopt;
    return found->second.address();
}

}  // namespace participant
