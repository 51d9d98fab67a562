// The bookkeeping behind ordering and de-duplication of received signals.
#ifndef KIV_ORDERING_ORDERING_STATE_H
#define KIV_ORDERING_ORDERING_STATE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/signal_msg.h"

namespace kiv {

struct OrderingState {
    using KeyWindow = std::map<std::string, int64_t>;

    // Signal key to the local time (ms) it was handed on; ordering worker only.
    // Changed only through rememberKey, expireKeys and forgetKeys, which keep
    // the time index below beside it.
    KeyWindow recvKeyMap;

    // Enters a key that is not in the window yet. Ordering worker only.
    void rememberKey(const std::string& key, int64_t time);

    // Forgets every key whose time t gives now - t > windowMs (a time after
    // now, as after the clock was set back, is kept), in time proportional
    // to what it forgets. Ordering worker only.
    void expireKeys(int64_t now, int64_t windowMs);

    // Empties the window. Ordering worker only.
    void forgetKeys();

    // The keys in the time index; always recvKeyMap.size().
    size_t indexedKeys() const { return recvKeyTimes.size() + recvKeysStampedBack.size(); }

    // The other road is always in use; nothing changes this.
    const bool otherRoadEnabled = true;

    // Per sender id, the other road's copies by sequence number, kept for
    // filling gaps; guarded by `otherRoadMutex`. Sender entries are never
    // removed, even when empty.
    std::map<std::string, std::map<int32_t, SignalMsgPtr>> otherRoadCache;
    std::mutex otherRoadMutex;

    // At most this many cached copies per sender: the highest numbers seen.
    static constexpr uint32_t otherRoadCacheLimit = 30;

    // Per sender id, the last sequence number handed on; ordering worker only.
    std::map<std::string, int32_t> lastSeqMap;

    // Caches msg under the sender and number; a number already cached keeps
    // its first copy. Any thread.
    void cacheOtherRoadMsg(const std::string& senderId, int32_t seq, SignalMsgPtr msg);

    // Takes out the sender's cached copy with the smallest number in
    // from..to and sets from to that number; null (from unchanged) when
    // there is none. Any thread.
    SignalMsgPtr takeOtherRoadMsg(const std::string& senderId, int32_t& from, int32_t to);

private:
    // The window's keys ordered by their time, so that expiry costs what it
    // expires. As the clock runs, each key is stamped no earlier than the
    // one before it and joins the back of recvKeyTimes (16 bytes a key);
    // the few stamped earlier than that, after the clock was set back, go
    // to recvKeysStampedBack. Both stay sorted. Ordering worker only.
    std::deque<std::pair<int64_t, KeyWindow::iterator>> recvKeyTimes;
    std::multimap<int64_t, KeyWindow::iterator> recvKeysStampedBack;
};

}  // namespace kiv

#endif
