// Starts a program as a child process with its input from /dev/null and
// its output and errors into one file. The child's life is tied to its
// parent's: it runs in a process group of its own, so that a terminal's
// Ctrl-C reaches only the parent, which ends its children in order; and on
// Linux the kernel kills it when the parent dies, also by SIGKILL.
#ifndef KIV_STANDIN_NATS_CHILD_PROCESS_H
#define KIV_STANDIN_NATS_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace natsroom {

// args[0] is looked up on PATH unless it names a path. output is the file
// both streams go to, truncated; "/dev/null" drops them. The child's pid,
// or -1 when it could not be started.
//
// The kernel's parent-death signal follows the thread that started the
// child: start children from a thread that lives as long as they should
// (the main thread of a program).
pid_t startChild(std::vector<std::string> args, const std::string& output);

}  // namespace natsroom

#endif
