// The host's other road between participants: one UDP datagram per copy,
// to the address each participant announces in its presence in the room.
// A datagram is taken in only from an address a present peer announced.
//
// Threads: send() from any thread; the receiving thread (start to stop)
// calls the intake. The accepted sources are guarded by `mutex`.
#ifndef KIV_DEMO_PARTICIPANT_OTHER_ROAD_H
#define KIV_DEMO_PARTICIPANT_OTHER_ROAD_H

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace participant {

// "192.0.2.1:7000" as an IPv4 socket address; nullopt when it is not one.
std::optional<sockaddr_in> parseAddress(const std::string& text);
std::string addressText(const sockaddr_in& address);

struct EdgeFaults {
    double loss = 0.0;
    double duplication = 0.0;
    double delayShare = 0.0;  // held back by delayMs; later ones overtake them
    int delayMs = 0;
    unsigned seed = 1;
};

class OtherRoad {
public:
    using Intake = std::function<void(const std::string& text)>;
    // The addresses of the peers present now; asked when a datagram comes
    // from an address not seen before.
    using PeerAddresses = std::function<std::vector<sockaddr_in>()>;

    ~OtherRoad();

    // Binds the socket; port 0 takes a free one. False with error set.
    bool open(const std::string& bindAddress, int port, std::string& error);
    std::string boundAddress() const { return bound_; }

    void start(Intake intake, PeerAddresses peers, EdgeFaults faults);
    void stop();

    void send(const std::string& text, const std::vector<sockaddr_in>& to) const;

private:
    void receive();
    bool fromPeer(const sockaddr_in& source);

    int socket_ = -1;
    std::string bound_;
    Intake intake_;        // set by start before the thread runs
    PeerAddresses peers_;  // set by start before the thread runs
    EdgeFaults faults_;    // set by start before the thread runs
    std::mt19937 draws_;   // receiving thread only
    std::atomic<bool> running_{false};
    std::thread thread_;

    std::mutex mutex;
    std::set<std::pair<std::uint32_t, std::uint16_t>> accepted_;  // guarded by `mutex`
};

}  // namespace participant

#endif
