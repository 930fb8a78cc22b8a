#pragma once
// The process's standard input, output and error as the terminal front-end and the program's own
// messages use them: UTF-8 text both ways, the bytes written as they stand ("\n" stays "\n").
//
// On Linux these are std::cin, std::cout and std::cerr. On Windows the program is a GUI program
// (it opens no console window when started from Explorer), so it finds its streams itself: the
// standard handles it inherited (a console, a pipe or a file) when any of them is valid, else the
// console of the process that started it, when there is one. A console is read and written in
// UTF-16, so that no character depends on the console's code page; a pipe or a file gets the
// UTF-8 bytes. std::cin, std::cout and std::cerr are pointed at these streams while the object
// lives. Each platform has its own implementation, in app/terminal/linux/ and .../windows/.
//
// Create it on the process's first thread before the streams are used; the streams themselves
// may then be used from any thread, each by one thread at a time.

#include <iosfwd>
#include <memory>

#include "app/terminal/TerminalWindow.h"

namespace velmora {

class StandardStreams {
public:
    StandardStreams();
    // Flushes the output and gives std::cin, std::cout and std::cerr back what they had.
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    std::istream& In();
    std::ostream& Out();
    std::ostream& Err();
    // Whether the output is a terminal (a console on Windows) or a file or a pipe.
    [[nodiscard]] TerminalOutput OutputKind() const;

    struct State;  // the platform's

private:
    std::unique_ptr<State> state_;
};

}  // namespace velmora
