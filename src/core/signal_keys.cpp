#include "core/signal_keys.h"

#include <charconv>
#include <cstdlib>

namespace kiv {
namespace {

// The number after a key's separator as atol reads it. A key's number is
// written by makeSignalKey, so up to nine digits after an optional minus
// are read here; anything else (spaces, a plus, more digits) goes to atol,
// whose overflow is its own.
int32_t keyNumber(const char* text) {
    const bool negative = *text == '-';
    const char* digit = negative ? text + 1 : text;
    int64_t value = 0;
    int digits = 0;
    for (; digits < 10 && *digit >= '0' && *digit <= '9'; ++digit, ++digits)
        value = value * 10 + (*digit - '0');
    if (digits == 0 || digits == 10) return static_cast<int32_t>(std::atol(text));
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

std::string makeSignalKey(std::string_view senderId, int32_t seq) {
    // Made in one allocation: the key of every received signal is.
    char digits[12];
    char* const end = std::to_chars(digits, digits + sizeof digits, seq).ptr;
    std::string key;
    key.reserve(senderId.size() + 1 + static_cast<size_t>(end - digits));
    key.append(senderId).append(1, '_').append(digits, end);
    return key;
}

bool splitSignalKey(const std::string& key, std::string& sender, int32_t& seq) {
    // A separator at the very end ends no piece, so it is not counted.
    const std::string::size_type counted =
        !key.empty() && key.back() == '_' ? key.size() - 1 : key.size();
    // One pass over a key of a few characters: its first separator, and
    // whether another follows it.
    std::string::size_type separator = std::string::npos;
    for (std::string::size_type at = 0; at < counted; ++at) {
        if (key[at] != '_') continue;
        if (separator != std::string::npos) return false;
        separator = at;
    }
    if (separator == std::string::npos) return false;
    sender.assign(key, 0, separator);
    seq = keyNumber(key.c_str() + separator + 1);
    return true;
}

std::vector<std::string> splitString(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    if (separator.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    std::string::size_type position = 0;
    while (true) {
        const std::string::size_type found = text.find(separator, position);
        if (found == std::string::npos) {
            if (position != text.size()) pieces.push_back(text.substr(position));
            return pieces;
        }
        pieces.push_back(text.substr(position, found - position));
        position = found + separator.size();
    }
}

}  // namespace kiv
