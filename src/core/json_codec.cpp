#include "core/json_codec.h"

#include <atomic>
#include <charconv>
#include <cstddef>

namespace kiv {
namespace {

// Objects kept for reuse by whichever thread comes next. A JsonCpp reader
// is made from settings that cost about as much to assemble as parsing a
// small signal, and it keeps state while it works, so a caller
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

ReusePool<JsonReader> readers;

void appendQuoted(const char* text, size_t length, std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* run = text;  // the characters since the last escape
    const char* const end = text + length;
    for (const char* at = text; at != end; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\') continue;  // bytes of 0x80 and up too
        out.append(run, at);
        run = at + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(run, end);
    out.push_back('"');
}

template <typename Integer>
void appendInteger(Integer number, std::string& out) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end.ptr);
}

// Writes what JsonCpp's stream writer writes with the library's settings
// (see toJsonText), token for token, straight into a text: that writer
// goes through a stream, lists an object's member names as new texts and
// looks each member up again by its name, which costs several times the
// writing itself. Numbers with a fraction are written by JsonCpp's own
// routine, with its default precision.
void appendJson(const Json::Value& value, std::string& out) {
    switch (value.type()) {
        case Json::nullValue: out += "null"; break;
        case Json::intValue: appendInteger(value.asLargestInt(), out); break;
        case Json::uintValue: appendInteger(value.asLargestUInt(), out); break;
        case Json::realValue: out += Json::valueToString(value.asDouble()); break;
        case Json::booleanValue: out += value.asBool() ? "true" : "false"; break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (value.getString(&begin, &end)) appendQuoted(begin, end - begin, out);
            break;  // a string without storage is written as nothing, as JsonCpp does
        }
        case Json::arrayValue: {
            // By index: an element never set is null, and written as such.
            out.push_back('[');
            for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
                if (i > 0) out.push_back(',');
                appendJson(value[i], out);
            }
            out.push_back(']');
            break;
        }
        case Json::objectValue: {
            // Members in the order of JsonCpp's key comparison, which is the
            // order the object keeps them in.
            out.push_back('{');
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (member != value.begin()) out.push_back(',');
                const char* nameEnd = nullptr;
                const char* name = member.memberName(&nameEnd);
                appendQuoted(name, nameEnd - name, out);
                out.push_back(':');
                appendJson(*member, out);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string toJsonText(const Json::Value& value) {
    std::string text;
    appendJson(value, text);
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

}  // namespace kiv
