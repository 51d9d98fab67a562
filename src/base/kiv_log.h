// Log lines: built in memory, one per kivLog, and handed to the host's out
// method as "common_log".
#ifndef KIV_BASE_KIV_LOG_H
#define KIV_BASE_KIV_LOG_H

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

namespace kiv {

enum LogLevel : int { kLogInfo = 0, kLogError = 1 };

// Builder of one log line. The constructor writes the line's prefix
// "[SIGNAL][Pd<process id>][Td<thread id>]"; message pieces follow with
// operator<<, as a string stream would write them: texts as they are,
// characters as such, other integers in decimal (unsigned ones unsigned),
// a bool as 1 or 0. A string stream costs a locale and a stream state a
// line; this is one text, made room for once. Never shared between threads.
class kivLog {
public:
    explicit kivLog(int level);

    kivLog& operator<<(std::string_view piece) {
        line.append(piece.data(), piece.size());
        return *this;
    }
    kivLog& operator<<(const std::string& piece) { return *this << std::string_view(piece); }
    // A null text writes nothing, as a stream that failed would.
    kivLog& operator<<(const char* piece) {
        if (piece != nullptr) line.append(piece);
        return *this;
    }
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
    kivLog& operator<<(Integer number) {
        if constexpr (std::is_same_v<Integer, char> || std::is_same_v<Integer, signed char> ||
                      std::is_same_v<Integer, unsigned char>) {
            line.push_back(static_cast<char>(number));  // a character, as a stream writes it
        } else if constexpr (std::is_same_v<Integer, bool>) {
            line.push_back(number ? '1' : '0');
        } else {
            char digits[24];
            const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
            line.append(digits, end.ptr);
        }
        return *this;
    }

    const std::string& text() const { return line; }

    const int level;

private:
    std::string line;
};

// Hands the finished line to the out method (dropped when none is
// registered).
void emitLog(const kivLog& line);

}  // namespace kiv

// Writes one log line: KIV_LOG(kLogInfo, "a=" << a);
#define KIV_LOG(level, pieces)         \
    do {                               \
        ::kiv::kivLog kivLine_(level); \
        kivLine_ << pieces;            \
        ::kiv::emitLog(kivLine_);      \
    } while (false)

#endif
