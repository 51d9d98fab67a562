/*
 * Opens a shared library at run time and fills a table of typed function pointers from its
 * exports, with the Windows and dlopen variants kept behind small helpers. load() opens the file
 * and then resolves each name through symbol(), which reads the stored handle. Callers use the
 * table only after load() returned true, and the pointers are valid only until unload() or the
 * destructor closes the handle.
 */
#include "demo/host_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace kivhost {

// This export has C++ linkage, so it is looked up by its mangled name: 20 is the length of the
// function name, and the rest encodes a std::string parameter of the __cxx11 ABI. Changing the
// signature changes this string.
const char* const kUpdateLastSignalTimeName =
    "_Z20updateLastSignalTimeNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";

namespace {

#if !defined(_WIN32)
// Like Windows, a bare file name is looked for beside the program first.
// (Searching the program's run path is not enough: a dlopen intercepted by
// a sanitizer runtime searches the runtime's path instead.)
std::string besideProgram(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos) return fileName;
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return fileName;
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string path(program, static_cast<size_t>(length));
    // Keeps the slash: "/opt/kiv/kiv-demo" becomes "/opt/kiv/", ready for the file name.
    path.erase(path.rfind('/') + 1);
    path += fileName;
    // When no readable file lies there, the bare name goes to dlopen, which then does its usual
    // search.
    return access(path.c_str(), R_OK) == 0 ? path : fileName;
}
#endif

void* openLibrary(const std::string& fileName) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(fileName.c_str()));
#else
    // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
    // library's symbols from resolving those of libraries loaded later.
    return dlopen(besideProgram(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

// Call it right after the failed load, since a later system or dl call can replace the error.
std::string lastLoadError() {
#if defined(_WIN32)
    return "system error " + std::to_string(GetLastError());
#else
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
#endif
}

// Converts a looked-up address to the typed pointer of the export.
template <typename Fn>
bool bind(const HostLibrary& library, const char* name, Fn& fn, std::string& error) {
    void* address = library.symbol(name);
    if (address == nullptr) {
        error = std::string("missing export ") + name;
        return false;
    }
    fn = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

const char* defaultLibraryName() {
#if defined(_WIN32)
    return "kiv_signal.dll";
#else
    return "libkiv_signal.so";
#endif
}

HostLibrary::~HostLibrary() { unload(); }

void* HostLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

bool HostLibrary::load(const std::string& fileName) {
    handle_ = openLibrary(fileName);
    if (handle_ == nullptr) {
        error_ = "cannot load " + fileName + ": " + lastLoadError();
        return false;
    }
    KivExports& e = exports_;
    // The chain stops at the first missing export, so error_ names that one. The library then
    // stays open, with the earlier pointers set, until unload() or the destructor.
    const bool all =
        bind(*this, "registerOutMethod", e.registerOutMethod, error_) &&
        bind(*this, "registerNotifyCallback", e.registerNotifyCallback, error_) &&
        bind(*this, "setSignalLogPath", e.setSignalLogPath, error_) &&
        bind(*this, "setConfig", e.setConfig, error_) &&
        bind(*this, "setDimension", e.setDimension, error_) &&
        bind(*this, "setVersion", e.setVersion, error_) &&
        bind(*this, "setUseReceipt", e.setUseReceipt, error_) &&
        bind(*this, "setNetWorkLive", e.setNetWorkLive, error_) &&
        bind(*this, "enterSignalRoom", e.enterSignalRoom, error_) &&
        bind(*this, "exitSignalRoom", e.exitSignalRoom, error_) &&
        bind(*this, "startWork", e.startWork, error_) &&
        bind(*this, "stopWork", e.stopWork, error_) &&
        bind(*this, "setLastSignalTime", e.setLastSignalTime, error_) &&
        bind(*this, "sendCustomSignal", e.sendCustomSignal, error_) &&
        bind(*this, "recvOtherRoadMsg", e.recvOtherRoadMsg, error_) &&
        bind(*this, "onlineOfflineNotify", e.onlineOfflineNotify, error_) &&
        bind(*this, "inviteAVReqNotify", e.inviteAVReqNotify, error_) &&
        bind(*this, "inviteAVRespNotify", e.inviteAVRespNotify, error_) &&
        bind(*this, "handReqNotify", e.handReqNotify, error_) &&
        bind(*this, "cannelHandReqNotify", e.cannelHandReqNotify, error_) &&
        bind(*this, "handRespNotify", e.handRespNotify, error_) &&
        bind(*this, "getSignalSeq", e.getSignalSeq, error_) &&
        bind(*this, "getSignalTimeOffset", e.getSignalTimeOffset, error_) &&
        bind(*this, kUpdateLastSignalTimeName, e.updateLastSignalTime, error_);
    return all;
}

bool HostLibrary::unload() {
    if (handle_ == nullptr) return true;
#if defined(_WIN32)
    const bool done = FreeLibrary(static_cast<HMODULE>(handle_)) != 0;
#else
    const bool done = dlclose(handle_) == 0;
#endif
    // Cleared even when the close failed, so a second unload() does nothing and returns true.
    handle_ = nullptr;
    exports_ = KivExports{};
    return done;
}

}  // namespace kivhost
