/*
 * Moves sealed signals between participants over one IPv4 UDP socket. A caller runs open, then
 * start, which launches the receiving thread; stop joins it. Sending happens on the caller's
 * thread: a text is sealed once, remembered briefly and sent to each address, and remembered
 * datagrams go out again when the service's connection drops. The receiving thread applies the
 * configured loss, duplication and delay to what arrives, then passes what takeDatagram accepts to
 * the intake. Senders and connection reports share the remembered datagrams and the down flag
 * under recentMutex_.
 */
#include "demo/participant/other_road.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>

namespace participant {
namespace {

// Also bounds how long an idle receiving thread takes to notice that stop() cleared running_.
constexpr int kPollMs = 100;
constexpr size_t kMaxDatagram = 65507;

}  // namespace

std::optional<sockaddr_in> parseAddress(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
    // Five digits at most keep std::stoi from throwing: "99999" converts and then fails the range
    // check, while "+80" and an empty port stop here.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int number = std::stoi(port);
    if (number < 1 || number > 65535) return std::nullopt;
    address.sin_port = htons(static_cast<std::uint16_t>(number));
    return address;
}

std::string addressText(const sockaddr_in& address) {
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

OtherRoad::~OtherRoad() {
    // The receiving thread polls socket_, so it must be joined before the descriptor is closed.
    stop();
    if (socket_ >= 0) close(socket_);
}

bool OtherRoad::open(const std::string& bindAddress, int port, std::string& error) {
    // The ":1" only lets parseAddress check the host. It refuses port 0, which is allowed here and
    // makes the system pick a free port.
    std::optional<sockaddr_in> address = parseAddress(bindAddress + ":1");
    if (!address || port < 0 || port > 65535) {
        error = "not an IPv4 address and port: " + bindAddress + ":" + std::to_string(port);
        return false;
    }
    address->sin_port = htons(static_cast<std::uint16_t>(port));
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    socklen_t size = sizeof *address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&*address), size) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&*address), &size) != 0) {
        error = "cannot bind the other road to " + bindAddress + ":" + std::to_string(port);
        return false;
    }
    // getsockname has overwritten address, so after a request for port 0 this holds the port
    // really bound.
    bound_ = addressText(*address);
    return true;
}

// The book is kept by pointer and must outlive the thread. The thread is created last, so
// receive() finds every member set.
void OtherRoad::start(RoomKey key, PeerBook& book, Intake intake, EdgeFaults faults) {
    key_ = std::move(key);
    book_ = &book;
    intake_ = std::move(intake);
    faults_ = faults;
    draws_.seed(faults.seed);
    running_ = true;
    thread_ = std::thread([this] { receive(); });
}

// A second call does nothing, as the destructor needs after an explicit stop. Never call it from
// the intake, which runs on the thread being joined. Datagrams still held back are dropped.
void OtherRoad::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

// Grows at every send, and across a restart too: microseconds of the wall
// clock, or one more than the last when the clock has not moved on.
std::uint64_t OtherRoad::nextCounter() {
    using namespace std::chrono;
    const auto now = static_cast<std::uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    std::uint64_t last = counter_.load();
    std::uint64_t next = 0;
    // With the clock and the last counter both at 1000, two threads may each try 1001. One wins;
    // the other's failed exchange reloads last as 1001, so it takes 1002.
    do {
        next = std::max(now, last + 1);
    } while (!counter_.compare_exchange_weak(last, next));
    return next;
}

void OtherRoad::send(const std::string& text, const std::vector<sockaddr_in>& to) {
    if (socket_ < 0 || !key_ || to.empty()) return;
    const std::string sealed = key_->seal(nextCounter(), text);
    if (sealed.size() > kMaxDatagram) return;
    bool twice = false;
    {
        // Remembering the datagram and reading the flag under one lock leaves no gap around a
        // drop: either the flag is already set and this call sends twice, or serviceRoadLive finds
        // the datagram in recent_.
        std::lock_guard<std::mutex> lock(recentMutex_);
        keepRecent(std::chrono::steady_clock::now(), sealed, to);
        twice = serviceDown_;
    }
    sendSealed(sealed, to);
    if (twice) sendSealed(sealed, to);
}

