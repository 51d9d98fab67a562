// POSIX implementation of the platform layer.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include "platform/platform.h"

namespace kiv::platform {

int processId() { return static_cast<int>(getpid()); }

unsigned threadId() { return static_cast<unsigned>(syscall(SYS_gettid)); }

// The local calendar time converted back with mktime depends only on the
// second, and mktime re-reads the time zone on every call, so each thread
// keeps the conversion of the last second it asked for.
int64_t systemLocalTimeMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    thread_local time_t cachedSecond = -1;
    thread_local int64_t cachedSeconds = 0;
    if (now.tv_sec != cachedSecond) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        local.tm_isdst = -1;
        cachedSeconds = static_cast<int64_t>(mktime(&local));
        cachedSecond = now.tv_sec;
    }
    return cachedSeconds * 1000 + now.tv_nsec / 1000000;
}

uint32_t systemTickCountMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return static_cast<uint32_t>(ms);
}

void sleepMs(uint32_t ms) {
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

// libuuid's 16 bytes in RFC 4122 order: the three leading fields are
// big-endian there.
bool newGuid(Guid& out) {
    if (testGuidFailureDue()) return false;
    uuid_t id;
    uuid_generate(id);
    out.data1 = static_cast<uint32_t>(id[0]) << 24 | static_cast<uint32_t>(id[1]) << 16 |
                static_cast<uint32_t>(id[2]) << 8 | id[3];
    out.data2 = static_cast<uint16_t>(id[4] << 8 | id[5]);
    out.data3 = static_cast<uint16_t>(id[6] << 8 | id[7]);
    for (int i = 0; i < 8; ++i) out.data4[i] = id[8 + i];
    return true;
}

// As on Windows, the library stays loaded from the start of its threads to
// the end of the process: the service keeps the library's routines and the
// completions of sends still on their way, and calls them on threads of its
// own, so a dlclose that unmapped the library would have those calls run
// into freed code. dlclose then only drops a reference.
void pinLibraryInMemory() {
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&pinLibraryInMemory), &self) == 0 || !self.dli_fname) return;
    // RTLD_NOLOAD: the handle of the library already loaded, never a new load.
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool processIsExiting() { return false; }

}  // namespace kiv::platform
