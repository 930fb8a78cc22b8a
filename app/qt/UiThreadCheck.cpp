/*
 * In checking builds, fails the thread check with the caller's file, line and function unless a Qt
 * application exists and the calling thread is the one it belongs to.
 */
#include "app/qt/UiThreadCheck.h"

#ifdef VELMORA_CHECK_THREADS
#include <QCoreApplication>
#include <QThread>
#include <string>

namespace velmora {

void AssertOnUiThread(std::source_location caller) {
    const QCoreApplication* application = QCoreApplication::instance();
    // With no application object, every thread counts as off the UI thread.
    if (application && QThread::currentThread() == application->thread()) return;
    const std::string expectation = std::string(caller.file_name()) + ":" +
                                    std::to_string(caller.line()) + ": " + caller.function_name() +
                                    " runs off the UI thread";
    AssertThread(false, expectation.c_str());
}

}  // namespace velmora
#endif
