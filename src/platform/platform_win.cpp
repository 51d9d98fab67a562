// Windows implementation of the platform layer.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <ctime>

#include "platform/platform.h"
#include "platform/process_exit_win.h"

namespace kiv::platform {

int processId() { return static_cast<int>(GetCurrentProcessId()); }

unsigned threadId() { return static_cast<unsigned>(GetCurrentThreadId()); }

int64_t localTimeMs() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::tm local{};
    local.tm_year = now.wYear - 1900;
    local.tm_mon = now.wMonth - 1;
    local.tm_mday = now.wDay;
    local.tm_hour = now.wHour;
    local.tm_min = now.wMinute;
    local.tm_sec = now.wSecond;
    local.tm_isdst = -1;
    const int64_t seconds = static_cast<int64_t>(std::mktime(&local));
    return seconds * 1000 + now.wMilliseconds + testClockOffsetMs();
}

uint32_t tickCountMs() {
    return static_cast<uint32_t>(GetTickCount() + static_cast<uint32_t>(testClockOffsetMs()));
}

void sleepMs(uint32_t ms) { Sleep(ms); }

bool makeGuid(std::string& out) {
    GUID id;
    if (CoCreateGuid(&id) != S_OK) return false;
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    out.assign(text, 36);
    return true;
}

// FreeLibrary runs exit handlers under the loader lock, where no thread can
// end, so joining the library's threads there would hang. Pinning keeps the
// module loaded until process exit; FreeLibrary then only drops a reference.
void pinLibraryInMemory() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pinLibraryInMemory), &self);
}

bool processIsExiting() { return processExitSeen(); }

}  // namespace kiv::platform
