// A participant's ledger: one compact JSON object per line, each with the
// event name "ev" and the wall-clock time "at" (ms since the epoch), which
// all processes of a room on one machine share.
//
// Threads: write() from any thread; lines are whole and in the order the
// writes took the lock.
#ifndef KIV_DEMO_PARTICIPANT_LEDGER_H
#define KIV_DEMO_PARTICIPANT_LEDGER_H

#include <json/value.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace participant {

std::int64_t wallMs();

class Ledger {
public:
    ~Ledger();
    bool open(const std::string& path);
    // Adds "ev" and "at" to fields and writes them as one line.
    void write(const char* event, Json::Value fields);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;  // guarded by mutex_
};

}  // namespace participant

#endif
