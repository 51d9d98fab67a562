// The command line of kiv-participant.
#ifndef KIV_DEMO_PARTICIPANT_PARTICIPANT_OPTIONS_H
#define KIV_DEMO_PARTICIPANT_PARTICIPANT_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace participant {

struct Outage {
    int startMs = 0;  // after the start of sending
    int lengthMs = 0;
};

struct ParticipantOptions {
    std::string user;
    std::string room = "room-42";
    std::string servers;                 // comma-separated broker URLs
    std::string udpBind = "127.0.0.1";   // the other road's address
    int udpPort = 0;                     // 0: a free port
    bool teacher = false;
    bool otherRoad = true;               // false: the library's copies go nowhere
    std::int64_t startAtMs = 0;          // wall clock; 0: as soon as the room is entered
    int durationMs = 20000;              // of sending
    int drainMs = 9000;                  // after sending, before leaving
    double rate = 5.0;                   // signals per second
    double receiptShare = 0.2;           // to one participant, asking for a receipt
    double controlShare = 0.02;          // class control, teacher only
    double notificationShare = 0.02;     // hand raised through the service
    double loss = 0.0;                   // at this participant's edge, per road
    double duplication = 0.0;
    double delayShare = 0.0;             // held back by delayMs (reordering)
    int delayMs = 0;
    std::vector<Outage> outages;
    unsigned seed = 1;
    bool libraryLog = false;             // the library's log lines to standard error
    std::string ledger;
    std::string library;                 // libkiv_signal.so
    std::string service;                 // the broker's libsignal_sdk.so
};

// Reads the command line. -1 to go on; else the exit code, the help or the
// error already printed: 0 after -h/--help, 2 after a bad or missing option.
int parseOptions(int argc, char** argv, ParticipantOptions& options);

}  // namespace participant

#endif
