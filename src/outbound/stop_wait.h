// A timed wait that another thread can cut short for good.
#ifndef KIV_OUTBOUND_STOP_WAIT_H
#define KIV_OUTBOUND_STOP_WAIT_H

#include <condition_variable>

#include "platform/mutex.h"

namespace kiv {

class StopWait {
public:
    // Waits once for up to ms (a wake-up by stop, or a spurious one, ends it
    // early); returns whether the waiter should go on.
    bool wait(int ms);

    // Clears `running` and wakes the waiter. A wake-up that comes while the
    // waiter is busy is not lost: wait checks `running` before it sleeps.
    void stop();

private:
    Mutex mutex;
    std::condition_variable woken;
    bool running GUARDED_BY(mutex) = true;
};

}  // namespace kiv

#endif
