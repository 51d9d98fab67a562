// What the scheduler does at each event of the agenda.
#include <algorithm>
#include <utility>

#include "standin/room/room_core.h"
#include "standin/room/signal_texts.h"

namespace standin {
namespace room {

namespace {

// The service's time stamps: a fixed epoch plus the room clock.
constexpr std::int64_t kEpochMs = 1767225600000;
constexpr Micros kMicrosPerMs = 1000;

// Copies and answers: what waitDrained waits for.
bool isOnItsWay(EventType type) {
    // schedule() adds one to onTheirWay_ for these types and handle() takes one off, so both have
    // to use this one test. Participant sends stay out because each one plans the next and would
    // keep the count above zero while sending goes on.
    return type == EventType::serviceCopy || type == EventType::otherCopy ||
           type == EventType::requestReaches || type == EventType::answerDue;
}

std::string describe(const SignalPlan& plan, const std::string& sender, int seq) {
    const std::string number = " #" + std::to_string(seq);
    switch (plan.kind) {
        case SignalKind::classControl:
            return "class control " + std::to_string(plan.stype) + number;
        case SignalKind::remoteControl:
            return "remote control " + std::to_string(plan.stype) + number;
        case SignalKind::receipt:
            return "receipt from " + sender + number;
        case SignalKind::custom:
            break;
    }
    return (plan.toLocalUser ? "message from " : "note to the room from ") + sender + number;
}

}  // namespace

// What index means depends on the type: an entry of config_.outages for outages, of
// ledger_.signals for copies, of ledger_.localSends for requests and answers. Where a handler
// doesn't read index or participant, callers pass 0.
void RoomCore::schedule(EventType type, Micros due, std::size_t index, std::size_t participant) {
    agenda_.push(Event{due, type, index, participant});
    if (isOnItsWay(type)) {
        ++onTheirWay_;
    }
}

// The event leaves the count before its handler runs, so a request that plans its answer takes the
// count from 1 to 0 and back to 1; mutex_ is held throughout, so no other thread sees the 0.
void RoomCore::handle(const Event& event, Handoffs& handoffs) {
    if (isOnItsWay(event.type)) {
        --onTheirWay_;
    }
    switch (event.type) {
        case EventType::participantSends:
            participantSends(event, handoffs);
            break;
        case EventType::outageBegins:
            outageBegins(event, handoffs);
            break;
        case EventType::outageEnds:
            outageEnds(event, handoffs);
            break;
        case EventType::serviceCopy:
            serviceCopy(event, handoffs);
            break;
        case EventType::otherCopy:
            otherCopy(event, handoffs);
            break;
        case EventType::requestReaches:
            requestReaches(event);
            break;
        case EventType::answerDue:
            answerDue(event, handoffs);
            break;
    }
}

// Each send plans the next one, so returning early here once sending has stopped ends this
// participant's chain.
void RoomCore::participantSends(const Event& event, Handoffs& handoffs) {
    if (sendingStopped_) {
        return;
    }
    Participant& participant = participants_[event.participant];
    Outgoing outgoing;
    outgoing.plan = participant.planSignal(config_);
    // The planned time rather than the clock, so a scheduler that runs late does not shift the
    // send.
    outgoing.at = event.due;
    schedule(EventType::participantSends, participant.nextSendAt(), 0, event.participant);
    // A negative kind means no notification; otherwise it is queued ahead of the signal, so it is
    // handed out first.
    if (outgoing.plan.notification >= 0) {
        Handoff notification;
        notification.to = Handoff::To::notification;
        notification.text = participant.id();
        notification.notification = outgoing.plan.notification;
        handoffs.push_back(std::move(notification));
        ++ledger_.notificationsFired;
    }
    send(participant, outgoing, participant.signalFaults(), handoffs);
}

void RoomCore::send(Participant& participant, const Outgoing& outgoing, std::mt19937& faults,
                    Handoffs& handoffs) {
    // A due time earlier than the last send is raised to it, so t never falls from one signal to
    // the next: due 4000000 after a send at 4200000 goes out as 4200000.
    const Micros at = std::max(outgoing.at, lastSendAt_);
    lastSendAt_ = at;
    SentSignal signal;
    signal.sender = participant.id();
    signal.seq = participant.takeSeq();
    signal.kind = outgoing.plan.kind;
    signal.toLocalUser = outgoing.plan.toLocalUser;
    signal.asksReceipt = outgoing.plan.asksReceipt;
    // A request makes its own id, such as p1-receipt-7 for seq 7. Otherwise the caller's id
    // stands: the answered request's from answerDue, empty from participantSends.
    signal.receiptId = outgoing.plan.asksReceipt
                           ? signal.sender + "-receipt-" + std::to_string(signal.seq)
                           : outgoing.receiptId;
    signal.sentAtMs = at / kMicrosPerMs;
    signal.t = kEpochMs + signal.sentAtMs;
    signal.duringOutage = outagesInProgress_ > 0;
    signal.storedByService = true;  // the history below stores every signal

    SignalFields fields;
    fields.sender = signal.sender;
    fields.seq = signal.seq;
    if (signal.toLocalUser) {
        fields.receivers.push_back(config_.localUserId);
    }
    fields.stype = outgoing.plan.stype;
    fields.t = signal.t;
    fields.receiptId = signal.receiptId;
    fields.text = describe(outgoing.plan, signal.sender, signal.seq);
    signal.text = signalText(fields);

    // Both roads are drawn for every signal, so that switching the other
    // road off leaves the service road's outcomes as they were.
    const CopyPlan service = planCopies(config_.service, config_.latencyMs, faults);
    const CopyPlan other = planCopies(config_.other, config_.latencyMs, faults);
    // The position this signal takes at the push_back below; the copies find it by that number, so
    // nothing may append to ledger_.signals in between.
    const std::size_t index = ledger_.signals.size();
    signal.serviceCopiesLost = service.lost;
    for (const Micros delay : service.delays) {
        schedule(EventType::serviceCopy, at + delay, index, 0);
    }
    if (config_.otherRoadCarries) {
        signal.otherCopiesLost = other.lost;
        for (const Micros delay : other.delays) {
            schedule(EventType::otherCopy, at + delay, index, 0);
        }
    } else {
        signal.otherCopiesLost = 1;
    }

    Handoff history;
    history.to = Handoff::To::history;
    history.text = signal.text;
    history.time = signal.t;
    handoffs.push_back(std::move(history));
    ledger_.signals.push_back(std::move(signal));
    ++progress_.sent;
}

void RoomCore::outageBegins(const Event& event, Handoffs& handoffs) {
    // An outage that had not begun when sending stopped never does.
    if (sendingStopped_) {
        return;
    }
    const Outage& planned = config_.outages[event.index];
    ledger_.outages.push_back(Outage{static_cast<int>(nowMs()), planned.lengthMs});
    // Records are appended in the order outages begin, which may differ from the config's. If
    // config outage 2 begins first, its record is 0 and outageRecords_[2] becomes 0, which
    // outageEnds uses to find it.
    outageRecords_[event.index] = ledger_.outages.size() - 1;
    schedule(EventType::outageEnds, event.due + Micros{planned.lengthMs} * kMicrosPerMs,
             event.index, 0);
    // Overlapping outages are one stretch of the network being down.
    if (outagesInProgress_++ == 0) {
        Handoff down;
        down.to = Handoff::To::networkLive;
        down.live = false;
        handoffs.push_back(down);
    }
}

// Runs after sending has stopped too, so an outage under way still ends. With outages at 1000 to
// 4000 ms and 3000 to 6000 ms the count goes 1, 2, 1, 0, and the network is reported up only at
// 6000.
void RoomCore::outageEnds(const Event& event, Handoffs& handoffs) {
    Outage& record = ledger_.outages[outageRecords_[event.index]];
    record.lengthMs = static_cast<int>(nowMs() - record.startMs);
    if (--outagesInProgress_ == 0) {
        Handoff up;
        up.to = Handoff::To::networkLive;
        up.live = true;
        handoffs.push_back(up);
    }
}

// An outage counts when the copy comes due, not when it was sent: one sent before it can be lost
// in it, and one sent during it arrives if it is over by then.
void RoomCore::serviceCopy(const Event& event, Handoffs& handoffs) {
    SentSignal& signal = ledger_.signals[event.index];
    if (outagesInProgress_ > 0) {
        ++signal.serviceCopiesLost;
        return;
    }
    const std::int64_t now = nowMs();
    signal.serviceArrivals.push_back(now);
    ++progress_.serviceDelivered;
    if (signal.kind == SignalKind::receipt) {
        const auto found = localSendIndex_.find(signal.receiptId);
        // A negative time means no answer has arrived yet, so later receipts and duplicate copies
        // leave the first arrival in place.
        if (found != localSendIndex_.end() &&
            ledger_.localSends[found->second].firstAnswerArrivalMs < 0) {
            ledger_.localSends[found->second].firstAnswerArrivalMs = now;
        }
    }
    Handoff copy;
    copy.to = Handoff::To::service;
    copy.text = signal.text;
    handoffs.push_back(std::move(copy));
}

// Outages leave this road alone, so a copy that comes due here is delivered.
void RoomCore::otherCopy(const Event& event, Handoffs& handoffs) {
    SentSignal& signal = ledger_.signals[event.index];
    signal.otherArrivals.push_back(nowMs());
    ++progress_.otherDelivered;
    Handoff copy;
    copy.to = Handoff::To::other;
    copy.text = signal.text;
    handoffs.push_back(std::move(copy));
}

void RoomCore::requestReaches(const Event& event) {
    // The service road carried it to the participant, unless it went down
    // meanwhile.
    if (outagesInProgress_ > 0 || sendingStopped_ || !config_.answerReceipts) {
        return;
    }
    schedule(EventType::answerDue, event.due + Micros{config_.answerDelayMs} * kMicrosPerMs,
             event.index, event.participant);
}

void RoomCore::answerDue(const Event& event, Handoffs& handoffs) {
    if (sendingStopped_) {
        return;
    }
    // Each request that got through has its own answer, so a resend or a duplicated copy raises
    // answersSent again for the same record.
    LocalSend& request = ledger_.localSends[event.index];
    ++request.answersSent;
    ++progress_.answers;
    Participant& participant = participants_[event.participant];
    Outgoing outgoing;
    outgoing.plan.kind = SignalKind::receipt;
    outgoing.plan.stype = kReceiptStype;
    outgoing.plan.toLocalUser = true;
    outgoing.receiptId = request.receiptId;
    outgoing.at = event.due;
    send(participant, outgoing, participant.answerFaults(), handoffs);
}

}  // namespace room
}  // namespace standin
