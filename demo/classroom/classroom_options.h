// The command line of kiv-demo.
#ifndef KIV_DEMO_CLASSROOM_CLASSROOM_OPTIONS_H
#define KIV_DEMO_CLASSROOM_CLASSROOM_OPTIONS_H

#include <string>
#include <vector>

#include "classroom_run.h"

namespace classroom {

struct DemoOptions {
    RunOptions run;
    bool json = false;      // the report as JSON on standard output
    bool lesson = false;    // the short scripted lesson instead of a classroom
    bool sweep = false;     // delivery against loss rate: CSV and SVG
    bool flood = false;     // the memory bounds under a flood instead of a classroom
    std::string sweepPrefix = "delivery_sweep";
    bool help = false;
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

// Reads the arguments over the defaults; false with error set on a bad one.
bool parseOptions(const std::vector<std::string>& args, DemoOptions& options, std::string& error);

const char* usageText();

}  // namespace classroom

#endif
