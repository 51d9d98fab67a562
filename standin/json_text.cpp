#include "json_text.h"

#include <json/writer.h>

#include <memory>
#include <mutex>
#include <sstream>

namespace standin {
namespace {

// One writer for the whole stand-in: making one costs more than writing a
// recorded call. Its mutex is taken only around the write, with nothing
// else called meanwhile. Never destroyed, so that a delivery that runs at
// process exit still finds it.
struct SharedWriter {
    SharedWriter() {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        writer.reset(builder.newStreamWriter());
    }
    std::mutex mutex;
    std::unique_ptr<Json::StreamWriter> writer;  // guarded by `mutex`
    std::ostringstream out;                      // guarded by `mutex`
};

}  // namespace

std::string compactJson(const Json::Value& value) {
    static SharedWriter& shared = *new SharedWriter();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.out.str(std::string());
    shared.out.clear();
    shared.writer->write(value, &shared.out);
    return shared.out.str();
}

Json::Value textValue(const char* text) {
    return text ? Json::Value(text) : Json::Value(Json::nullValue);
}

Json::Value textValue(const NullableText& text) {
    return textValue(textPointer(text));
}

}  // namespace standin
