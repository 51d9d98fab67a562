#include "core/signal_keys.h"

namespace kiv {

std::string makeSignalKey(const std::string& senderId, int32_t seq) {
    return senderId + "_" + std::to_string(seq);
}

std::vector<std::string> splitString(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    if (separator.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    std::string::size_type position = 0;
    while (true) {
        const std::string::size_type found = text.find(separator, position);
        if (found == std::string::npos) {
            if (position != text.size()) pieces.push_back(text.substr(position));
            return pieces;
        }
        pieces.push_back(text.substr(position, found - position));
        position = found + separator.size();
    }
}

}  // namespace kiv
