// velmora: the chat window, or with --terminal the same conversation in a terminal.

#include <memory>
#include <optional>
#include <ostream>

#include "app/CommandLine.h"
#include "app/ProgramArguments.h"
#include "app/conversation/ChatConfig.h"
#include "app/conversation/ChatExchange.h"
#include "app/conversation/Conversation.h"
#include "app/conversation/WorkerThreads.h"
#include "app/terminal/CtrlCWatch.h"
#include "app/terminal/StandardStreams.h"
#include "app/terminal/TerminalFrontEnd.h"
#if defined(VELMORA_WITH_WINDOW) && defined(_WIN32)
#include "app/win32/WindowFrontEnd.h"
#elif defined(VELMORA_WITH_WINDOW)
#include "app/qt/WindowFrontEnd.h"
#endif

namespace {

// The standard streams, set up when the program first needs them: the window alone does not, so
// on Windows it neither opens nor attaches to a console.
class LazyStreams {
public:
    velmora::StandardStreams& operator*() {
        if (!streams_) streams_.emplace();
        return *streams_;
    }
    velmora::StandardStreams* operator->() { return &**this; }

private:
    std::optional<velmora::StandardStreams> streams_;
};

int Run(const velmora::CommandLine& options, const std::string& programName, LazyStreams& streams) {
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
            streams->Out() << velmora::UsageText(programName) << std::flush;
            return velmora::kExitSuccess;
        case Action::ShowVersion:
            streams->Out() << "velmora " << VELMORA_VERSION << "\n" << std::flush;
            return velmora::kExitSuccess;
        case Action::Fail:
            streams->Err() << "velmora: " << options.error << " (try --help)\n";
            return velmora::kExitCannotStart;
        case Action::RunTerminal:
        case Action::RunWindow:
            break;
    }
    if (!options.context && !config.invalidContext.empty()) {
        streams->Err() << "velmora: " << config.invalidContext
                       << ": the context must be a whole number of exchanges from 0 to "
                       << velmora::kMaxContext << "\n";
        return velmora::kExitCannotStart;
    }
    if (options.action == Action::RunTerminal) {
        velmora::StandardStreams& standard = *streams;
        // Before any thread starts.
        velmora::CtrlCWatch ctrlC;
        return velmora::RunTerminalFrontEnd(
            routine, standard.In(), standard.Out(), standard.Err(), options.message, conversation,
            standard.OutputKind(),
            [&ctrlC](velmora::StopKeyHandler handler) { ctrlC.SetHandler(std::move(handler)); });
    }
#ifdef VELMORA_WITH_WINDOW
    return velmora::RunWindowFrontEnd(options.toolkitArguments, routine, conversation);
#else
    streams->Err() << "velmora: this build has no window; run velmora --terminal\n";
    return velmora::kExitCannotStart;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = velmora::ProgramArguments(argc, argv);
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    LazyStreams streams;
    const int status =
        Run(velmora::ParseCommandLine(static_cast<int>(pointers.size()), pointers.data()),
            arguments.empty() ? "velmora" : arguments.front(), streams);
    // A worker blocked in the network must not hold the process, nor meet destroyed statics.
    velmora::ExitNowIfWorkersRun(status);
    return status;
}
