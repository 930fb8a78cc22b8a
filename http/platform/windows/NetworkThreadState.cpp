#include "http/NetworkThreadState.h"

namespace velmora {

// WinHTTP keeps nothing per thread that a process's end would find.
void ReleaseThreadNetworkState() {}

}  // namespace velmora
