// Temporary folders that name the process that made them, so that what a
// process killed with SIGKILL left behind (a broker's store, a room's
// ledgers) goes when the next one starts: each folder holds the file
// "owner" with the maker's process id and start time, and a folder whose
// maker is no longer running is abandoned.
#ifndef KIV_STANDIN_NATS_OWNED_FOLDER_H
#define KIV_STANDIN_NATS_OWNED_FOLDER_H

#include <string>

namespace natsroom {

// Removes every abandoned folder named PREFIX-* in the temporary folder
// (prefix "kiv-broker", say), then makes a new one owned by this process.
// Its path, or empty when it could not be made.
std::string makeOwnedFolder(const std::string& prefix);

// True when the process that made folder is no longer running; false also
// when the folder names no owner (not one of ours, or still being made).
bool abandoned(const std::string& folder);

}  // namespace natsroom

#endif
