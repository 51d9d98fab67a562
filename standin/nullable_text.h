// Texts that cross the service boundary may be null pointers. The stand-in
// keeps a copy of such a text beyond the call, and a null stays null, so that
// a delivery passes on exactly what the test asked for.
#ifndef KIV_STANDIN_NULLABLE_TEXT_H
#define KIV_STANDIN_NULLABLE_TEXT_H

#include <optional>
#include <string>

namespace standin {

using NullableText = std::optional<std::string>;

inline NullableText copyText(const char* text) {
    return text ? NullableText(text) : std::nullopt;
}

// The pointer to pass on: null for a null text. Valid while `text` lives.
inline const char* textPointer(const NullableText& text) {
    return text ? text->c_str() : nullptr;
}

// Where a null text means nothing in particular, it is the empty text.
inline std::string textOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// A function name from the control interface; null names no function.
inline std::string nameOf(const char* name) {
    return textOrEmpty(name);
}

}  // namespace standin

#endif  // KIV_STANDIN_NULLABLE_TEXT_H
