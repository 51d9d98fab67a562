// Answers of the query functions written into the caller's buffer. On entry
// *length is the buffer's size in bytes. A written reply leaves *length as
// it was.
#ifndef KIV_STANDIN_QUERY_BUFFER_H
#define KIV_STANDIN_QUERY_BUFFER_H

#include <string>

namespace standin {

// A page answer scripted by a test, taken before the history is asked.
struct ScriptedReply {
    bool answer = false;
    int length = 0;         // *length of a false answer.
    std::string text;       // Written on a true answer, cut to the buffer.
    bool terminate = true;  // Whether a NUL follows the text.
};

// A failed page: false with *length 0 (when length is not null).
bool failPage(int* length);

// Copies reply and its NUL when both fit; otherwise false with *length set
// to the size needed, NUL included. REQUIRES: buffer and length not null.
bool writeReply(const std::string& reply, char* buffer, int* length);

// REQUIRES: buffer and length not null.
bool writeScriptedReply(const ScriptedReply& reply, char* buffer, int* length);

}  // namespace standin

#endif  // KIV_STANDIN_QUERY_BUFFER_H
