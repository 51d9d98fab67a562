/*
 * Asks the platform for a new GUID and prints its fields zero-padded, so that the text has one
 * fixed length.
 */
#include "outbound/guid_text.h"

#include <cstdio>

namespace kiv {

std::string formatGuidText(const platform::Guid& guid) {
    char text[40];
    const uint8_t* d = guid.data4;
    std::snprintf(text, sizeof text, "%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                  d[7]);
    // 32 digits and 4 hyphens make 36; the terminator after them is left out.
    return std::string(text, 36);
}

std::string makeGuidText() {
    platform::Guid guid;
    if (!platform::newGuid(guid)) {
        std::fputs("create guid error\n", stderr);
        return std::string();
    }
    return formatGuidText(guid);
}

}  // namespace kiv
