// Receipt tracking: signals of ours that await a receipt, and the receipt
// ids recently seen in received signals.
#ifndef KIV_OUTBOUND_RECEIPT_MSG_MANAGER_H
#define KIV_OUTBOUND_RECEIPT_MSG_MANAGER_H

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outbound/stop_wait.h"

namespace kiv {

// One sent signal awaiting its receipt.
struct ReceiptRecord {
    std::string receiptId;
    std::vector<int32_t> resendWaits{2000, 2000, 2000};  // ms before each check
    std::atomic<bool> acked{false};  // set under `pendingMutex`, read without it
    std::string base;
    std::string body;
    int32_t sendMode = 0;
    int64_t lastSendTime = 0;  // resend worker only
    int32_t tries = 0;         // resend worker only
};

// One receipt id seen in a received signal.
struct ReceivedReceipt {
    std::string receiptId;
    uint32_t firstSeen = 0;  // tick count at first sight
};

// Runs the resend worker and the purge worker from construction to
// destruction.
class ReceiptMsgManager {
public:
    ReceiptMsgManager();
    ~ReceiptMsgManager();

    ReceiptMsgManager(const ReceiptMsgManager&) = delete;
    ReceiptMsgManager& operator=(const ReceiptMsgManager&) = delete;

    static constexpr int kResendPassMs = 500;
    static constexpr int kPurgePassMs = 2000;

private:
    void runResendWorker();
    void runPurgeWorker();
    // Not built yet: the resend and purge passes come with receipt sending.
    void resendPass() {}
    void purgePass() {}

    std::list<ReceiptRecord*> pendingReceipts;  // guarded by `pendingMutex`
    std::mutex pendingMutex;
    std::thread resendWorker;
    std::list<ReceivedReceipt*> recvReceiptIds;  // guarded by `recvReceiptMutex`
    std::mutex recvReceiptMutex;
    std::thread purgeWorker;
    StopWait purgeWait;
    StopWait resendWait;
};

}  // namespace kiv

#endif
