// What the host of a classroom run received from the library, recorded by
// its two host functions on whatever thread the library calls them.
#ifndef KIV_DEMO_CLASSROOM_HOST_RECORD_H
#define KIV_DEMO_CLASSROOM_HOST_RECORD_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kiv_signal.h"

namespace classroom {

// The sender of the run's closing marker, a signal that no participant
// sends.
constexpr const char* kMarkerSender = "kiv-demo-marker";

struct Delivery {
    std::string sender;
    int seq = 0;
    int64_t atMs = 0;  // room clock
};

struct ReceiptResult {
    std::string receiptId;
    int code = 0;
    int64_t atMs = 0;
};

// A copy of everything recorded so far.
struct HostRecord {
    std::vector<Delivery> deliveries;  // "signal_onReceiveSignalCallback", in order
    std::vector<ReceiptResult> receiptResults;
    std::map<std::string, int64_t> eventCounts;  // by event name
    // The library's level-1 lines that say a memory bound was reached.
    std::vector<std::string> boundLines;
};

// The host functions of a classroom run. One per process: the library
// calls plain functions.
class ClassroomHost {
public:
    static ClassroomHost& instance();

    static void KIV_CALL notify(const char* name, const char* payload, int, int);
    // Log lines and the library's other-road copies: the room's participants
    // read the local user's signals from the service road, so only the lines
    // that say a memory bound was reached are kept.
    static void KIV_CALL out(const char* method, intptr_t value, const void* value2, int, void*,
                             int);

    // The room clock that stamps each record; a new run waits for its own
    // closing marker.
    void attach(std::function<int64_t()> clock);
    void detach();

    HostRecord record();
    // True once the library handed the host the closing marker of the run
    // (see kMarkerSender); the marker is no delivery of the room's.
    bool markerReceived();
    bool roomEntered(int& code);

private:
    ClassroomHost() = default;
    void recordEvent(const std::string& name, const std::string& payload);

    std::mutex mutex;
    HostRecord recorded;                           // guarded by `mutex`
    std::function<int64_t()> clock;                // guarded by `mutex`
    int enterRoomCode = -1;                        // guarded by `mutex`; -1 until it arrives
    bool markerSeen = false;                       // guarded by `mutex`
};

}  // namespace classroom

#endif
