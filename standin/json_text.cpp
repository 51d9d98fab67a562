#include "standin/json_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>

namespace standin {
namespace {

// A writer with its stream: making one costs more than writing a recorded
// call, so one is kept for the next caller.
struct KeptWriter {
    KeptWriter() {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        writer.reset(builder.newStreamWriter());
    }
    std::unique_ptr<Json::StreamWriter> writer;
    std::ostringstream out;
};

// A reader with JsonCpp's default settings, whose nesting limit is the
// library's too. Making one costs about as much as reading a short signal.
struct KeptReader {
    KeptReader() : reader(Json::CharReaderBuilder().newCharReader()) {}
    std::unique_ptr<Json::CharReader> reader;
};

// One object kept for the next caller. No lock: a caller takes the kept one
// or makes its own, and keeps it for the next one unless another already
// did. At unload the kept one is deleted and none is kept after, for a
// delivery that still runs at process exit.
template <typename T>
class KeptSlot {
public:
    ~KeptSlot() {
        closed_.store(true);
        delete kept_.exchange(nullptr);
    }

    std::unique_ptr<T> take() {
        std::unique_ptr<T> taken(kept_.exchange(nullptr));
        if (!taken) taken.reset(new T());
        return taken;
    }

    void giveBack(std::unique_ptr<T> object) {
        T* empty = nullptr;
        if (closed_.load() || !kept_.compare_exchange_strong(empty, object.get())) return;
        object.release();
        // Closed meanwhile: whoever takes it out first deletes it.
        if (closed_.load()) delete kept_.exchange(nullptr);
    }

private:
    std::atomic<T*> kept_{nullptr};
    std::atomic<bool> closed_{false};
};

KeptSlot<KeptWriter> writers;
KeptSlot<KeptReader> readers;

}  // namespace

std::string compactJson(const Json::Value& value) {
    std::unique_ptr<KeptWriter> taken = writers.take();
    taken->out.str(std::string());
    taken->out.clear();
    taken->writer->write(value, &taken->out);
    std::string text = taken->out.str();
    writers.giveBack(std::move(taken));
    return text;
}

Json::Value textValue(const char* text) {
    return text ? Json::Value(text) : Json::Value(Json::nullValue);
}

Json::Value textValue(const NullableText& text) {
    return textValue(textPointer(text));
}

bool readJson(const char* data, std::size_t length, Json::Value& value) {
    value = Json::Value();
    if (!data || length == 0) return false;
    std::unique_ptr<KeptReader> taken = readers.take();
    bool parsed = false;
    try {
        parsed = taken->reader->parse(data, data + length, &value, nullptr);
    } catch (const std::exception&) {
        // Too deep, or another text the reader gives up on by throwing. Its
        // state is not trusted after that: it is not kept.
        value = Json::Value();
        return false;
    }
    readers.giveBack(std::move(taken));
    return parsed;
}

bool readJson(const std::string& text, Json::Value& value) {
    return readJson(text.data(), text.size(), value);
}

const Json::Value& memberOf(const Json::Value& value, const char* key) {
    if (!value.isObject()) return Json::Value::nullSingleton();
    const Json::Value* member = value.find(key, key + std::strlen(key));
    return member != nullptr ? *member : Json::Value::nullSingleton();
}

std::string textOf(const Json::Value& value, const char* key) {
    const Json::Value& member = memberOf(value, key);
    return member.isString() ? member.asString() : std::string();
}

}  // namespace standin
