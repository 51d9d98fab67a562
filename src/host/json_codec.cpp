#include "host/json_codec.h"

#include <sstream>

namespace kiv {

std::string toJsonText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    builder["indentation"] = "";
    // The reader keeps comments that a host or peer put in a text, and the
    // writer would put them back: what the library writes is plain JSON.
    builder["commentStyle"] = "None";
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

JsonReader::JsonReader() : reader(Json::CharReaderBuilder().newCharReader()) {}

int JsonReader::parse(const std::string& text, Json::Value& value, bool requireCode200) {
    const char* begin = text.data();
    bool parsed = false;
    try {
        parsed = reader->parse(begin, begin + text.size(), &value, nullptr);
    } catch (const std::exception&) {
        parsed = false;  // the reader throws on some malformed texts
    }
    if (!parsed) return -1;
    if (!requireCode200) return 0;
    const Json::Value& code = memberOf(value, "code");
    return code.isInt() && code.asInt() == 200 ? 0 : -2;
}

int parseJsonText(const std::string& text, Json::Value& value, bool requireCode200) {
    return JsonReader().parse(text, value, requireCode200);
}

bool hasMember(const Json::Value& value, const char* key) {
    return value.isObject() &&
           value.find(key, key + std::char_traits<char>::length(key)) != nullptr;
}

const Json::Value& memberOf(const Json::Value& value, const char* key) {
    if (!value.isObject()) return Json::Value::nullSingleton();
    const Json::Value* member = value.find(key, key + std::char_traits<char>::length(key));
    return member != nullptr ? *member : Json::Value::nullSingleton();
}

}  // namespace kiv
