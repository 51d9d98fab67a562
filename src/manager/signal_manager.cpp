#include "manager/signal_manager.h"

#include <json/json.h>

#include "base/kiv_log.h"
#include "core/started_thread.h"
#include "platform/platform.h"

namespace kiv {
// Owns the manager from its creation to the unload of the library. At
// process exit on Windows the system has already ended the library's
// threads, possibly holding its locks, so the manager is then left to the
// system instead.
struct SignalManager::Lifetime {
    Lifetime() {
        // JsonCpp's shared null value must outlive the manager's threads:
        // making it first makes it outlast this object.
        Json::Value::nullSingleton();
        manager = new SignalManager();
        // The receipt manager's threads run from now on.
        platform::pinLibraryInMemory();
    }
    ~Lifetime() {
        if (!platform::processIsExiting()) delete manager;
    }
    SignalManager* manager = nullptr;
};

SignalManager& SignalManager::instance() {
    // Made on the first call; its destructor is registered with this
    // library's own exit handlers, which run when the library is unloaded.
    static Lifetime lifetime;
    return *lifetime.manager;
}

SignalManager::SignalManager() = default;

SignalManager::~SignalManager() { stop(); }

int SignalManager::startWork(bool fetchMid) {
    config.fetchMidOnStart.store(fetchMid);
    stop();
    running.store(true);
    dispatchThread = startThread([this] { hostDispatch.runDispatchWorker(); });
    orderingThread = startThread([this] { orderingWorker.runOrderingWorker(); });
    KIV_LOG(kLogInfo, "SignalManager::start.");
    return 0;
}

int SignalManager::stop() {
    running.store(false);
    dispatch.wake();
    if (orderingThread.joinable()) orderingThread.join();
    if (dispatchThread.joinable()) dispatchThread.join();
    dispatch.clear();
    recv.clear();
    KIV_LOG(kLogInfo, "SignalManager::stop end.");
    return 0;
}

}  // namespace kiv
