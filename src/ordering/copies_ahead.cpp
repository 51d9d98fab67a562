/*
 * Remembers the keys of copies handed on, in a map for lookup and a queue for age. Both change
 * together, and the charge follows them.
 */
#include "ordering/copies_ahead.h"

#include "core/json_codec.h"
#include "core/signal_members.h"
#include "platform/platform.h"

namespace kiv {

size_t CopiesAhead::chargeOf(const std::string& key) {
    // Each key is held twice, in byAge and in byKey: 10 characters charge 20 bytes plus the
    // overhead.
    return 2 * key.size() + budget::kCopyAheadOverheadBytes;
}

void CopiesAhead::note(const std::string& key, size_t actionsHash, int64_t now) {
    const auto entered = byKey.emplace(key, actionsHash);
    if (!entered.second) {
        entered.first->second = actionsHash;
        return;
    }
    byAge.push_back(Noted{key, now});
    charged += chargeOf(key);
    uint64_t forgotten = 0;
    // The newest key stays even when it alone exceeds the budget.
    for (; charged > budgetBytes && byAge.size() > 1; ++forgotten) forgetOldest();
    if (forgotten != 0) forgottenTally.add(forgotten, 0, platform::tickCountMs());
}

bool CopiesAhead::isTwin(const std::string& key, size_t actionsHash) const {
    const auto found = byKey.find(key);
    return found != byKey.end() && found->second == actionsHash;
}

void CopiesAhead::expire(int64_t now) {
    while (!byAge.empty() && now - byAge.front().time > kKeepMs) forgetOldest();
}

void CopiesAhead::delay(int64_t byMs) {
    if (byMs <= 0) return;
    // Equal shifts keep the queue in age order, on which expire relies.
    for (Noted& noted : byAge) noted.time += byMs;
}

// A key noted again keeps its first place in the age order: it goes when
// that entry does.
void CopiesAhead::forgetOldest() {
    // The queue's entry goes last, as the two lines before still read its key.
    charged -= chargeOf(byAge.front().key);
    byKey.erase(byAge.front().key);
    byAge.pop_front();
}

size_t actionsHashOf(const Json::Value& actions) { return keyedHash(toJsonText(actions)); }

size_t actionsHashOf(const std::string& signalText) {
    Json::Value signal;
    // Unreadable text hashes like null actions.
    if (parseJsonText(signalText, signal, false) != 0) return actionsHashOf(Json::Value());
    return actionsHashOf(*signalMembersOf(signal).actions);
}

}  // namespace kiv
