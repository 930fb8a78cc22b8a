#pragma once
// What the network layer keeps for each thread that used it.

namespace velmora {

// Frees what the network layer holds for the calling thread (on Linux, OpenSSL's per-thread random
// generators and error queue). It would be freed when the thread ends; a thread calls this first
// when the process may end as soon as the thread says it is done, before the thread has really
// ended, so that nothing of it is left behind. Using the network again on the thread afterwards
// is fine. Any thread.
void ReleaseThreadNetworkState();

}  // namespace velmora
