// The stand-in service's call log, read as JSON values.
#ifndef KIV_TESTS_STANDIN_CALLS_H
#define KIV_TESTS_STANDIN_CALLS_H

#include <json/json.h>

#include <string>
#include <vector>

namespace kivtest {

// Every recorded call, in order: {"fn": name, "args": [...]}.
std::vector<Json::Value> standinCalls();

// The recorded calls of one function, in order.
std::vector<Json::Value> standinCallsOf(const std::string& function);

// The names of every recorded call, in order.
std::vector<std::string> standinCallNames();

// Parses a JSON text; a test failure is recorded when it does not parse.
Json::Value parseJson(const std::string& text);

}  // namespace kivtest

#endif
