// Windows implementation of the platform layer.
#include <windows.h>
#include <objbase.h>

#include <ctime>

#include "platform/platform.h"
#include "platform/process_exit_win.h"

namespace kiv::platform {

int processId() { return static_cast<int>(GetCurrentProcessId()); }

unsigned threadId() { return static_cast<unsigned>(GetCurrentThreadId()); }

// The conversion with mktime depends only on the calendar second, so each
// thread keeps the conversion of the last second it asked for.
int64_t systemLocalTimeMs() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    thread_local SYSTEMTIME cachedSecond{};
    thread_local int64_t cachedSeconds = 0;
    if (now.wSecond == cachedSecond.wSecond && now.wMinute == cachedSecond.wMinute &&
        now.wHour == cachedSecond.wHour && now.wDay == cachedSecond.wDay &&
        now.wMonth == cachedSecond.wMonth && now.wYear == cachedSecond.wYear) {
        return cachedSeconds * 1000 + now.wMilliseconds;
    }
    std::tm local{};
    local.tm_year = now.wYear - 1900;
    local.tm_mon = now.wMonth - 1;
    local.tm_mday = now.wDay;
    local.tm_hour = now.wHour;
    local.tm_min = now.wMinute;
    local.tm_sec = now.wSecond;
    local.tm_isdst = -1;
    cachedSeconds = static_cast<int64_t>(std::mktime(&local));
    cachedSecond = now;
    return cachedSeconds * 1000 + now.wMilliseconds;
}

uint32_t systemTickCountMs() {
    return static_cast<uint32_t>(GetTickCount());
}

void sleepMs(uint32_t ms) { Sleep(ms); }

bool newGuid(Guid& out) {
    if (testGuidFailureDue()) return false;
    GUID id;
    if (CoCreateGuid(&id) != S_OK) return false;
    out.data1 = static_cast<uint32_t>(id.Data1);
    out.data2 = id.Data2;
    out.data3 = id.Data3;
    for (int i = 0; i < 8; ++i) out.data4[i] = id.Data4[i];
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
