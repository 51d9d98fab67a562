// The one way the stand-in writes JSON: compact, on one line, with UTF-8
// left as it is (no \u escapes), as the real service's replies look; and
// the one way it reads a text that came from outside the process.
#ifndef KIV_STANDIN_JSON_TEXT_H
#define KIV_STANDIN_JSON_TEXT_H

#include <json/value.h>

#include <cstddef>
#include <string>

#include "standin/nullable_text.h"

namespace standin {

std::string compactJson(const Json::Value& value);

// A JSON string for a text, JSON null for a null text.
Json::Value textValue(const char* text);
Json::Value textValue(const NullableText& text);

// Reads a text from a peer, the broker or its store into value. Never
// throws: false for a null or empty text, one that does not parse, and one
// nested deeper than the reader's limit (1000 levels, as the library's own
// reader), which is what bounds every later walk of the value. Any thread.
bool readJson(const char* data, std::size_t length, Json::Value& value);
bool readJson(const std::string& text, Json::Value& value);

// Member access that never throws: the member of an object, or null when
// value is not an object or lacks it.
const Json::Value& memberOf(const Json::Value& value, const char* key);
// The member when it is a JSON string, else the empty text.
std::string textOf(const Json::Value& value, const char* key);

}  // namespace standin

#endif  // KIV_STANDIN_JSON_TEXT_H
