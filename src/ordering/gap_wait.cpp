/*
 * Reads a wait from decimal text, giving the default for a text it cannot accept whole.
 */
#include "ordering/gap_wait.h"

#include <cstdlib>

namespace kiv {

uint32_t gapWaitFromText(const char* text) {
    if (text == nullptr || *text == '\0') return kDefaultGapWaitMs;
    uint32_t value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return kDefaultGapWaitMs;
        value = value * 10 + static_cast<uint32_t>(*digit - '0');
        // Checked after each digit, so value cannot overflow however long the text; 1001 gives the
        // default, not 1000.
        if (value > kMaxGapWaitMs) return kDefaultGapWaitMs;
    }
    return value;
}

uint32_t initialGapWaitMs() {
#if defined(KIV_GAP_WAIT_FROM_ENV)
    return gapWaitFromText(std::getenv(kGapWaitVariable));
#else
    return kDefaultGapWaitMs;
#endif
}

}  // namespace kiv
