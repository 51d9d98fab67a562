// kiv-demo --flood: the library under a flood that no room sends, to show
// its memory bounds at work.
#ifndef KIV_DEMO_FLOOD_H
#define KIV_DEMO_FLOOD_H

#include <cstddef>
#include <string>

struct FloodOptions {
    int signals = 3000000;        // on the service road during the outage
    int senders = 100000;         // invented, one other-road copy each
    size_t copyBytes = 64 * 1024; // the size of each copy
    int history = 1000;           // the flood's oldest, stored, that the area query brings back
    std::string libraryName;      // empty: the platform's file name
};

// Runs the flood and prints its report; returns the process exit code (1
// when the library held more than its ceiling or the area query's result
// did not reach the host).
int runFlood(const FloodOptions& options);

#endif
