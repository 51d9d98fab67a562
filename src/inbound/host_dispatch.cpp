/*
 * Runs the worker that turns queued records into host events. History comes first: dealMidMsg
 * fetches it, midRecords turns its pages into records, and these go ahead of signals already
 * queued. The loop then takes the queue a batch at a time, passes the records to dealCustomMsg and
 * gives the batch back. Each delivery has its own guard, so one that throws does not end the
 * batch.
 */
#include "inbound/host_dispatch.h"

#include "base/entry_guard.h"
#include "base/kiv_log.h"
#include "core/json_codec.h"
#include "core/server_time.h"
#include "core/signal_config.h"
#include "history/history_query.h"
#include "host/host_callbacks.h"
#include "inbound/dispatch_queue.h"
#include "inbound/signal_processing.h"

namespace kiv {
namespace {

SignalMsgPtr dispatchRecord(const char* msgType, const std::string& content) {
    SignalMsgPtr record(new SignalMsg());
    record->msgType = msgType;
    record->content = content;
    return record;
}

}  // namespace

void HostDispatch::runDispatchWorker() {
    runGuarded("dispatch worker", [this] { dealMidMsg(); });
    SignalMsgQueue records;  // what came while the last ones were delivered
    SignalMsgQueue delivered;
    while (running.load()) {
        dispatchQueue.takeAll(records);
        if (records.empty()) {
            dispatchQueue.waitForRecord();
            continue;
        }
        // A stop delivers none of the rest.
        while (!records.empty() && running.load()) {
            // Moved before delivery, so that a record whose delivery throws is still given back
            // with the others.
            delivered.push_back(std::move(records.front()));
            records.pop_front();
            runGuarded("dispatch worker", [&] {
                faultPoint(FaultStep::dispatchRecord);
                dealCustomMsg(*delivered.back());
            });
        }
        dispatchQueue.giveBack(delivered);
        // Holds something only after a stop: the undelivered rest is destroyed here.
        records.clear();
    }
}

void HostDispatch::dealMidMsg() {
    std::string pagesText;
    // A failed fetch queues nothing, not even "midOver". With fetching switched off, pagesText
    // stays empty and "midOver" is queued alone.
    if (config.fetchMidOnStart.load() && history.getMidMsg(pagesText) != 0) return;
    SignalMsgQueue records;
    if (!pagesText.empty() && !midRecords(pagesText, records)) return;
    records.push_back(dispatchRecord("midOver", ""));
    dispatchQueue.putInFront(std::move(records));
}

bool HostDispatch::midRecords(std::string& pagesText, SignalMsgQueue& records) {
    Json::Value pages;
    const bool parsed = parseJsonText(pagesText, pages, false) == 0;
    std::string().swap(pagesText);  // a large history is not held three times over
    if (!parsed || !pages.isArray()) return false;
    for (Json::Value& pageInPlace : pages) {
        const Json::Value page = std::move(pageInPlace);  // gone once made into records
        // A page of the wrong type rejects the whole history, including records already made from
        // earlier pages.
        if (!page.isArray()) return false;
        for (Json::ArrayIndex i = 0; i < page.size(); ++i) {
            if (!page[i].isString()) break;  // the rest of this page is skipped
            const std::string text = page[i].asString();
            Json::Value signal;
            // Drops this one signal only; the loop goes on with the next entry of the page.
            if (parseJsonText(text, signal, false) != 0 || !processor.isMsgToCurUser(signal))
                continue;
            int64_t time = 0;
            // Only the last entry of a page can raise the server time: in a page of 3, the one at
            // i = 2, and only if it got past the test above.
            if (i + 1 == page.size() && readSignalTime(memberOf(signal, "t"), time))
                serverTime.raise(time);
            records.push_back(dispatchRecord("mid", text));
        }
    }
    return true;
}

void HostDispatch::dealCustomMsg(const SignalMsg& record) {
    if (record.msgType == "custom") {
        raiseEvent("signal_onReceiveSignalCallback", record.content);
    } else if (record.msgType == "mid") {
        raiseEvent("signal_onMidSignalCallback", record.content);
    } else if (record.msgType == "midOver") {
        raiseEvent("signal_onMidOverCallback", record.content);
    } else {
        // An unknown type is logged and raises no event; the record still counts as delivered.
        KIV_LOG(kLogInfo, "dealCustomMsg:msgtype is not find,type=" << record.msgType);
    }
}

}  // namespace kiv
