// The command line of kiv-demo.
#ifndef KIV_DEMO_CLASSROOM_CLASSROOM_OPTIONS_H
#define KIV_DEMO_CLASSROOM_CLASSROOM_OPTIONS_H

#include <string>

#include "demo/classroom/classroom_run.h"

namespace classroom {

struct DemoOptions {
    RunOptions run;
    bool json = false;      // the report as JSON on standard output
    bool lesson = false;    // the short scripted lesson instead of a classroom
    bool sweep = false;     // delivery against loss rate: CSV and SVG
    bool flood = false;     // the memory bounds under a flood instead of a classroom
    std::string sweepPrefix = "delivery_sweep";
    // Each delivered signal's arrivals and delivery written there as CSV.
    std::string timingsFile;
    // The room of participant processes on the broker (Linux).
    bool nats = false;
    std::string natsUrl;            // empty: a broker of our own
    bool participantsGiven = false; // else 8 participants in the broker's room
    int restartServerAtMs = -1;
    int killServerAtMs = -1;  // the local broker killed then, not restarted
    std::string ledgerDir;          // keep the participants' ledgers there
    std::string reportLedgers;      // only report on the ledgers in this folder
};

// The default classroom: 20 participants for 30 s, 10% loss on each road,
// one 12 s outage.
DemoOptions defaultOptions();

// Reads the command line over the defaults. -1 to go on; else the exit
// code, the help or the error already printed: 0 after -h/--help, 2 after a
// bad option.
int parseOptions(int argc, char** argv, DemoOptions& options);

}  // namespace classroom

#endif
