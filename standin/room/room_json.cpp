/*
 * Writes and reads the room's JSON through jsoncpp's builders, set up afresh in each call, so the
 * two functions share no state.
 */
#include "standin/room/room_json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace standin {
namespace room {

std::string compactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Without this, jsoncpp writes characters beyond ASCII as escapes.
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool parseJson(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

}  // namespace room
}  // namespace standin
