/*
 * Checks a received text against the size limit, by a known length or by a bounded scan, and logs
 * each refusal.
 */
#include "core/signal_text_limit.h"

#include <cstring>

#include "base/kiv_log.h"
#include "core/memory_budget.h"

namespace kiv {

bool signalTextFits(size_t length, const char* source) {
    if (length <= budget::kMaxSignalTextBytes) return true;
    KIV_LOG(kLogError, "Signal text of " << length << " bytes from " << source
                                         << " is over the limit of "
                                         << budget::kMaxSignalTextBytes << " bytes, dropped.");
    return false;
}

bool signalTextFits(const char* text, const char* source, size_t& length) {
    // The extra byte tells a text exactly at the limit from a longer one. On refusal length is the
    // limit plus one, not the text's real size, so the log gives none.
    length = strnlen(text, budget::kMaxSignalTextBytes + 1);
    if (length <= budget::kMaxSignalTextBytes) return true;
    KIV_LOG(kLogError, "Signal text from " << source << " is over the limit of "
                                           << budget::kMaxSignalTextBytes << " bytes, dropped.");
    return false;
}

}  // namespace kiv
