#pragma once
// The program's options.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversation/ExitStatus.h"

namespace velmora {

struct CommandLine {
    enum class Action { RunWindow, RunTerminal, ShowHelp, ShowVersion, Fail };
    Action action = Action::RunWindow;
    // --message's text as given (UTF-8); "-" stands for the whole of stdin.
    std::optional<std::string> message;
    // --context N: how many earlier exchanges each request carries; wins over the configuration.
    std::optional<int> context;
    // Arguments we do not know, for the window toolkit to take (e.g. "-platform offscreen"),
    // with the program name first.
    std::vector<std::string> toolkitArguments;
    // Why the options were refused (Action::Fail).
    std::string error;
};

// --help and --version win over everything else; --message implies --terminal. Without
// --terminal, unknown arguments are left to the window toolkit; with it they are an error.
[[nodiscard]] CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text --help prints.
std::string UsageText(std::string_view programName);

}  // namespace velmora
