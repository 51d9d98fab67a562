// How long the ordering worker waits for the other road's copy of a gap.
#ifndef KIV_ORDERING_GAP_WAIT_H
#define KIV_ORDERING_GAP_WAIT_H

#include <cstdint>

namespace kiv {

// The wait when nothing else is set. A copy still on its way comes a few
// to some tens of milliseconds after the later signal that revealed its
// gap. Measured on the classroom room at 30% loss per road with half the
// copies 50 ms late, 50 signals a second per sender: a wait of 20 ms leaves
// 1.2% of the signals either road carried undelivered, 30 ms 0.2%, 40 ms
// and more 0.05%; 30 ms is where delivery stops rising much, and it adds
// nothing to the p99 latency, which longer waits raise by their length.
constexpr uint32_t kDefaultGapWaitMs = 30;

// The longest wait the environment may set: a wait is latency added to
// every signal of the sender behind the gap.
constexpr uint32_t kMaxGapWaitMs = 1000;

// The environment variable through which the measurement runs (kiv-demo,
// the delivery campaign) set the wait of a library they load by name. Only
// builds made with KIV_GAP_WAIT_FROM_ENV read it (the development presets);
// the release builds take their settings from the exports alone.
constexpr const char* kGapWaitVariable = "KIV_GAP_WAIT_MS";

// The wait from kGapWaitVariable when the build reads it and it holds a
// whole number of milliseconds up to kMaxGapWaitMs, kDefaultGapWaitMs
// otherwise.
uint32_t initialGapWaitMs();

// The same rule applied to a text; null stands for an unset variable.
uint32_t gapWaitFromText(const char* text);

}  // namespace kiv

#endif
