// Log lines: built in memory, one per kivLog, and handed to the host's out
// method as "common_log".
#ifndef KIV_HOST_KIV_LOG_H
#define KIV_HOST_KIV_LOG_H

#include <sstream>

namespace kiv {

enum LogLevel : int { kLogInfo = 0, kLogError = 1 };

// Builder of one log line. The constructor writes the line's prefix
// "[SIGNAL][Pd<process id>][Td<thread id>]"; message pieces follow with the
// stream operators. Never shared between threads.
class kivLog : public std::ostringstream {
public:
    explicit kivLog(int level);

    const int level;
};

// Hands the finished line to the out method (dropped when none is
// registered), then resets the stream's error state.
void emitLog(kivLog& line);

}  // namespace kiv

// Writes one log line: KIV_LOG(kLogInfo, "a=" << a);
#define KIV_LOG(level, pieces)      \
    do {                            \
        ::kiv::kivLog kivLine_(level); \
        kivLine_ << pieces;         \
        ::kiv::emitLog(kivLine_);   \
    } while (false)

#endif
