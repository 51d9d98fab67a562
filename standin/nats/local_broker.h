// A broker of our own for a demo or a test: nats-server with JetStream on a
// free loopback port, its store in a new temporary folder. Stopping it ends
// the process and removes the folder; a restart keeps the store and the
// port. Every wait is bounded. The server dies with the process that
// started it, and a store left by a process killed with SIGKILL goes when
// the next broker starts (see child_process.h and owned_folder.h).
#ifndef KIV_STANDIN_NATS_LOCAL_BROKER_H
#define KIV_STANDIN_NATS_LOCAL_BROKER_H

#include <sys/types.h>

#include <string>
#include <utility>

namespace natsroom {

class LocalBroker {
public:
    LocalBroker() = default;
    ~LocalBroker();  // stop()

    LocalBroker(const LocalBroker&) = delete;
    LocalBroker& operator=(const LocalBroker&) = delete;

    // Starts nats-server (found on PATH) and waits until it accepts
    // connections; false with error() set when it does not within 10 s.
    bool start();
    // Before start: the server also reads this configuration file (logins,
    // permissions, TLS; the command line keeps the port, address and
    // store), and its URL says tls:// when tls is true.
    void configure(std::string configFile, bool tls) {
        configFile_ = std::move(configFile);
        tls_ = tls;
    }
    // Ends the server and starts it again on the same port and store.
    bool restart();
    // Ends the server (SIGTERM, then SIGKILL after 5 s) and removes its store.
    void stop();

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& url() const { return url_; }
    const std::string& error() const { return error_; }

private:
    bool launch();
    void end();

    std::string configFile_;
    bool tls_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string storeDir_;
    std::string url_;
    std::string error_;
};

// A TCP port on 127.0.0.1 that nobody listens on right now; 0 when none
// could be found.
int freeLoopbackPort();

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_LOCAL_BROKER_H
