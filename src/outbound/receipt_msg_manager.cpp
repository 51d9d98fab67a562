/*
 * Keeps two sets of receipts, each under its own mutex. Sent records wait in a pending list until
 * an acknowledgement, a withdrawal, a refused resend or the last timeout settles them; the other
 * threads only set flags on them, and the resend worker later acts on those flags and frees the
 * record. Ids seen in received signals sit in an oldest-first list with a hash index beside it,
 * and leave by age on the purge worker or earlier when their byte total passes the budget. Events
 * and sends run with neither mutex held.
 */
#include "outbound/receipt_msg_manager.h"

#include <algorithm>

#include "base/entry_guard.h"
#include "base/kiv_log.h"
#include "core/json_codec.h"
#include "core/started_thread.h"
#include "host/host_callbacks.h"
#include "platform/platform.h"

namespace kiv {

namespace {

// Adding and forgetting an id both use this sum, so recvReceiptBytes falls by exactly what it rose
// by.
size_t receiptCharge(const std::string& receiptId) {
    return receiptId.size() + budget::kReceiptIdOverheadBytes;
}

}  // namespace

ReceiptMsgManager::ReceiptMsgManager(ResendFn resendFn, size_t receivedBudgetBytes)
    : resend(std::move(resendFn)), receivedBudgetBytes(receivedBudgetBytes) {
    // The threads start in the body, not the initializer list: purgeWait and resendWait are
    // declared after the thread members, so an earlier start could use them before they are
    // constructed.
    purgeWorker = startThread([this] { runPurgeWorker(); });
    resendWorker = startThread([this] { runResendWorker(); });
}

ReceiptMsgManager::~ReceiptMsgManager() {
    // Each stop must come before its join, since a worker's loop ends only when its wait returns
    // false. Both workers are gone before the records and ids below are freed without regard to
    // them.
    purgeWait.stop();
    purgeWorker.join();
    resendWait.stop();
    resendWorker.join();

    for (ReceiptRecord* record : pendingRecords()) removePendingReceipt(record);  // no events
    KIV_LOG(kLogInfo, "~ReceiptMsgManager()");
    for (ReceivedReceipt* seen : recvReceiptIds) delete seen;
    recvReceiptIds.clear();
}

uint64_t ReceiptMsgManager::addPendingReceipt(ReceiptRecord* record) {
    MutexLock lock(pendingMutex);
    // Numbers start at 1 and are not handed out again, so one kept after its record was freed
    // matches nothing, whereas a freed record's address could be reused.
    const uint64_t trackingNumber = nextTrackingNumber++;
    pendingReceipts.push_back({record, trackingNumber});
    return trackingNumber;
}

// Only flagged: the resend worker may be looking at the record, and it
// alone unlinks and frees records.
void ReceiptMsgManager::withdrawReceipt(uint64_t trackingNumber) {
    MutexLock lock(pendingMutex);
    for (const PendingReceipt& pending : pendingReceipts) {
        if (pending.trackingNumber != trackingNumber) continue;
        pending.record->withdrawn.store(true);
        return;
    }
}

void ReceiptMsgManager::ackReceipt(const std::string& receiptId) {
    bool found = false;
    std::string base;
    std::string body;
    {
        MutexLock lock(pendingMutex);
        for (const PendingReceipt& pending : pendingReceipts) {
            ReceiptRecord* record = pending.record;
            if (record->receiptId != receiptId || record->withdrawn.load() ||
                record->givenUp.load())
                continue;
            record->acked.store(true);
            // Copied while the lock is held: once it is released, the resend worker may see acked
            // and delete the record before the event is raised.
            base = record->base;
            body = record->body;
            found = true;
            break;
        }
    }
    if (found) reportReceiptResult(0, base, body);
}

// After the unlinking no other thread can find the record, and the flag setters touch records only
// under the lock, so the delete can follow outside it.
void ReceiptMsgManager::removePendingReceipt(ReceiptRecord* record) {
    {
        MutexLock lock(pendingMutex);
        pendingReceipts.remove_if(
            [record](const PendingReceipt& pending) { return pending.record == record; });
    }
    delete record;
}

std::list<ReceiptRecord*> ReceiptMsgManager::pendingRecords() {
    std::list<ReceiptRecord*> records;
    MutexLock lock(pendingMutex);
    for (const PendingReceipt& pending : pendingReceipts) records.push_back(pending.record);
    return records;
}

bool ReceiptMsgManager::isReceiptRepeated(const std::string& receiptId) {
    std::vector<ReceivedReceipt*> forgotten;  // deleted after the lock
    {
        MutexLock lock(recvReceiptMutex);
        // The insert tests and remembers in one step, so of two threads bringing the same new id
        // only one gets false. A repeat leaves firstSeen as it was and does not lengthen the id's
        // life.
        if (!recvReceiptIndex.insert(receiptId).second) return true;
        const uint32_t now = platform::tickCountMs();
        recvReceiptIds.push_back(new ReceivedReceipt{receiptId, now});
        recvReceiptBytes += receiptCharge(receiptId);
        // With a budget of 100 and charges of 60 and 30, a new id of 40 makes 130; dropping the 60
        // leaves 70. The newest id stays even when it alone exceeds the budget.
        while (recvReceiptBytes > receivedBudgetBytes && recvReceiptIds.size() > 1)
            forgotten.push_back(forgetOldestReceived());
        if (!forgotten.empty()) forgottenEarly.add(forgotten.size(), 0, now);
    }
    for (ReceivedReceipt* seen : forgotten) delete seen;
    return false;
}

// The list must not be empty. New ids go to the back, so the front is the oldest.
ReceivedReceipt* ReceiptMsgManager::forgetOldestReceived() {
    ReceivedReceipt* oldest = recvReceiptIds.front();
    recvReceiptIds.pop_front();
    recvReceiptIndex.erase(oldest->receiptId);
    recvReceiptBytes -= receiptCharge(oldest->receiptId);
    return oldest;
}

void ReceiptMsgManager::holdReceivedAges() {
    MutexLock lock(recvReceiptMutex);
    receivedAgesHeld = true;
}

void ReceiptMsgManager::resumeReceivedAges(int64_t byMs) {
    MutexLock lock(recvReceiptMutex);
    if (!receivedAgesHeld) return;
    receivedAgesHeld = false;
    if (byMs <= 0) return;
    const uint32_t by = static_cast<uint32_t>(std::min<int64_t>(byMs, INT32_MAX));
    // An id first seen at tick 1000 and moved on by 15000 counts from 16000, so at tick 40000 its
    // age is 24000 and it is kept, instead of 39000 and expired.
    for (ReceivedReceipt* seen : recvReceiptIds) seen->firstSeen += by;
}

void ReceiptMsgManager::reportReceiptResult(int code, const std::string& base,
                                            const std::string& body) {
    Json::Value payload(Json::objectValue);
    payload["code"] = code;
    payload["base"] = base;
    payload["body"] = body;
    raiseEvent("onReceiptResult", toJsonText(payload));
}

size_t ReceiptMsgManager::pendingCount() {
    MutexLock lock(pendingMutex);
    size_t tracked = 0;
    for (const PendingReceipt& pending : pendingReceipts)
        if (!pending.record->withdrawn.load()) ++tracked;
    return tracked;
}

size_t ReceiptMsgManager::receivedCount() {
    MutexLock lock(recvReceiptMutex);
    return recvReceiptIds.size();
}

void ReceiptMsgManager::runResendWorker() {
    while (resendWait.wait(kResendPassMs)) {
        runGuarded("resend worker", [this] { resendPass(); });
        ++resendPasses_;
    }
}

void ReceiptMsgManager::runPurgeWorker() {
    while (purgeWait.wait(kPurgePassMs)) {
        runGuarded("purge worker", [this] { purgePass(); });
        ++purgePasses_;
    }
}

// Works on a copy of the list: records are unlinked and freed only here (and
// at destruction, after this thread ended), so the copied pointers stay
// valid while sends and events run without the lock.
void ReceiptMsgManager::resendPass() {
    std::list<ReceiptRecord*> done;
    for (ReceiptRecord* record : pendingRecords()) {
        bool finished = true;  // a record whose check threw is dropped
        runGuarded("resend worker", [&] { finished = checkRecord(*record); });
        if (finished) done.push_back(record);
    }
    for (ReceiptRecord* record : done) removePendingReceipt(record);
}

// The value of tries picks the wait, so resendWaits must not be empty. With the default three
// waits of 2000 ms, the checks at about 2 and 4 s resend with the suffixes _1 and _2, and the one
// at about 6 s gives up; passes 500 ms apart can make each a little later.
bool ReceiptMsgManager::checkRecord(ReceiptRecord& record) {
    if (record.withdrawn.load()) return true;
    const int64_t now = platform::localTimeMs();
    if (now - record.lastSendTime < record.resendWaits[static_cast<size_t>(record.tries)])
        return false;
    record.lastSendTime = now;
    // Tested only once the wait is over, so an answered record can stay in the list for the rest
    // of its current wait.
    if (record.acked.load()) return true;
    faultPoint(FaultStep::resendRecord);
    ++record.tries;
    if (static_cast<size_t>(record.tries) < record.resendWaits.size()) {
        const std::string method = record.receiptId + "_" + std::to_string(record.tries);
        // A nonzero result finishes the record at once, without the -1 event that a timeout
        // raises.
        return resend(record.base, record.body, method, record.sendMode) != 0;
    }
    if (!giveUp(record)) return true;  // answered since acked was read: its 0 is raised
    KIV_LOG(kLogInfo, "receipt has more than 3 times try.");
    reportReceiptResult(-1, record.base, record.body);
    return true;
}

bool ReceiptMsgManager::giveUp(ReceiptRecord& record) {
    MutexLock lock(pendingMutex);
    // Read again under the mutex that ackReceipt holds while it sets acked, because checkRecord
    // read it without the lock.
    if (record.acked.load()) return false;
    record.givenUp.store(true);
    return true;
}

void ReceiptMsgManager::purgePass() {
    faultPoint(FaultStep::purgePass);
    const uint32_t now = platform::tickCountMs();
    std::list<ReceivedReceipt*> expired;
    {
        MutexLock lock(recvReceiptMutex);
        // An id moved on past now (after an outage) has a negative age.
        const int32_t life = static_cast<int32_t>(kReceivedReceiptLifeMs);
        // While ages are held the loop ends at once and nothing expires, though isReceiptRepeated
        // still drops ids over the budget.
        for (auto it = recvReceiptIds.begin(); it != recvReceiptIds.end() && !receivedAgesHeld;) {
            // The unsigned difference survives the tick wrap: first seen at 4294967000 and now
            // 30000 gives 30296, which is expired. The cast turns a firstSeen 16 ms ahead of now
            // into -16 rather than a huge age.
            if (static_cast<int32_t>(now - (*it)->firstSeen) > life) {
                expired.push_back(*it);
                recvReceiptIndex.erase((*it)->receiptId);
                recvReceiptBytes -= receiptCharge((*it)->receiptId);
                it = recvReceiptIds.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (ReceivedReceipt* seen : expired) delete seen;
    BurstTally::Totals went;
    if (forgottenEarly.takeEnded(now, kPurgePassMs, went))
        KIV_LOG(kLogError, "recvReceiptIds over its budget of " << receivedBudgetBytes
                               << " bytes: forgot the " << went.items
                               << " oldest receipt ids before their 10 s.");
}

}  // namespace kiv
