// Process-exit detection on Windows, fed by the DLL's entry point.
#ifndef KIV_PLATFORM_PROCESS_EXIT_WIN_H
#define KIV_PLATFORM_PROCESS_EXIT_WIN_H

namespace kiv::platform {

// Set by DllMain on a process detach that comes from process exit (the
// system has then already ended every other thread).
void markProcessExit();
bool processExitSeen();

}  // namespace kiv::platform

#endif
