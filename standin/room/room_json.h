// JSON as the room writes and reads it: compact, one line, UTF-8 as it is.
#ifndef KIV_STANDIN_ROOM_ROOM_JSON_H
#define KIV_STANDIN_ROOM_ROOM_JSON_H

#include <json/value.h>

#include <string>

namespace standin {
namespace room {

std::string compactJson(const Json::Value& value);

// False when the text is not JSON; what `value` then holds is of no use.
bool parseJson(const std::string& text, Json::Value& value);

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_ROOM_JSON_H
