#include "core/signal_manager.h"

#include <json/json.h>

#include <cstdlib>
#include <mutex>

#include "host/kiv_log.h"
#include "platform/platform.h"

namespace kiv {
namespace {

SignalManager* theManager = nullptr;  // set once, under `created`
std::once_flag created;

// Runs when the library is unloaded (or the process exits). At process exit
// on Windows the system has already ended the library's threads, possibly
// holding its locks, so the manager is then left to the system.
void destroyManager() {
    if (!platform::processIsExiting()) delete theManager;
}

}  // namespace

SignalManager& SignalManager::instance() {
    std::call_once(created, [] {
        // JsonCpp's shared null value must outlive the manager's threads:
        // making it first makes it outlast the exit handler below.
        Json::Value::nullSingleton();
        theManager = new SignalManager();
        std::atexit(destroyManager);
        // The receipt manager's threads run from now on.
        platform::pinLibraryInMemory();
    });
    return *theManager;
}

SignalManager::SignalManager() = default;

SignalManager::~SignalManager() { stop(); }

int SignalManager::startWork(bool fetchMid) {
    config.fetchMidOnStart.store(fetchMid);
    stop();
    running.store(true);
    dispatchThread = std::thread(&SignalManager::runDispatchWorker, this);
    orderingThread = std::thread(&OrderingWorker::runOrderingWorker, &orderingWorker);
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

void SignalManager::runDispatchWorker() {
    hostDispatch.dealMidMsg();
    while (running.load()) {
        if (SignalMsgPtr record = dispatch.takeFront()) {
            hostDispatch.dealCustomMsg(*record);
            continue;  // the record is destroyed here
        }
        dispatch.waitForRecord();
    }
}

}  // namespace kiv
