// The record of every Signal_* call, in call order, each as one compact JSON
// object text {"fn": name, "args": [...]}. Not thread-safe on its own: the
// service state owns it under its mutex.
#ifndef KIV_STANDIN_CALL_LOG_H
#define KIV_STANDIN_CALL_LOG_H

#include <json/value.h>

#include <string>
#include <vector>

namespace standin {

class CallLog {
public:
    // `args` must be a JSON array.
    void record(const std::string& function, Json::Value args);
    int count() const;
    // Null when there is no call `index`.
    const std::string* text(int index) const;
    void clear();

private:
    // Each call's arguments are copied at once, so that a later reader sees
    // them as they were during the call, not what the pointers hold now;
    // the text is written when it is first read, since most calls are never
    // read and writing costs more than the copy.
    struct Call {
        Json::Value value;
        std::string text;  // empty until read
    };
    mutable std::vector<Call> calls_;
};

}  // namespace standin

#endif  // KIV_STANDIN_CALL_LOG_H
