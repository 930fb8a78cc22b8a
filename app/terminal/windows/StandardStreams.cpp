// The standard streams on Windows. The program is a GUI program: a console program would open a
// console window of its own whenever the chat window is started from Explorer. A GUI program
// started from a console with its output redirected, from a pipe, or from another program that
// hands it handles, inherits valid standard handles and uses them. Started from a console
// without redirection it inherits none: then it attaches to its parent's console. It attaches
// only then: when the handles are redirected, attaching would fail under Wine, and on Windows
// would mix the console into a redirected run.

#include "app/terminal/StandardStreams.h"

#include <windows.h>

#include <iostream>
#include <istream>
#include <memory>
#include <ostream>

#include "app/terminal/windows/HandleStreams.h"

namespace velmora {

using detail::HandleInputBuffer;
using detail::HandleOutputBuffer;
using detail::IsConsole;
using detail::IsUsableHandle;

struct StandardStreams::State {
    HANDLE input = nullptr, output = nullptr, error = nullptr;
    std::unique_ptr<HandleInputBuffer> inputBuffer;
    std::unique_ptr<HandleOutputBuffer> outputBuffer, errorBuffer;
    std::istream in{nullptr};
    std::ostream out{nullptr}, err{nullptr};
    std::streambuf *previousIn = nullptr, *previousOut = nullptr, *previousErr = nullptr;
};

namespace {

// The parent's console, opened for reading or writing; null when there is none.
HANDLE OpenConsole(const wchar_t* name) {
    HANDLE handle =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

StandardStreams::StandardStreams() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.input = GetStdHandle(STD_INPUT_HANDLE);
    s.output = GetStdHandle(STD_OUTPUT_HANDLE);
    s.error = GetStdHandle(STD_ERROR_HANDLE);
    if (!IsUsableHandle(s.input) && !IsUsableHandle(s.output) && !IsUsableHandle(s.error) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        s.input = OpenConsole(L"CONIN$");
        s.output = OpenConsole(L"CONOUT$");
        s.error = s.output;
    }
    // An unusable handle reads as empty and swallows what is written.
    s.inputBuffer =
        std::make_unique<HandleInputBuffer>(IsUsableHandle(s.input) ? s.input : nullptr);
    s.outputBuffer = std::make_unique<HandleOutputBuffer>(s.output);
    s.errorBuffer = std::make_unique<HandleOutputBuffer>(s.error);
    s.in.rdbuf(s.inputBuffer.get());
    s.out.rdbuf(s.outputBuffer.get());
    s.err.rdbuf(s.errorBuffer.get());
    s.in.tie(&s.out);
    s.err.setf(std::ios::unitbuf);
    s.previousIn = std::cin.rdbuf(s.inputBuffer.get());
    s.previousOut = std::cout.rdbuf(s.outputBuffer.get());
    s.previousErr = std::cerr.rdbuf(s.errorBuffer.get());
}

StandardStreams::~StandardStreams() {
    State& s = *state_;
    s.out.flush();
    s.err.flush();
    std::cin.rdbuf(s.previousIn);
    std::cout.rdbuf(s.previousOut);
    std::cerr.rdbuf(s.previousErr);
}

std::istream& StandardStreams::In() {
    return state_->in;
}

std::ostream& StandardStreams::Out() {
    return state_->out;
}

std::ostream& StandardStreams::Err() {
    return state_->err;
}

TerminalOutput StandardStreams::OutputKind() const {
    return IsConsole(state_->output) ? TerminalOutput::terminal : TerminalOutput::fileOrPipe;
}

}  // namespace velmora
