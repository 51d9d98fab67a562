// kiv-demo: an example host. It loads kiv_signal by name, registers its two
// functions, enters a room on the stand-in service, lets the room send a few
// notifications, and prints every event and log line it gets.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "host_library.h"
#include "standin_control.h"

namespace {

std::mutex outputMutex;
std::condition_variable eventArrived;
bool enteredRoom = false;  // guarded by `outputMutex`
int enterRoomEvents = 0;   // guarded by `outputMutex`
int receiptResults = 0;    // guarded by `outputMutex`

void KIV_CALL printLog(const char* method, intptr_t value, const void* value2, int, void*, int) {
    std::lock_guard<std::mutex> lock(outputMutex);
    if (std::string(method) == "common_log") {
        std::printf("  log %s  %s\n", value == 0 ? "info " : "error",
                    static_cast<const char*>(value2));
    } else {
        std::printf("  out %s  %s\n", method, reinterpret_cast<const char*>(value));
    }
    std::fflush(stdout);
}

void KIV_CALL printEvent(const char* name, const char* payload, int, int) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::printf("event %s  %s\n", name, payload[0] != '\0' ? payload : "(no payload)");
    std::fflush(stdout);
    if (std::string(name) == "signal_enterRoomCallback") {
        ++enterRoomEvents;
        enteredRoom = std::string(payload) == "{\"code\":0}";
    }
    if (std::string(name) == "onReceiptResult") ++receiptResults;
    eventArrived.notify_all();
}

bool waitForRoomEntry() {
    std::unique_lock<std::mutex> lock(outputMutex);
    eventArrived.wait_for(lock, std::chrono::seconds(10), [] { return enterRoomEvents > 0; });
    return enteredRoom;
}

// Waits for the receipt result of a signal; nobody answers in this room, so
// it comes after the two resends, about six seconds after the send.
bool waitForReceiptResult() {
    std::unique_lock<std::mutex> lock(outputMutex);
    return eventArrived.wait_for(lock, std::chrono::seconds(15),
                                 [] { return receiptResults > 0; });
}

void fireRoomNotifications() {
    standin_fireOnlineOffline(1, "student-7", "Mia", "https://example.invalid/mia.png", "{}");
    standin_fireLiveNum(12);
    standin_fireLiveNumGrouped(12, "[\"student-7\",\"student-8\"]", "{\"group\":1}");
    standin_fireLive(1);
    standin_fireHandReq("student-8", "Noah", "{\"reason\":\"question\"}");
    standin_fireHandResp(1, "student-8", "Noah", nullptr);
    standin_fireInviteAVResp(2, 1, "student-7", nullptr, "{}");
    standin_fireChannelSwitch("backup");
    standin_fireKickout("ignored by the library");
    standin_fireKickedOffline("");
}

int fail(const char* what) {
    std::fprintf(stderr, "kiv-demo: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    kivhost::HostLibrary library;
    if (!library.load(kivhost::defaultLibraryName())) return fail(library.error().c_str());
    const kivhost::KivExports& kiv = library.exports();

    std::printf("kiv-demo: loaded %s\n", kivhost::defaultLibraryName());
    kiv.registerOutMethod(printLog);
    kiv.registerNotifyCallback(printEvent);
    kiv.setSignalLogPath("signal_sdk.log");
    kiv.setConfig("classroom-app", "session-token", "desktop", "teacher-1", "", "room-42");
    kiv.setDimension("1280x720");
    kiv.setVersion("1.0.0");
    kiv.setUseReceipt(0);

    if (kiv.enterSignalRoom() != 0) return fail("the service refused room entry");
    if (!waitForRoomEntry()) return fail("room entry did not succeed");
    kiv.startWork(0);

    fireRoomNotifications();
    if (!standin_waitIdle(10000)) return fail("the room's notifications did not finish");
    std::printf("kiv-demo: online/offline notice returned %d\n",
                kiv.onlineOfflineNotify(1, 0, 0, 0, 0));

    kiv.setUseReceipt(1);
    std::printf("kiv-demo: sending a signal that asks student-7 for a receipt\n");
    const int sent = kiv.sendCustomSignal("{\"receiverUserIds\":[\"student-7\"],\"stype\":1001}",
                                          "[{\"text\":\"please open page 12\"}]", "", "", 1);
    std::printf("kiv-demo: sendCustomSignal returned %d\n", sent);
    if (sent != 0 || !waitForReceiptResult()) return fail("no receipt result arrived");

    kiv.stopWork();
    if (kiv.exitSignalRoom() != 0) return fail("the service refused the release");
    standin_waitIdle(10000);
    std::printf("kiv-demo: done\n");
    return 0;
}
