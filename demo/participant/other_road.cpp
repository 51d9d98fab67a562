#include "other_road.h"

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

constexpr int kPollMs = 100;
constexpr size_t kMaxDatagram = 65507;

std::pair<std::uint32_t, std::uint16_t> keyOf(const sockaddr_in& address) {
    return {address.sin_addr.s_addr, address.sin_port};
}

}  // namespace

std::optional<sockaddr_in> parseAddress(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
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
    stop();
    if (socket_ >= 0) close(socket_);
}

bool OtherRoad::open(const std::string& bindAddress, int port, std::string& error) {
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
    bound_ = addressText(*address);
    return true;
}

void OtherRoad::start(Intake intake, PeerAddresses peers, EdgeFaults faults) {
    intake_ = std::move(intake);
    peers_ = std::move(peers);
    faults_ = faults;
    draws_.seed(faults.seed);
    running_ = true;
    thread_ = std::thread([this] { receive(); });
}

void OtherRoad::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void OtherRoad::send(const std::string& text, const std::vector<sockaddr_in>& to) const {
    if (socket_ < 0 || text.size() > kMaxDatagram) return;
    for (const sockaddr_in& peer : to) {
        sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer);
    }
}

bool OtherRoad::fromPeer(const sockaddr_in& source) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (accepted_.count(keyOf(source)) != 0) return true;
    }
    const std::vector<sockaddr_in> present = peers_();
    std::lock_guard<std::mutex> lock(mutex);
    for (const sockaddr_in& peer : present) accepted_.insert(keyOf(peer));
    return accepted_.count(keyOf(source)) != 0;
}

void OtherRoad::receive() {
    using Clock = std::chrono::steady_clock;
    std::vector<char> buffer(kMaxDatagram + 1);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    std::multimap<Clock::time_point, std::string> heldBack;  // by when they are due
    while (running_) {
        int waitMs = kPollMs;
        if (!heldBack.empty()) {
            const auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(
                heldBack.begin()->first - Clock::now());
            waitMs = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(waitMs, untilDue.count())));
        }
        pollfd ready{socket_, POLLIN, 0};
        const bool readable = poll(&ready, 1, waitMs) > 0;
        while (!heldBack.empty() && heldBack.begin()->first <= Clock::now()) {
            intake_(heldBack.begin()->second);
            heldBack.erase(heldBack.begin());
        }
        if (!readable) continue;
        sockaddr_in source{};
        socklen_t size = sizeof source;
        const ssize_t got = recvfrom(socket_, buffer.data(), kMaxDatagram, 0,
                                     reinterpret_cast<sockaddr*>(&source), &size);
        if (got <= 0 || size != sizeof source || !fromPeer(source)) continue;
        if (faults_.loss > 0 && draw(draws_) < faults_.loss) continue;
        const int copies = faults_.duplication > 0 && draw(draws_) < faults_.duplication ? 2 : 1;
        const bool delayed = faults_.delayShare > 0 && draw(draws_) < faults_.delayShare;
        const std::string text(buffer.data(), static_cast<size_t>(got));
        for (int copy = 0; copy < copies; ++copy) {
            if (delayed) {
                heldBack.emplace(Clock::now() + std::chrono::milliseconds(faults_.delayMs), text);
            } else {
                intake_(text);
            }
        }
    }
}

}  // namespace participant
