// The hash of the duplicate window's keys, keyed per process.
#ifndef KIV_ORDERING_KEYED_HASH_H
#define KIV_ORDERING_KEYED_HASH_H

#include <cstddef>
#include <string>

namespace kiv {

// SipHash-1-3 of the key under a 128-bit key drawn at random once per
// process. A key is sender id and number, both chosen by whoever sends:
// with a fixed, public hash a peer can pick keys that all fall on one slot
// and make every look-up and removal walk them all. Without the process's
// key, such keys cannot be found. Any thread.
size_t keyedHash(const std::string& text);

}  // namespace kiv

#endif
