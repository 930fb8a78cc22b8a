#pragma once
// Code of the Qt window that only the UI thread may run says so with AssertOnUiThread(). Sanitizer
// builds check it and stop the program with the caller's place named: a widget touched from a
// worker races with the toolkit, and the toolkit's own code is not built for the sanitizers to
// see it. Other builds compile the check away.

#include <source_location>

namespace velmora {

#ifdef VELMORA_CHECK_UI_THREAD
void AssertOnUiThread(std::source_location caller = std::source_location::current());
#else
inline void AssertOnUiThread() {}
#endif

}  // namespace velmora
