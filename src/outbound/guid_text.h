// Receipt ids: new GUIDs as text.
#ifndef KIV_OUTBOUND_GUID_TEXT_H
#define KIV_OUTBOUND_GUID_TEXT_H

#include <string>

#include "platform/platform.h"

namespace kiv {

// The GUID as 8-4-4-4-12 hex digits: the third group in lower case, the
// others in upper case; the fourth group is the first two bytes of the
// final 8-byte field, the fifth its last six.
std::string formatGuidText(const platform::Guid& guid);

// A new GUID's text (36 characters); after a system failure, "create guid
// error" on the standard error stream and the empty text.
std::string makeGuidText();

}  // namespace kiv

#endif
