// The standard streams on Linux: the C++ library's own, UTF-8 as the terminal's locale has it.

#include "app/terminal/StandardStreams.h"

#include <unistd.h>

#include <iostream>

namespace velmora {

struct StandardStreams::State {};

StandardStreams::StandardStreams() = default;

StandardStreams::~StandardStreams() {
    std::cout.flush();
    std::cerr.flush();
}

std::istream& StandardStreams::In() {
    return std::cin;
}

std::ostream& StandardStreams::Out() {
    return std::cout;
}

std::ostream& StandardStreams::Err() {
    return std::cerr;
}

TerminalOutput StandardStreams::OutputKind() const {
    return isatty(STDOUT_FILENO) == 1 ? TerminalOutput::terminal : TerminalOutput::fileOrPipe;
}

}  // namespace velmora
