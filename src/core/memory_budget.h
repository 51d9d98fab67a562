// The ceilings on what peers, floods and outages can make the library hold.
// The library lives in a 32-bit host process (about 2 GB of address space,
// shared with the host's video and UI); every store that grows with what
// the network sends has a budget here, and together they keep the
// library's own memory under kLibraryCeilingBytes in the worst case,
// transient copies included.
//
// The budgets are sized from a normal room: 200 participants sending 20 signals a
// second each (4 000 a second), signals of 150 to 250 bytes (the classroom
// run's are 120 to 170), a 60 s outage. Such a room holds 240 000 signals
// when the network returns, the area query brings back about as many, and
// the duplicate window then takes both within seconds; none of it reaches a
// budget below.
//
// A record is charged its text plus a fixed overhead that covers the
// record, its queue slot and the allocator's headers (measured on the 64-bit
// build, so the 32-bit DLL holds less than it is charged).
#ifndef KIV_CORE_MEMORY_BUDGET_H
#define KIV_CORE_MEMORY_BUDGET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kiv {
namespace budget {

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// The largest single signal text taken in, on either road and from a
// history reply. A classroom signal is a short action list: a chat line, a
// page turn, a pen stroke (a few hundred points is 4 KiB, a very long one of
// a few thousand points about 40 KiB). 64 KiB leaves room for the longest
// stroke; what is larger is no classroom signal, and is dropped with a
// level-1 line before it is copied again.
constexpr size_t kMaxSignalTextBytes = 64 * kKiB;

// What one held record costs besides its text: the record with its five
// texts, its queue slot and the allocator's headers (the flood benchmark
// measured 223 bytes on the 64-bit build). A service-road signal waits in
// the intake queue as its text and a 48-byte slot (212 bytes in all for a
// 145-byte signal), and is charged from the start what its record will
// cost once the ordering worker takes it, so that taking a full queue out
// after an outage never carries the held signals past their budget.
constexpr size_t kRecordOverheadBytes = 256;

// Service-road signals held for the ordering worker: in the intake queue,
// in the worker's hands, behind a gap wait (for at most the wait, which the
// budget does not cut short: queued signals go first), and held back over
// an area query. The normal room's 60 s outage charges 240 000 x (250 +
// 256) B = 116 MiB at most, the seconds of settling and querying after it
// 6 MiB more. At the budget the
// oldest held signals are dropped (one level-1 line a burst); after an
// outage of 10 s or more the area query recovers them from the history.
constexpr size_t kHeldSignalBudgetBytes = 128 * kMiB;

// The other road's cache of copies for gap filling and for what the service
// road does not bring. The ordering worker takes each copy out within a
// second of its arrival, so a normal room keeps about 4 000 copies x 570 B
// = 2.2 MiB; with the workers stopped copies stay for up to a minute, 240 000
// of them, and the budget takes the least likely to fill a gap first. 32 MiB
// is some 56 000 copies, fourteen seconds of the normal room.
constexpr size_t kOtherRoadCacheBudgetBytes = 32 * kMiB;
// A cached copy's entry in the order of arrival: a list node of a map
// iterator, a number and a time, and the allocator's header.
constexpr size_t kCopyArrivalOverheadBytes = 64;
// Senders the cache keeps copies of: a room of up to 4 096 participants.
constexpr size_t kOtherRoadCacheSenderBudget = 4096;
// What a sender's entry costs besides its id (and, in the cache, its
// copies): the map node, the node of the recency list, allocator headers.
// The sequence map's is the larger, 160 bytes on the 64-bit build, as the
// heap holds it (budget/seq_map_senders): a map node of 128 (its 40-byte
// order among them) and a list node of 32.
constexpr size_t kSenderEntryOverheadBytes = 160;

// The duplicate window: a key is charged its entry (its text, inline up to
// a string's own capacity, and its time, 40 bytes on the 64-bit build and 32
// on the 32-bit one), its share of the queue's blocks, and a text too long
// to sit inline. The normal room's burst after an outage puts at most
// 480 000 keys of about 10 characters into it within 30 s: 20 MiB. Past the
// budget the oldest keys are forgotten early (one level-1 line a burst).
constexpr size_t kKeyWindowBudgetBytes = 48 * kMiB;
// The window's slot table (4 bytes a slot, a power of two, at most half
// full) is not charged per key but bounded by the most keys the budget
// holds, none charged less than its entry; while it grows it holds the
// table it grows from as well.
constexpr size_t kSmallestKeyChargeBytes = sizeof(std::string) + sizeof(int64_t);
constexpr size_t powerOfTwoAtLeast(size_t n) {
    size_t power = 1;
    while (power < n) power *= 2;
    return power;
}
constexpr size_t kMostWindowKeys = kKeyWindowBudgetBytes / kSmallestKeyChargeBytes + 1;
constexpr size_t kKeyTablePeakBytes =
    powerOfTwoAtLeast(2 * kMostWindowKeys) * sizeof(uint32_t) * 3 / 2;

// The last sequence number of each sender seen on the service road: a
// sender is charged its id and kSenderEntryOverheadBytes. 8 MiB is some
// 50 000 senders of short ids; past it the sender not heard from for the
// longest time is forgotten, and its next signal is taken as its first.
constexpr size_t kSeqMapBudgetBytes = 8 * kMiB;

// The receipt ids seen in the last 10 s, each charged its text and 128 bytes
// (the record, its list node, its index entry). A classroom sees a few a
// second; 4 MiB holds some 25 000 of the 38-character ids. Past it the
// oldest are forgotten early: a repeat of one may then be answered twice,
// which is the lesser harm than refusing a new id, which would drop a live
// signal.
constexpr size_t kReceiptIdOverheadBytes = 128;
constexpr size_t kReceivedReceiptBudgetBytes = 4 * kMiB;

// Signals waiting for the host's notify callback: while the dispatch queue
// charges more, the ordering worker waits before it hands on more, so a host
// slow to return holds signals back in the held budget instead. 16 MiB is
// some 40 000 signals, seconds of the normal room's burst.
constexpr size_t kDispatchBudgetBytes = 16 * kMiB;
// The worker hands signals on in batches of at most this many, each once
// the queue has room: the queue holds at most its budget and one batch.
constexpr size_t kDispatchBatchRecords = 64;
constexpr size_t kDispatchPeakBytes =
    kDispatchBudgetBytes + kDispatchBatchRecords * (kMaxSignalTextBytes + kRecordOverheadBytes);

// The history reply buffer grows to twice what the service says a page
// needs, but never beyond this: a page of 500 signals averaging 8 KiB, JSON
// escaping included (a classroom page is about 100 KiB). A page that needs
// more ends the query as an allocation failure does.
constexpr size_t kMaxReplyBufferBytes = 8 * kMiB;

// What the area query collects, charged as held records are: the result of
// the normal room's 60 s outage (240 000 signals, at most 116 MiB) stays
// below it. Paging stops at it with a level-1 line.
constexpr size_t kAreaResultBudgetBytes = 128 * kMiB;

// What the mid query collects at the start of work, charged the same way:
// the stored history the host is shown before the live signals, some
// 100 000 classroom signals. Paging stops at it with a level-1 line.
constexpr size_t kMidResultBudgetBytes = 32 * kMiB;

// The keys of signals handed on from an other-road copy, kept for two
// minutes so that their service twin, should the service store and push it
// that late, is still known as a repeat: a key stored twice (its place in
// the age order and its index entry with the actions' hash) and 128 bytes
// of nodes and headers, some 14 000 keys of the normal room's length. Only
// what the service road did not bring in time comes here; past the budget
// the oldest keys go, which lets their twins through only if they come
// later still.
constexpr size_t kCopiesAheadBudgetBytes = 2 * kMiB;
constexpr size_t kCopyAheadOverheadBytes = 128;

// The numbers of gaps that neither road filled, waiting to be asked of the
// history (a key, two map nodes, its times: about 256 bytes each). A
// classroom gives up a few a second; past the budget the oldest go.
constexpr size_t kPendingGapNumberBudget = 16384;
constexpr size_t kPendingGapBytes = kPendingGapNumberBudget * 256;

// The worst case, transient copies included.
// - Held signals: their budget once, wherever they are: in the intake
//   queue, in the worker's hands, behind a gap wait (where a signal holds
//   its text and record alone, not its parse), held over an area query.
// - An area query: its result (the budget) is built while the held signals
//   wait, page by page, each page freed once it is made into records.
// - One page in flight per query: the buffer, the reply text and its parse
//   (about three times the buffer).
// - The mid query, which may run beside an area query at the start of work:
//   its pages are collected (the budget), then written out as one text,
//   parsed again and made into records page by page: the budget twice over
//   at its peak.
// - The cache, the window, the sequence map, the receipt ids and the keys
//   of copies handed on ahead of the service at their budgets, and the
//   window's slot table at its peak.
// - The dispatch queue while the ordering worker waits for the host: its
//   budget and the batch handed on when it last had room.
// - The gaps waiting to be asked for.
// - Per text in flight: each road's entry copies a text at most twice, and
//   the ordering worker parses the one it looks at (a parse tree is some
//   ten times its text: 1 479 bytes for a 158-byte signal; 16 times is
//   allowed).
// Together 511.27 MiB.
constexpr size_t kPageInFlightBytes = 3 * kMaxReplyBufferBytes;
constexpr size_t kParseInFlightBytes = 16 * kMaxSignalTextBytes;
constexpr size_t kWorstCaseBytes =
    kHeldSignalBudgetBytes + kAreaResultBudgetBytes + 2 * kMidResultBudgetBytes +
    2 * kPageInFlightBytes + kOtherRoadCacheBudgetBytes + kKeyWindowBudgetBytes +
    kKeyTablePeakBytes +
    kSeqMapBudgetBytes + kDispatchPeakBytes + kReceivedReceiptBudgetBytes +
    kCopiesAheadBudgetBytes + kPendingGapBytes +
    4 * kMaxSignalTextBytes + kParseInFlightBytes;

// The ceiling the budgets must keep within, leaving the host most of its
// 2 GB address space.
constexpr size_t kLibraryCeilingBytes = 512 * kMiB;
static_assert(kWorstCaseBytes < kLibraryCeilingBytes, "the budgets exceed the library's ceiling");

}  // namespace budget
}  // namespace kiv

#endif
