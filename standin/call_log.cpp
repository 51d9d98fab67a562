/*
 * Appends each call as a JSON value and turns it into text on the first read, keeping that text
 * for later reads.
 */
#include "standin/call_log.h"

#include <climits>
#include <utility>

#include "standin/json_text.h"

namespace standin {

void CallLog::record(const std::string& function, Json::Value args) {
    Json::Value call(Json::objectValue);
    call["fn"] = function;
    call["args"] = std::move(args);
    calls_.push_back(Call{std::move(call), std::string()});
}

int CallLog::count() const {
    return calls_.size() > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                        : static_cast<int>(calls_.size());
}

// The pointer leads into calls_, so the next record or clear may leave it dangling; copy the text
// before then.
const std::string* CallLog::text(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= calls_.size()) {
        return nullptr;
    }
    Call& call = calls_[static_cast<size_t>(index)];
    if (call.text.empty()) call.text = compactJson(call.value);
    return &call.text;
}

void CallLog::clear() {
    calls_.clear();
}

}  // namespace standin
