#include "standin_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "standin/standin_control.h"

namespace kivtest {

Json::Value parseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    const bool parsed = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    EXPECT_TRUE(parsed) << "not JSON: " << text << " (" << errors << ")";
    // EXPECT_TRUE doesn't return, so after a failed parse the caller still gets a value.
    return value;
}

std::vector<Json::Value> standinCalls() {
    std::vector<Json::Value> calls;
    const int count = standin_callCount();
    for (int i = 0; i < count; ++i) {
        const int size = standin_callText(i, nullptr, 0);
        // Also keeps the cast and the size minus one below from wrapping around.
        if (size <= 0) break;
        std::string text(static_cast<size_t>(size), '\0');
        standin_callText(i, text.data(), size);
        // The size includes a last byte that isn't text: 12 leaves 11 characters to parse.
        text.resize(static_cast<size_t>(size) - 1);
        calls.push_back(parseJson(text));
    }
    return calls;
}

std::vector<Json::Value> standinCallsOf(const std::string& function) {
    std::vector<Json::Value> calls;
    for (Json::Value& call : standinCalls()) {
        // Moving is fine, as the loop owns the temporary vector.
        if (call["fn"].asString() == function) calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<std::string> standinCallNames() {
    std::vector<std::string> names;
    for (const Json::Value& call : standinCalls()) names.push_back(call["fn"].asString());
    return names;
}

}  // namespace kivtest
