#include "core/decimal_text.h"

#include <cctype>
#include <climits>

namespace kiv {

namespace {

// What isdigit accepts in every locale.
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int leadingDecimal(std::string_view text) {
    std::string_view::size_type at = 0;
    // A digit is white space in no locale: most texts start with one.
    while (at < text.size() && !isDecimalDigit(text[at]) &&
           std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && isDecimalDigit(text[at]); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;  // clamped below
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace kiv