void OtherRoad::sendSealed(const std::string& sealed, const std::vector<sockaddr_in>& to) const {
    for (const sockaddr_in& peer : to) {
        sendto(socket_, sealed.data(), sealed.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer);
    }
}

// REQUIRES: recentMutex_ held.
void OtherRoad::keepRecent(std::chrono::steady_clock::time_point now, const std::string& sealed,
                           const std::vector<sockaddr_in>& to) {
    while (!recent_.empty() && now - recent_.front().at > kRecentMs) recent_.pop_front();
    recent_.push_back(Sent{now, sealed, to});
}

void OtherRoad::serviceRoadLive(bool live) {
    std::deque<Sent> again;
    {
        std::lock_guard<std::mutex> lock(recentMutex_);
        // Only the change from live to down resends; a repeated down report does not.
        const bool wentDown = !live && !serviceDown_;
        serviceDown_ = !live;
        if (!wentDown) return;
        const auto now = std::chrono::steady_clock::now();
        while (!recent_.empty() && now - recent_.front().at > kRecentMs) recent_.pop_front();
        // Copied so that the sending happens without the lock.
        again = recent_;
    }
    // The same datagrams: a receiver that has a copy already drops this one.
    for (const Sent& sent : again) sendSealed(sent.sealed, sent.to);
}

void OtherRoad::takeIn(const Arrived& arrived) {
    const std::optional<TakenSignal> taken =
        takeDatagram(*key_, *book_, arrived.datagram.data(), arrived.datagram.size(), arrived.source);
    if (taken) intake_(*taken);
}

void OtherRoad::receive() {
    using Clock = std::chrono::steady_clock;
    std::vector<char> buffer(kMaxDatagram + 1);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    std::multimap<Clock::time_point, Arrived> heldBack;  // by when they are due
    while (running_) {
        int waitMs = kPollMs;
        if (!heldBack.empty()) {
            // Something due in 30 ms shortens the wait to 30, something due in 250 leaves it at
            // 100, and something overdue makes it 0.
            const auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(
                heldBack.begin()->first - Clock::now());
            waitMs = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(waitMs, untilDue.count())));
        }
        pollfd ready{socket_, POLLIN, 0};
        const bool readable = poll(&ready, 1, waitMs) > 0;
        // Runs before the readable check, so held datagrams are delivered on a silent socket too.
        while (!heldBack.empty() && heldBack.begin()->first <= Clock::now()) {
            takeIn(heldBack.begin()->second);
            heldBack.erase(heldBack.begin());
        }
        if (!readable) continue;
        sockaddr_in source{};
        socklen_t size = sizeof source;
        const ssize_t got = recvfrom(socket_, buffer.data(), kMaxDatagram, 0,
                                     reinterpret_cast<sockaddr*>(&source), &size);
        if (got <= 0 || size != sizeof source) continue;
        // A fault that is switched off uses up no draw, and a lost datagram takes no further ones.
        if (faults_.loss > 0 && draw(draws_) < faults_.loss) continue;
        const int copies = faults_.duplication > 0 && draw(draws_) < faults_.duplication ? 2 : 1;
        const bool delayed = faults_.delayShare > 0 && draw(draws_) < faults_.delayShare;
        const Arrived arrived{std::string(buffer.data(), static_cast<size_t>(got)), source};
        // Both copies share one delay decision, and datagrams arriving meanwhile overtake them.
        for (int copy = 0; copy < copies; ++copy) {
            if (delayed) {
                heldBack.emplace(Clock::now() + std::chrono::milliseconds(faults_.delayMs), arrived);
            } else {
                takeIn(arrived);
            }
        }
    }
}

}  // namespace participant
