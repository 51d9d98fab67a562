// Loads kiv_signal the way a host application does: by file name at run
// time, each export looked up by its name.
#ifndef KIV_DEMO_HOST_LIBRARY_H
#define KIV_DEMO_HOST_LIBRARY_H

#include <string>

#include "kiv_signal.h"

namespace kivhost {

// The library's exports, typed as kiv_signal.h declares them.
struct KivExports {
    decltype(&::registerOutMethod) registerOutMethod = nullptr;
    decltype(&::registerNotifyCallback) registerNotifyCallback = nullptr;
    decltype(&::setSignalLogPath) setSignalLogPath = nullptr;
    decltype(&::setConfig) setConfig = nullptr;
    decltype(&::setDimension) setDimension = nullptr;
    decltype(&::setVersion) setVersion = nullptr;
    decltype(&::setUseReceipt) setUseReceipt = nullptr;
    decltype(&::setNetWorkLive) setNetWorkLive = nullptr;
    decltype(&::enterSignalRoom) enterSignalRoom = nullptr;
    decltype(&::exitSignalRoom) exitSignalRoom = nullptr;
    decltype(&::startWork) startWork = nullptr;
    decltype(&::stopWork) stopWork = nullptr;
    decltype(&::setLastSignalTime) setLastSignalTime = nullptr;
    decltype(&::sendCustomSignal) sendCustomSignal = nullptr;
    decltype(&::recvOtherRoadMsg) recvOtherRoadMsg = nullptr;
    decltype(&::onlineOfflineNotify) onlineOfflineNotify = nullptr;
    decltype(&::inviteAVReqNotify) inviteAVReqNotify = nullptr;
    decltype(&::inviteAVRespNotify) inviteAVRespNotify = nullptr;
    decltype(&::handReqNotify) handReqNotify = nullptr;
    decltype(&::cannelHandReqNotify) cannelHandReqNotify = nullptr;
    decltype(&::handRespNotify) handRespNotify = nullptr;
    decltype(&::getSignalSeq) getSignalSeq = nullptr;
    decltype(&::getSignalTimeOffset) getSignalTimeOffset = nullptr;
    decltype(&::updateLastSignalTime) updateLastSignalTime = nullptr;
};

// The decorated name of updateLastSignalTime for this toolchain.
extern const char* const kUpdateLastSignalTimeName;

// The file name of the library on this platform.
const char* defaultLibraryName();

class HostLibrary {
public:
    HostLibrary() = default;
    ~HostLibrary();
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;

    // Loads the library and looks up every export; false with error() set
    // when the library or any export is missing.
    bool load(const std::string& fileName);

    // Unloads the library; true when the system reports success.
    bool unload();

    // Looks one export up by name; null when it is not exported.
    void* symbol(const char* name) const;

    const KivExports& exports() const { return exports_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    KivExports exports_;
    std::string error_;
};

}  // namespace kivhost

#endif
