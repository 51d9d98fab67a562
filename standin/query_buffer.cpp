/*
 * Writes query answers into a caller's buffer whose size arrives in *length: writeReply copies
 * everything or nothing, while writeScriptedReply cuts the text to fit.
 */
#include "standin/query_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace standin {
namespace {

size_t bufferSize(const int* length) {
    return *length > 0 ? static_cast<size_t>(*length) : 0;
}

int sizeAsInt(size_t size) {
    return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

bool failPage(int* length) {
    if (length) {
        *length = 0;
    }
    return false;
}

bool writeReply(const std::string& reply, char* buffer, int* length) {
    const size_t needed = reply.size() + 1;
    if (needed > bufferSize(length)) {
        *length = sizeAsInt(needed);
        return false;
    }
    std::memcpy(buffer, reply.c_str(), needed);
    return true;
}

bool writeScriptedReply(const ScriptedReply& reply, char* buffer, int* length) {
    if (!reply.answer) {
        *length = reply.length;
        return false;
    }
    const size_t size = bufferSize(length);
    // One byte is kept back for the NUL. With "hello", *length 4 and terminate set, room is 3, so
    // "hel" is copied and the NUL lands at index 3.
    const size_t room = reply.terminate && size > 0 ? size - 1 : size;
    const size_t copied = std::min(reply.text.size(), room);
    std::memcpy(buffer, reply.text.data(), copied);
    if (reply.terminate && size > 0) {
        buffer[copied] = '\0';
    }
    return true;
}

}  // namespace standin
