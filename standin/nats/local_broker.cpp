/*
 * Runs nats-server as a child process on a loopback port and bounds its startup and shutdown.
 * Starting makes the store folder, picks the port and builds the URL, then launches the server and
 * polls until it takes connections. A restart only ends and launches again, so those three stay as
 * they were, while stopping also removes the folder. The process id is the shared state: it is
 * positive only while there is a child not yet reaped, and each path that reaps the child resets
 * it. Nothing here locks, so calls must not overlap.
 */
#include "standin/nats/local_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "standin/nats/child_process.h"
#include "standin/nats/owned_folder.h"

namespace natsroom {
namespace {

constexpr auto kStartDeadline = std::chrono::seconds(10);
constexpr auto kStopDeadline = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(20);

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Uses a fresh socket for each probe and closes it at once; a refused connection just means "not
// yet" to the polling loop in launch.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in address = loopback(port);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// WNOHANG returns at once, with 0 while the child still runs. A true answer has also reaped the
// child, so its id must not be signalled or waited for again.
bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    // Port 0 makes bind choose a free port, which getsockname then reads back.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

LocalBroker::~LocalBroker() {
    stop();
}

bool LocalBroker::start() {
    // Without this, a second start would overwrite the folder and process id of the running
    // server.
    if (running()) return true;
    storeDir_ = makeOwnedFolder("kiv-broker");
    if (storeDir_.empty()) {
        error_ = "cannot make the broker's store folder";
        return false;
    }
    port_ = freeLoopbackPort();
    if (port_ == 0) {
        error_ = "no free loopback port";
        return false;
    }
    // The scheme is fixed here, so configure has to come before start.
    url_ = (tls_ ? "tls://127.0.0.1:" : "nats://127.0.0.1:") + std::to_string(port_);
    return launch();
}

bool LocalBroker::launch() {
    const std::string port = std::to_string(port_);
    // The log lies inside the store folder, so stop removes it too.
    const std::string log = storeDir_ + "/server.log";
    std::vector<std::string> args = {"nats-server", "-js", "-a", "127.0.0.1", "-p", port,
                                     "-sd", storeDir_, "-l", log};
    if (!configFile_.empty()) {
        args.push_back("-c");
        args.push_back(configFile_);
    }
    pid_ = startChild(std::move(args), "/dev/null");
    if (pid_ < 0) {
        error_ = "cannot start nats-server (is it installed?)";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(port_)) return true;
        if (exited(pid_)) {
            pid_ = -1;
            error_ = "nats-server ended at start; its log is " + log;
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    error_ = "nats-server does not accept connections on " + url_;
    end();
    return false;
}

bool LocalBroker::restart() {
    end();
    return launch();
}

void LocalBroker::end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
    bool gone = false;
    // The exit check runs before the deadline check, so a child that ended during the last sleep
    // is still noticed and not sent SIGKILL.
    while (!(gone = exited(pid_)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    if (!gone) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

void LocalBroker::stop() {
    // The server has to be gone first, or it could still write into the folder while it is being
    // removed.
    end();
    if (!storeDir_.empty()) {
        std::error_code ignored;
        // The error_code overload reports failures without throwing, which matters because the
        // destructor comes through here.
        std::filesystem::remove_all(storeDir_, ignored);
        storeDir_.clear();
    }
}

}  // namespace natsroom
