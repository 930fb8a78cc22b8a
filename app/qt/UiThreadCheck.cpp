#include "app/qt/UiThreadCheck.h"

#include <QCoreApplication>
#include <QThread>
#include <string>

namespace velmora::detail {

bool OnUiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void StopOffTheUiThread(const std::source_location& caller) {
    const std::string expectation = std::string(caller.file_name()) + ":" +
                                    std::to_string(caller.line()) + ": " + caller.function_name() +
                                    " runs off the UI thread";
    AssertThread(false, expectation.c_str());
}

}  // namespace velmora::detail
