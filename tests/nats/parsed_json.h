// The JSON value of a text the tests expect to be valid; a failed
// expectation when it is not.
#ifndef KIV_TESTS_NATS_PARSED_JSON_H
#define KIV_TESTS_NATS_PARSED_JSON_H

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <string>

inline Json::Value parsed(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
    return value;
}

#endif
