// The single-text size limit of received signals (budget::kMaxSignalTextBytes).
#ifndef KIV_CORE_SIGNAL_TEXT_LIMIT_H
#define KIV_CORE_SIGNAL_TEXT_LIMIT_H

#include <cstddef>

namespace kiv {

// True when a received text of this length is within the limit; otherwise
// logs a level-1 line naming where it came from and returns false, so that
// the caller drops it.
bool signalTextFits(size_t length, const char* source);

// The same for a NUL-terminated text, read no further than one byte past
// the limit, so that a text over it is dropped before anything copies it;
// a text within it leaves its length in length, so that its copy need not
// scan it again.
bool signalTextFits(const char* text, const char* source, size_t& length);

}  // namespace kiv

#endif
