// Reading numbers out of texts the way atoi does.
#ifndef KIV_CORE_DECIMAL_TEXT_H
#define KIV_CORE_DECIMAL_TEXT_H

#include <string_view>

namespace kiv {

// Leading white space, an optional sign, then the leading decimal digits;
// 0 when there are none. Values beyond int are clamped to its range.
int leadingDecimal(std::string_view text);

}  // namespace kiv

#endif
