// How the arguments of a Signal_* call appear in the call log: texts as JSON
// strings (null as null), numbers as numbers, pointers as their address.
#ifndef KIV_STANDIN_CALL_ARGS_H
#define KIV_STANDIN_CALL_ARGS_H

#include <json/value.h>

#include <cstdint>
#include <initializer_list>

#include "signal_sdk.h"
#include "standin/json_text.h"

namespace standin {

inline Json::Value argList(std::initializer_list<Json::Value> args) {
    Json::Value list(Json::arrayValue);
    for (const Json::Value& arg : args) {
        list.append(arg);
    }
    return list;
}

inline Json::Value textArg(const char* text) {
    return textValue(text);
}

inline Json::Value numberArg(std::int64_t number) {
    return Json::Value(static_cast<Json::Int64>(number));
}

// Object and function pointers alike (routines, completions, user data).
template <typename Pointer>
Json::Value addressArg(Pointer pointer) {
    return Json::Value(static_cast<Json::UInt64>(reinterpret_cast<std::uintptr_t>(pointer)));
}

// A query's length argument is logged as the buffer size it carried on
// entry, which is what a test wants to see; null for a null pointer.
inline Json::Value lengthArg(const int* length) {
    return length ? Json::Value(*length) : Json::Value(Json::nullValue);
}

inline Json::Value requestArg(const MidQueryRequest* request) {
    if (!request) {
        return Json::Value(Json::nullValue);
    }
    Json::Value fields(Json::objectValue);
    fields["pageNum"] = request->pageNum;
    fields["pageSize"] = request->pageSize;
    fields["scope"] = textValue(request->scope);
    return fields;
}

inline Json::Value requestArg(const RangeQueryRequest* request) {
    if (!request) {
        return Json::Value(Json::nullValue);
    }
    Json::Value fields(Json::objectValue);
    fields["scope"] = textValue(request->scope);
    fields["pageNum"] = request->pageNum;
    fields["pageSize"] = request->pageSize;
    fields["reserved1"] = numberArg(request->reserved1);
    fields["startTime"] = numberArg(request->startTime);
    fields["reserved2"] = numberArg(request->reserved2);
    return fields;
}

}  // namespace standin

#endif  // KIV_STANDIN_CALL_ARGS_H
