// Receipt tracking: signals of ours that await a receipt, resent while none
// comes, and the receipt ids recently seen in received signals.
#ifndef KIV_OUTBOUND_RECEIPT_MSG_MANAGER_H
#define KIV_OUTBOUND_RECEIPT_MSG_MANAGER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/budget_charge.h"
#include "core/memory_budget.h"
#include "outbound/stop_wait.h"
#include "platform/mutex.h"

namespace kiv {

// One sent signal awaiting its receipt.
struct ReceiptRecord {
    std::string receiptId;
    std::vector<int32_t> resendWaits{2000, 2000, 2000};  // ms before each check
    std::atomic<bool> acked{false};  // set under `pendingMutex`, read without it
    // Its send was refused: no answer can come, and it ends without an
    // event. Set under `pendingMutex`, read without it.
    std::atomic<bool> withdrawn{false};
    // Reported lost: an answer that comes later finds it settled. Set under
    // `pendingMutex` only while acked is false, so that a record is settled
    // one way, answered or lost, never both.
    std::atomic<bool> givenUp{false};
    std::string base;
    std::string body;
    int32_t sendMode = 0;
    int64_t lastSendTime = 0;  // resend worker only (and its creator)
    int32_t tries = 0;         // resend worker only
};

// One receipt id seen in a received signal.
struct ReceivedReceipt {
    std::string receiptId;
    // Tick count at first sight, moved on by the long outages since
    // (resumeReceivedAges).
    uint32_t firstSeen = 0;
};

// Runs the resend worker and the purge worker from construction to
// destruction.
class ReceiptMsgManager {
public:
    // Sends a tracked signal again: (base, body, method, sendMode) gives 0
    // when the service accepted it.
    using ResendFn = std::function<int(const std::string& base, const std::string& body,
                                       const std::string& method, int sendMode)>;

    explicit ReceiptMsgManager(ResendFn resend,
                               size_t receivedBudgetBytes = budget::kReceivedReceiptBudgetBytes);
    ~ReceiptMsgManager();

    ReceiptMsgManager(const ReceiptMsgManager&) = delete;
    ReceiptMsgManager& operator=(const ReceiptMsgManager&) = delete;

    static constexpr int kResendPassMs = 500;
    static constexpr int kPurgePassMs = 2000;
    // As long as the ordering's duplicate window (30 s): after an outage of
    // 10 s or more, the area query can bring back a resend whose first copy
    // was handed on before the outage, and it must still be known then.
    static constexpr uint32_t kReceivedReceiptLifeMs = 30000;

    // Takes ownership of a record before its first send, so that an answer
    // that comes while the service call has not returned yet finds it:
    // the service may carry the signal and the receiver answer before the
    // call returns. Gives the number that withdrawReceipt takes.
    uint64_t addPendingReceipt(ReceiptRecord* record);

    // The first send of the record added with this number was refused: it
    // is answered by nobody and ends silently, at the next resend pass.
    // Nothing happens when the record is gone already.
    void withdrawReceipt(uint64_t trackingNumber);

    // Marks the first record with this id that is neither withdrawn nor
    // given up as answered and raises "onReceiptResult" with code 0 (after
    // releasing the lock). An unknown id does nothing.
    void ackReceipt(const std::string& receiptId);

    // True when the id was seen before; otherwise remembers it from now on.
    // Past the budget the oldest ids are forgotten early (a level-1 line a
    // burst, from the purge worker).
    bool isReceiptRepeated(const std::string& receiptId);

    // The received ids age on the ordering's clock, as the duplicate
    // window's keys do: not while the ordering worker waits out an outage
    // (when a resend may come back through the area query), and after a
    // long one each id is moved on by the time the worker was held.
    // holdReceivedAges stops the purge from forgetting ids by age;
    // resumeReceivedAges moves every id on by byMs (nothing when byMs is
    // not positive) and lets the purge go on; it does nothing when the ages
    // are not held. Ordering worker only.
    void holdReceivedAges();
    void resumeReceivedAges(int64_t byMs);

    // Raises "onReceiptResult" with {"code", "base", "body"}.
    static void reportReceiptResult(int code, const std::string& base, const std::string& body);

    // The records tracked: not withdrawn, and not dropped by the resend
    // worker yet.
    size_t pendingCount();
    size_t receivedCount();
    // Passes completed so far, for tests that wait for the next pass.
    uint64_t resendPasses() const { return resendPasses_.load(); }
    uint64_t purgePasses() const { return purgePasses_.load(); }

private:
    void runResendWorker();
    void runPurgeWorker();
    void resendPass();
    // True when the record is done with: answered, given up, refused or
    // withdrawn.
    bool checkRecord(ReceiptRecord& record);
    // Settles an unanswered record as lost; false when an answer settled it
    // first.
    bool giveUp(ReceiptRecord& record);
    void purgePass();
    void removePendingReceipt(ReceiptRecord* record);
    // The records tracked, copied under the lock.
    std::list<ReceiptRecord*> pendingRecords();

    // A tracked record, and the number addPendingReceipt gave it.
    struct PendingReceipt {
        ReceiptRecord* record;
        uint64_t trackingNumber;
    };

    const ResendFn resend;
    std::list<PendingReceipt> pendingReceipts GUARDED_BY(pendingMutex);
    uint64_t nextTrackingNumber GUARDED_BY(pendingMutex) = 1;
    Mutex pendingMutex;
    std::thread resendWorker;
    std::list<ReceivedReceipt*> recvReceiptIds GUARDED_BY(recvReceiptMutex);
    // The ids of recvReceiptIds, and what they are charged.
    std::unordered_set<std::string> recvReceiptIndex GUARDED_BY(recvReceiptMutex);
    size_t recvReceiptBytes GUARDED_BY(recvReceiptMutex) = 0;
    bool receivedAgesHeld GUARDED_BY(recvReceiptMutex) = false;
    const size_t receivedBudgetBytes;
    BurstTally forgottenEarly;
    // The caller deletes the record.
    ReceivedReceipt* forgetOldestReceived() REQUIRES(recvReceiptMutex);
    Mutex recvReceiptMutex;
    std::thread purgeWorker;
    StopWait purgeWait;
    StopWait resendWait;
    std::atomic<uint64_t> resendPasses_{0};
    std::atomic<uint64_t> purgePasses_{0};
};

}  // namespace kiv

#endif
