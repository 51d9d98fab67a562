#include "inbound/host_dispatch.h"

namespace kiv {

// Not built yet: the start-up history fetch comes with the receive path.
void HostDispatch::dealMidMsg() {}

// Not built yet: delivery of each record comes with the receive path.
void HostDispatch::dealCustomMsg(const SignalMsg&) {}

}  // namespace kiv
