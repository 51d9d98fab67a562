#include "json_text.h"

#include <json/writer.h>

namespace standin {

std::string compactJson(const Json::Value& value) {
    // A builder per call: it is cheap next to the writing, and no shared
    // writer object has to outlive a delivery that runs at process exit.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

Json::Value textValue(const char* text) {
    return text ? Json::Value(text) : Json::Value(Json::nullValue);
}

Json::Value textValue(const NullableText& text) {
    return textValue(textPointer(text));
}

}  // namespace standin
