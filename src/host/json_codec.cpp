#include "host/json_codec.h"

#include <atomic>
#include <cstddef>
#include <sstream>

namespace kiv {
namespace {

// Objects kept for reuse by whichever thread comes next. A JsonCpp writer
// or reader is made from settings that cost about as much to assemble as
// parsing a small signal, and each keeps state while it works, so a caller
// takes one for itself and gives it back. No lock and no thread-local
// object: the slots are atomics, zero before any code runs. When the
// library is unloaded the pool deletes what it keeps and keeps nothing more,
// while a thread that is still writing (the service's, during exit) goes
// on safely: it makes its own object and deletes it. Past kSlots callers at
// once, the extra ones do the same.
template <typename T>
class ReusePool {
public:
    static constexpr size_t kSlots = 16;

    ~ReusePool() {
        closed.store(true);
        for (std::atomic<T*>& slot : slots) delete slot.exchange(nullptr);
    }

    T* take() {
        for (std::atomic<T*>& slot : slots) {
            if (slot.load(std::memory_order_relaxed) == nullptr) continue;
            if (T* kept = slot.exchange(nullptr, std::memory_order_acquire)) return kept;
        }
        return new T();
    }

    void giveBack(T* object) {
        if (!closed.load()) {
            for (std::atomic<T*>& slot : slots) {
                T* empty = nullptr;
                if (!slot.compare_exchange_strong(empty, object)) continue;
                // Closed meanwhile: the object is deleted by whoever takes it
                // out of the slot first, this thread or the closing one.
                if (closed.load()) delete slot.exchange(nullptr);
                return;
            }
        }
        delete object;
    }

private:
    std::atomic<T*> slots[kSlots] = {};
    std::atomic<bool> closed{false};
};

// One taken object for a scope. It goes back only when the caller says the
// work ended normally: after an exception its state is not trusted, and it
// is deleted instead.
template <typename T>
class Taken {
public:
    explicit Taken(ReusePool<T>& pool) : pool(pool), object(pool.take()) {}
    ~Taken() {
        if (object != nullptr) delete object;
    }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;

    T& operator*() const { return *object; }
    T* operator->() const { return object; }
    void giveBack() {
        pool.giveBack(object);
        object = nullptr;
    }

private:
    ReusePool<T>& pool;
    T* object;
};

// The writer settings and a stream to write into, kept together.
struct TextWriter {
    TextWriter() : writer(settings().newStreamWriter()) {}

    static Json::StreamWriterBuilder settings() {
        Json::StreamWriterBuilder builder;
        builder["emitUTF8"] = true;
        builder["indentation"] = "";
        // The reader keeps comments that a host or peer put in a text, and
        // the writer would put them back: what the library writes is plain
        // JSON.
        builder["commentStyle"] = "None";
        return builder;
    }

    const std::unique_ptr<Json::StreamWriter> writer;
    std::ostringstream out;
};

ReusePool<TextWriter> writers;
ReusePool<JsonReader> readers;

}  // namespace

std::string toJsonText(const Json::Value& value) {
    Taken<TextWriter> taken(writers);
    taken->out.str(std::string());
    taken->out.clear();
    taken->writer->write(value, &taken->out);
    std::string text = taken->out.str();
    taken.giveBack();
    return text;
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
    Taken<JsonReader> taken(readers);
    const int result = taken->parse(text, value, requireCode200);
    taken.giveBack();
    return result;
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
