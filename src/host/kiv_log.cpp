/*
 * Stamps a line with its process and thread ids, then passes the collected text to the host.
 */
#include "host/kiv_log.h"

#include <string>

#include "host/host_callbacks.h"
#include "platform/platform.h"

namespace kiv {

kivLog::kivLog(int lineLevel) : level(lineLevel) {
    *this << "[SIGNAL]" << "[Pd" << platform::processId() << "]" << "[Td"
          << platform::threadId() << "]";
}

void emitLog(kivLog& line) {
    const std::string text = line.str();
    callOutMethod("common_log", static_cast<intptr_t>(line.level), text.c_str(), nullptr);
    // Resets flags only; the text stays in the buffer.
    line.clear();
}

}  // namespace kiv
