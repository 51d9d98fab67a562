// How long the ordering worker waits for the other road's copy of a gap.
#ifndef KIV_ORDERING_GAP_WAIT_H
#define KIV_ORDERING_GAP_WAIT_H

#include <cstdint>

namespace kiv {

// The wait when nothing else is set. A copy still on its way comes a few
// to some tens of milliseconds after the later signal that revealed its
// gap would have come on time (the worker counts the wait from then). Measured on the classroom room at 30% loss per road with half the
// copies 50 ms late, 50 signals a second per sender: a wait of 20 ms leaves
// 1.2% of the signals either road carried undelivered, 30 ms 0.2%, 40 ms
// and more 0.05%; 30 ms is where delivery stops rising much.
//
// What it costs, a wait of 30 ms against none (scripts/measure_gap_wait.py,
// one run each, latency from the send to the host):
// - 10 participants at the sweep's rate, loss 0-50% on both roads: p50 and
//   p99 within a few ms and 4% of each other (the p99 of a lossy run is the
//   recovery's, hundreds of ms), delivery the same;
// - the campaign's 10 signals a second a sender, 30% loss: p50 13 ms both,
//   p99 318 -> 339 ms, delivered 89.7% -> 90.4%; with duplication and
//   reordering, or everything at once with a 12 s outage: no change;
// - 50 a second a sender, 30% loss, half reordered by 50 ms: p50 48 -> 54
//   ms, p99 118 -> 114 ms, delivered 89.0% -> 91.1%.
// A sender behind a gap waits at most this long, so the wait adds about
// its length where gaps are many and the latency is otherwise short: at
// 150 signals a second a sender the p99 rose from 11.4 to 40.9 ms.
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
