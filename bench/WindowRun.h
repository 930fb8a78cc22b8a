#pragma once
// What the window benchmarks share: work done on a worker thread, as the conversation does it,
// while this thread serves the chat window.

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>
#include <exception>
#include <functional>
#include <thread>

namespace velmora::bench {

// Shows the window and returns once it is on screen and painted, as a window is by the time its
// user sends a message: what is measured after it is the window's work for the message alone.
inline void ShowPainted(QWidget& window) {
    window.show();
    while (!window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    window.repaint();
    QApplication::processEvents();
}

// Runs work on a new thread while the calling (UI) thread runs the application's event loop;
// returns once work has returned and the loop has ended.
inline void WhileTheWindowRuns(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace velmora::bench
