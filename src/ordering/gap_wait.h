// How long the ordering worker waits for the other road's copy of a gap.
#ifndef KIV_ORDERING_GAP_WAIT_H
#define KIV_ORDERING_GAP_WAIT_H

#include <cstdint>

namespace kiv {

// The wait when nothing else is set. A copy the other road carries comes
// a few to some tens of milliseconds after the service road's later
// signals; measured on the classroom room (loss on both roads, copies
// delayed up to 50 ms), waits beyond this one deliver hardly more and only
// add latency to the signals held behind a gap.
constexpr uint32_t kDefaultGapWaitMs = 50;

// The longest wait the environment may set: a wait is latency added to
// every signal of the sender behind the gap.
constexpr uint32_t kMaxGapWaitMs = 1000;

// The environment variable through which the measurement runs (kiv-demo,
// the delivery campaign) set the wait of a library they load by name.
constexpr const char* kGapWaitVariable = "KIV_GAP_WAIT_MS";

// The wait from kGapWaitVariable when it holds a whole number of
// milliseconds up to kMaxGapWaitMs, kDefaultGapWaitMs otherwise.
uint32_t initialGapWaitMs();

// The same rule applied to a text; null stands for an unset variable.
uint32_t gapWaitFromText(const char* text);

}  // namespace kiv

#endif
