// Whether a log line of the library says that one of its memory bounds was
// reached: the lines a room's report lists under "memory bounds".
#ifndef KIV_DEMO_BOUND_LINES_H
#define KIV_DEMO_BOUND_LINES_H

#include <string>

inline bool isBoundLine(const std::string& line) {
    return line.find("over its budget") != std::string::npos ||
           line.find("over the limit") != std::string::npos;
}

#endif
