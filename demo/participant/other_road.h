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
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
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
    // While the service road is down the copy goes twice: the other road
    // is then the room's only road, and a datagram lost has no other way.
    void send(const std::string& text, const std::vector<sockaddr_in>& to);

    // What the service told of its road. When it goes down, the copies of
    // the last kRecentMs go once more: a signal the service stored before
    // may never have reached a receiver on either road, and the library
    // asks the history for such a gap at most every 5 s, a second after
    // it showed; a service that dies meanwhile is never asked, and the
    // receiver has nothing but these copies. Any thread.
    void serviceRoadLive(bool live);
    static constexpr std::chrono::milliseconds kRecentMs{6000};

private:
    struct Sent {
        std::chrono::steady_clock::time_point at;
        std::string sealed;
        std::vector<sockaddr_in> to;
    };
    struct Arrived {
        std::string datagram;
        sockaddr_in source;
    };
    void receive();
    void takeIn(const Arrived& arrived);
    void sendSealed(const std::string& sealed, const std::vector<sockaddr_in>& to) const;
    void keepRecent(std::chrono::steady_clock::time_point now, const std::string& sealed,
                    const std::vector<sockaddr_in>& to);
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
    std::mutex recentMutex_;
    std::deque<Sent> recent_;  // the last kRecentMs of sends, oldest first; guarded by recentMutex_
    bool serviceDown_ = false;  // guarded by recentMutex_
};

}  // namespace participant

#endif
