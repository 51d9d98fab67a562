// The one JSON text form of the library: compact, one line, UTF-8.
#ifndef KIV_CORE_JSON_CODEC_H
#define KIV_CORE_JSON_CODEC_H

#include <json/json.h>

#include <memory>
#include <string>

namespace kiv {

// Writes value as compact text, byte for byte as JsonCpp's stream writer
// with "emitUTF8" true and "indentation" "" writes it, without comments
// even when value was parsed from a text that had them. Any thread.
std::string toJsonText(const Json::Value& value);

// Parses the whole of text into value with JsonCpp's default reader
// settings. Returns -1 when the text does not parse (value then holds what
// the reader produced before it stopped); otherwise 0, or with
// requireCode200 -2 unless value is an object whose "code" is the int 200.
// Any thread; the readers are built once and reused.
int parseJsonText(const std::string& text, Json::Value& value, bool requireCode200);

// parseJsonText with a reader built once: building one costs about as much
// as parsing a small signal. A reader holds its state between calls, so an
// instance belongs to one thread at a time.
class JsonReader {
public:
    JsonReader();
    int parse(const std::string& text, Json::Value& value, bool requireCode200);

private:
    std::unique_ptr<Json::CharReader> reader;
};

// Member access that never throws: the member of an object, or null when
// value is not an object or lacks the member. Inline, so that the length of
// a literal key is known where it is written.
inline const Json::Value& memberOf(const Json::Value& value, const char* key) {
    if (!value.isObject()) return Json::Value::nullSingleton();
    const Json::Value* member = value.find(key, key + std::char_traits<char>::length(key));
    return member != nullptr ? *member : Json::Value::nullSingleton();
}

// True when value is an object that has the member, whatever its value.
inline bool hasMember(const Json::Value& value, const char* key) {
    return value.isObject() &&
           value.find(key, key + std::char_traits<char>::length(key)) != nullptr;
}

}  // namespace kiv

#endif
