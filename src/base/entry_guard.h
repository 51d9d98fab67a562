// The guard at the top of every entry that the service or one of the
// library's own threads runs, and the test seam that makes one step throw.
#ifndef KIV_BASE_ENTRY_GUARD_H
#define KIV_BASE_ENTRY_GUARD_H

#include <exception>

namespace kiv {

// Logs, at level 1, "<entry> dropped its work: <what>". Never throws: when
// even the line cannot be built, nothing is logged.
void logDroppedWork(const char* entry, const char* what) noexcept;

// Runs body and catches whatever it throws, so that nothing crosses into
// the service's code or ends a thread (and with it the host process): in
// a 32-bit process an allocation for a huge text can fail. What body was
// handling is dropped with one log line, and the caller goes on with its
// next piece of work. True when body returned normally.
template <typename Body>
bool runGuarded(const char* entry, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        logDroppedWork(entry, error.what());
    } catch (...) {
        logDroppedWork(entry, "unknown exception");
    }
    return false;
}

// Test seam: the steps that a test can make throw, one per kind of entry.
enum class FaultStep : int {
    serviceSignal,   // the service's receive routine takes a signal in
    notification,    // a notification routine writes its event
    completion,      // a completion of the service reports its result
    dispatchRecord,  // the dispatch worker delivers one record
    orderingRecord,  // the ordering worker processes one record
    windowExpiry,    // the ordering worker expires the duplicate window
    resendRecord,    // the resend worker checks one tracked signal
    otherRoadSend,   // a send hands the other road its copy
    purgePass,       // the purge worker forgets old receipt ids
    count
};

// Makes the next pass through step throw std::bad_alloc. Inert unless a
// test that links the static core sets it; not exported by the shipped
// library.
void setTestFault(FaultStep step);

// Throws std::bad_alloc when a test armed step, once.
void faultPoint(FaultStep step);

}  // namespace kiv

#endif
