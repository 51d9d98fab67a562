#include "call_log.h"

#include <climits>
#include <utility>

#include "json_text.h"

namespace standin {

void CallLog::record(const std::string& function, Json::Value args) {
    Json::Value call(Json::objectValue);
    call["fn"] = function;
    call["args"] = std::move(args);
    texts_.push_back(compactJson(call));
}

int CallLog::count() const {
    return texts_.size() > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                        : static_cast<int>(texts_.size());
}

const std::string* CallLog::text(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= texts_.size()) {
        return nullptr;
    }
    return &texts_[static_cast<size_t>(index)];
}

void CallLog::clear() {
    texts_.clear();
}

}  // namespace standin
