// The memory the whole process holds, as the operating system counts it.
#ifndef KIV_DEMO_PROCESS_MEMORY_H
#define KIV_DEMO_PROCESS_MEMORY_H

#include <cstddef>

namespace kivhost {

// Bytes of memory the process holds now: its committed private memory on
// Windows, its resident set on Linux. 0 when the system does not say.
size_t processMemoryBytes();

}  // namespace kivhost

#endif
