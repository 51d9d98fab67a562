#include "base/kiv_log.h"

#include "host/host_callbacks.h"
#include "platform/platform.h"

namespace kiv {

// Room for the prefix and a message of a few hundred characters, such as
// a send's line with its base and body: most lines never grow.
constexpr size_t kLineRoom = 320;

kivLog::kivLog(int lineLevel) : level(lineLevel) {
    line.reserve(kLineRoom);
    *this << "[SIGNAL][Pd" << platform::processId() << "][Td" << platform::threadId() << "]";
}

void emitLog(const kivLog& line) {
    callOutMethod("common_log", static_cast<intptr_t>(line.level), line.text().c_str(), nullptr);
}

}  // namespace kiv
