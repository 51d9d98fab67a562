// What every fuzz target shares: a host that checks each event and log line
// it gets, the room entered once, and the workers' steps run on the
// target's own thread so that each input is handled to the end before the
// next one starts.
#ifndef KIV_FUZZ_FUZZ_HOST_H
#define KIV_FUZZ_FUZZ_HOST_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kivfuzz {

// Stops the run with a finding when condition is false.
void check(bool condition, const char* what, const std::string& detail = std::string());

// A result must be one of the documented codes.
void checkResult(int64_t result, std::initializer_list<int64_t> documented, const char* what);

// Registers the checking host, sets the configuration and enters the room.
// Run once per process, before the first input (LLVMFuzzerInitialize).
void setUpLibrary();

// JSON by JsonCpp's strict rules, or with strict false by the library's own
// reader settings.
bool isValidJson(const std::string& text, bool strict);

// Starts an input from scratch: no recorded calls, scripted replies or
// history at the service, nothing queued, an empty duplicate window, no
// sender's numbers or cached copies. A target that changes how the service
// answers puts that back itself.
void resetState();

// Waits until the service's delivery thread has delivered everything.
void waitForService();

// The dispatch worker's loop until its queue is empty.
void runDispatch();

// One ordering cycle, then runDispatch: what the two workers would do next.
void runWorkers();

// A text the provider picks, or null; the pointer stays valid until the
// holder is destroyed.
struct MaybeText {
    bool isNull = false;
    std::string text;
    const char* get() const { return isNull ? nullptr : text.c_str(); }
};
MaybeText maybeText(FuzzedDataProvider& data, size_t maxLength = 4096);

}  // namespace kivfuzz

#endif
