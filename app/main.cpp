// velmora: the chat window, or with --terminal the same conversation in a terminal.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "app/CommandLine.h"
#include "app/conversation/ChatConfig.h"
#include "app/conversation/ChatExchange.h"
#include "app/conversation/Conversation.h"
#include "app/conversation/WorkerThreads.h"
#include "app/terminal/CtrlCWatch.h"
#include "app/terminal/TerminalFrontEnd.h"
#ifdef VELMORA_WITH_WINDOW
#include "app/qt/WindowFrontEnd.h"
#endif

namespace {

int Run(const velmora::CommandLine& options, const char* programName) {
    using Action = velmora::CommandLine::Action;
    velmora::ChatConfig config = velmora::LoadChatConfig();
    if (options.context) config.context = *options.context;
    // The earlier exchanges live as long as this run, shared by the front-end (which starts a
    // new conversation) and the exchanges.
    const auto conversation = std::make_shared<velmora::Conversation>(config.context);
    const velmora::ExchangeRoutine routine =
        [config, conversation](velmora::WindowOperations& window, std::stop_token stop) {
            return velmora::SendChatMessage(window, config, conversation.get(), stop);
        };
    switch (options.action) {
        case Action::ShowHelp:
            std::fputs(velmora::UsageText(programName).c_str(), stdout);
            return velmora::kExitSuccess;
        case Action::ShowVersion:
            std::printf("velmora %s\n", VELMORA_VERSION);
            return velmora::kExitSuccess;
        case Action::Fail:
            std::fprintf(stderr, "velmora: %s (try --help)\n", options.error.c_str());
            return velmora::kExitCannotStart;
        case Action::RunTerminal:
        case Action::RunWindow:
            break;
    }
    if (!options.context && !config.invalidContext.empty()) {
        std::fprintf(stderr,
                     "velmora: %s: the context must be a whole number of exchanges from 0 to %d\n",
                     config.invalidContext.c_str(), velmora::kMaxContext);
        return velmora::kExitCannotStart;
    }
    if (options.action == Action::RunTerminal) {
        // Before any thread starts.
        velmora::CtrlCWatch ctrlC;
        return velmora::RunTerminalFrontEnd(
            routine, std::cin, std::cout, std::cerr, options.message, conversation,
            isatty(STDOUT_FILENO) == 1 ? velmora::TerminalOutput::terminal
                                       : velmora::TerminalOutput::fileOrPipe,
            [&ctrlC](velmora::StopKeyHandler handler) { ctrlC.SetHandler(std::move(handler)); });
    }
#ifdef VELMORA_WITH_WINDOW
    return velmora::RunWindowFrontEnd(options.toolkitArguments, routine, conversation);
#else
    std::fprintf(stderr, "velmora: this build has no window; run velmora --terminal\n");
    return velmora::kExitCannotStart;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const int status = Run(velmora::ParseCommandLine(argc, argv), argc > 0 ? argv[0] : "velmora");
    // A worker blocked in the network must not hold the process, nor meet destroyed statics.
    velmora::ExitNowIfWorkersRun(status);
    return status;
}
