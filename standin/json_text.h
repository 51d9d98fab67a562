// The one way the stand-in writes JSON: compact, on one line, with UTF-8
// left as it is (no \u escapes), as the real service's replies look.
#ifndef KIV_STANDIN_JSON_TEXT_H
#define KIV_STANDIN_JSON_TEXT_H

#include <json/value.h>

#include <string>

#include "nullable_text.h"

namespace standin {

std::string compactJson(const Json::Value& value);

// A JSON string for a text, JSON null for a null text.
Json::Value textValue(const char* text);
Json::Value textValue(const NullableText& text);

}  // namespace standin

#endif  // KIV_STANDIN_JSON_TEXT_H
