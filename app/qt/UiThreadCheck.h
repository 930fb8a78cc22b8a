#pragma once
// Code of the Qt window that only the UI thread may run says so with AssertOnUiThread(). Sanitizer
// builds check it (http/ThreadCheck.h) and stop the program with the caller's place named: a
// widget touched from a worker races with the toolkit, and the toolkit's own code is not built
// for the sanitizers to see it. Other builds compile the check away.

#include "http/ThreadCheck.h"

#ifdef VELMORA_CHECK_THREADS
#include <source_location>
#endif

namespace velmora {

#ifdef VELMORA_CHECK_THREADS
void AssertOnUiThread(std::source_location caller = std::source_location::current());
#else
// The checking builds are made with gcc, whose library's source_location clang's tools cannot
// read; without the check nothing names it.
inline void AssertOnUiThread() {}
#endif

}  // namespace velmora
