#include "app/qt/UiThreadCheck.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace velmora {

#ifdef VELMORA_CHECK_UI_THREAD
void AssertOnUiThread(std::source_location caller) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread()) return;
    std::fprintf(stderr, "%s:%u: %s runs off the UI thread\n", caller.file_name(),
                 static_cast<unsigned>(caller.line()), caller.function_name());
    std::abort();
}
#endif

}  // namespace velmora
