#include "outbound/custom_signal_sender.h"

namespace kiv {

// Not built yet: sending comes with its own change; until then nothing is sent.
int CustomSignalSender::sendCustomMsg(const std::string&, const std::string&, const std::string&,
                                      const std::string&, bool, int) {
    return kNotSent;
}

}  // namespace kiv
