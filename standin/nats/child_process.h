// Starts a program as a child process with its input from /dev/null and
// its output and errors into one file.
#ifndef KIV_STANDIN_NATS_CHILD_PROCESS_H
#define KIV_STANDIN_NATS_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace natsroom {

// args[0] is looked up on PATH unless it names a path. output is the file
// both streams go to, truncated; "/dev/null" drops them. The child's pid,
// or -1 when it could not be started.
pid_t startChild(std::vector<std::string> args, const std::string& output);

}  // namespace natsroom

#endif
