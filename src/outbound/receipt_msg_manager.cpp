#include "outbound/receipt_msg_manager.h"

#include "host/kiv_log.h"

namespace kiv {

ReceiptMsgManager::ReceiptMsgManager() {
    purgeWorker = std::thread(&ReceiptMsgManager::runPurgeWorker, this);
    resendWorker = std::thread(&ReceiptMsgManager::runResendWorker, this);
}

ReceiptMsgManager::~ReceiptMsgManager() {
    purgeWait.stop();
    purgeWorker.join();
    resendWait.stop();
    resendWorker.join();

    std::list<ReceiptRecord*> pending;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pending.swap(pendingReceipts);
    }
    for (ReceiptRecord* record : pending) delete record;
    KIV_LOG(kLogInfo, "~ReceiptMsgManager()");
    for (ReceivedReceipt* seen : recvReceiptIds) delete seen;
    recvReceiptIds.clear();
}

void ReceiptMsgManager::runResendWorker() {
    while (resendWait.wait(kResendPassMs)) resendPass();
}

void ReceiptMsgManager::runPurgeWorker() {
    while (purgeWait.wait(kPurgePassMs)) purgePass();
}

}  // namespace kiv
