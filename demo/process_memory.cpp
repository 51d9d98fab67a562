#include "demo/process_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace kivhost {

size_t processMemoryBytes() {
#if defined(_WIN32)
    // The committed private regions of the address space: the heaps and the
    // threads' stacks, what the process itself allocated. (Wine's process
    // counters leave the private bytes at 0.)
    size_t committed = 0;
    const char* address = nullptr;
    MEMORY_BASIC_INFORMATION region;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return committed;
#else
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
    std::fclose(statm);
    return read ? static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
#endif
}

}  // namespace kivhost
