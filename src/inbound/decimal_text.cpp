/*
 * Reads an int from the start of a text: white space, one optional sign, then digits up to the
 * first other character. No digits give 0.
 */
#include "inbound/decimal_text.h"

#include <cctype>
#include <climits>

namespace kiv {

int leadingDecimal(const std::string& text) {
    std::string::size_type at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        // 2147483648 passes this test, so that "-2147483648" comes out exact.
        if (value > static_cast<long long>(INT_MAX) + 1) break;  // clamped below
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace kiv
