#include "standin/room/participant.h"

#include <algorithm>
#include <cmath>

#include "standin/room/seeded_draws.h"

namespace standin {
namespace room {

namespace {

// Streams of draws of one participant.
constexpr std::uint32_t kSignalStream = 1;
constexpr std::uint32_t kAnswerStream = 2;

// Jitter of each send, as a share of the interval either way.
constexpr double kJitterShare = 0.1;

struct ControlStype {
    int stype;
    SignalKind kind;
};

constexpr ControlStype kControlStypes[] = {
    {5001, SignalKind::classControl},  {5002, SignalKind::classControl},
    {5003, SignalKind::classControl},  {5004, SignalKind::classControl},
    {5011, SignalKind::classControl},  {5009, SignalKind::remoteControl},
    {5010, SignalKind::remoteControl},
};
constexpr std::uint32_t kControlStypeCount = sizeof(kControlStypes) / sizeof(kControlStypes[0]);

double intervalOf(double signalsPerSecond) {
    // Not finite or not positive: no regular sends.
    if (!(signalsPerSecond > 0.0) || !std::isfinite(signalsPerSecond)) {
        return 0.0;
    }
    return 1e6 / signalsPerSecond;
}

}  // namespace

Participant::Participant(std::uint32_t number, std::uint32_t seed, double signalsPerSecond)
    : id_("p" + std::to_string(number)),
      draws_(seededEngine(seed, number, kSignalStream)),
      answers_(seededEngine(seed, number, kAnswerStream)),
      intervalUs_(intervalOf(signalsPerSecond)) {
    phaseUs_ = unitDraw(draws_) * intervalUs_;
}

Micros Participant::nextSendAt() {
    const double jitter = (unitDraw(draws_) * 2.0 - 1.0) * kJitterShare * intervalUs_;
    const double at = phaseUs_ + static_cast<double>(planned_++) * intervalUs_ + jitter;
    lastPlanned_ = std::max(lastPlanned_, static_cast<Micros>(std::max(at, 0.0)));
    return lastPlanned_;
}

SignalPlan Participant::planSignal(const RoomConfig& config) {
    // Every choice is drawn every time, so the draws of one signal do not
    // depend on what the earlier ones became.
    const bool control = chance(draws_, config.controlShare);
    const ControlStype& controlStype = kControlStypes[below(draws_, kControlStypeCount)];
    const bool toLocalUser = chance(draws_, config.toLocalShare);
    const bool asksReceipt = chance(draws_, config.receiptShare);
    const bool notifies = chance(draws_, config.notificationShare);
    const int notification = static_cast<int>(below(draws_, kNotificationKinds));
    SignalPlan plan;
    plan.notification = notifies ? notification : -1;
    if (control) {
        plan.kind = controlStype.kind;
        plan.stype = controlStype.stype;
        return plan;
    }
    plan.stype = kCustomStype;
    plan.toLocalUser = toLocalUser;
    plan.asksReceipt = toLocalUser && asksReceipt;
    return plan;
}

}  // namespace room
}  // namespace standin
