#include "json_text.h"

#include <json/writer.h>

#include <atomic>
#include <memory>
#include <sstream>

namespace standin {
namespace {

// A writer with its stream: making one costs more than writing a recorded
// call, so one is kept for the next caller. No lock: a caller takes the
// kept one or makes its own, and keeps it for the next one unless another
// already did. At unload the kept one is deleted and none is kept after,
// for a delivery that still runs at process exit.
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

struct WriterSlot {
    ~WriterSlot() {
        closed.store(true);
        delete kept.exchange(nullptr);
    }
    std::atomic<KeptWriter*> kept{nullptr};
    std::atomic<bool> closed{false};
};
WriterSlot slot;

}  // namespace

std::string compactJson(const Json::Value& value) {
    std::unique_ptr<KeptWriter> taken(slot.kept.exchange(nullptr));
    if (!taken) taken.reset(new KeptWriter());
    taken->out.str(std::string());
    taken->out.clear();
    taken->writer->write(value, &taken->out);
    std::string text = taken->out.str();
    KeptWriter* empty = nullptr;
    if (!slot.closed.load() && slot.kept.compare_exchange_strong(empty, taken.get())) {
        taken.release();
        // Closed meanwhile: whoever takes it out first deletes it.
        if (slot.closed.load()) delete slot.kept.exchange(nullptr);
    }
    return text;
}

Json::Value textValue(const char* text) {
    return text ? Json::Value(text) : Json::Value(Json::nullValue);
}

Json::Value textValue(const NullableText& text) {
    return textValue(textPointer(text));
}

}  // namespace standin
