// The host's other road between participants: one UDP datagram per copy,
// sealed with the room's key, to the address the peer book has for each
// receiver. A datagram is taken in from any address when the key sealed it
// (datagram_intake.h), and its sender's address is learnt from it.
//
// Threads: send() from any thread; the receiving thread (start to stop)
// calls the intake.
#ifndef KIV_DEMO_PARTICIPANT_OTHER_ROAD_H
#define KIV_DEMO_PARTICIPANT_OTHER_ROAD_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "demo/participant/datagram_intake.h"
#include "demo/participant/datagram_seal.h"
#include "demo/participant/peer_book.h"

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
    using Intake = std::function<void(const TakenSignal& signal)>;

    ~OtherRoad();

    // Binds the socket; port 0 takes a free one. False with error set.
    bool open(const std::string& bindAddress, int port, std::string& error);
    std::string boundAddress() const { return bound_; }

    // `book` must outlive the road; the faults act on what arrives.
    void start(RoomKey key, PeerBook& book, Intake intake, EdgeFaults faults);
    void stop();

    // Seals the text and sends it to each address. REQUIRES: started.
    void send(const std::string& text, const std::vector<sockaddr_in>& to);

private:
    struct Arrived {
        std::string datagram;
        sockaddr_in source;
    };
    void receive();
    void takeIn(const Arrived& arrived);
    std::uint64_t nextCounter();

    int socket_ = -1;
    std::string bound_;
    std::optional<RoomKey> key_;  // set by start before the thread runs
    PeerBook* book_ = nullptr;    // set by start before the thread runs
    Intake intake_;               // set by start before the thread runs
    EdgeFaults faults_;           // set by start before the thread runs
    std::mt19937 draws_;          // receiving thread only
    std::atomic<std::uint64_t> counter_{0};  // the last counter sealed
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace participant

#endif
