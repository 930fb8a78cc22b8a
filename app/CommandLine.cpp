/*
 * Turns argv into a CommandLine and gives the --help text. ParseCommandLine walks the arguments
 * once. --help, -h and --version return a fresh result at once, dropping any error or option seen
 * before. --message and --context are taken in both the separate and the '=' form, and everything
 * else is kept for the window toolkit. After the loop, a terminal run refuses those kept
 * arguments.
 */
#include "app/CommandLine.h"

#include "app/conversation/ChatConfig.h"

namespace velmora {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    // The program name goes first so the toolkit sees an argv of the usual shape; with argc 0 the
    // name velmora is used.
    result.toolkitArguments.emplace_back(argc > 0 ? argv[0] : "velmora");
    bool terminal = false;
    auto fail = [&result](std::string error) {
        result.action = CommandLine::Action::Fail;
        result.error = std::move(error);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            CommandLine shown;
            shown.action = arg == "--version" ? CommandLine::Action::ShowVersion
                                              : CommandLine::Action::ShowHelp;
            return shown;
        }
        // Only the first error is kept; later arguments are neither parsed nor reported.
        if (result.action == CommandLine::Action::Fail) continue;  // still look for --help
        if (arg == "--terminal") {
            terminal = true;
        } else if (arg == "--message" || arg.starts_with("--message=")) {
            if (result.message) {
                fail("--message given twice");
            } else if (arg != "--message") {
                // Everything after the first '=' is the text, so --message=a=b sends a=b, and
                // --message= sends an empty text.
                result.message = std::string(arg.substr(arg.find('=') + 1));
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like, so --message --help sends the
                // text --help instead of showing help.
                result.message = argv[++i];
            } else {
                fail("--message needs a text (or - for standard input)");
            }
            // Also set when the option failed; the Fail check after the loop returns before
            // terminal is read.
            terminal = true;
        } else if (arg == "--context" || arg.starts_with("--context=")) {
            std::optional<std::string_view> value;
            if (arg != "--context") {
                value = arg.substr(arg.find('=') + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            // A bare --context at the end and a bad number both give no count and the same error;
            // e.g. --context 1001 fails, since kMaxContext is 1000.
            std::optional<int> count = value ? ParseContextCount(*value) : std::nullopt;
            // The value is consumed before this check, so --context 2 --context 3 fails as a
            // duplicate rather than leaving 3 as an unknown argument.
            if (result.context) {
                fail("--context given twice");
            } else if (!count) {
                fail("--context needs a number of earlier exchanges from 0 to " +
                     std::to_string(kMaxContext));
            } else {
                result.context = count;
            }
        } else {
            result.toolkitArguments.emplace_back(arg);
        }
    }
    if (result.action == CommandLine::Action::Fail) return result;
    if (terminal) {
        // Entry 0 is the program name, so a size above 1 means an unknown argument; the first one
        // is named.
        if (result.toolkitArguments.size() > 1) {
            fail("unknown option " + result.toolkitArguments[1]);
            return result;
        }
        result.action = CommandLine::Action::RunTerminal;
    }
    return result;
}

std::string UsageText(std::string_view programName) {
    std::string name(programName);
    return "Usage: " + name + " [--context N] [--terminal [--message TEXT]]\n" +
           "A chat client for a chat-completions service with streamed replies.\n"
           "\n"
           "Without options it opens the chat window.\n"
           "  --terminal        chat in this terminal: every line of standard input is sent as\n"
           "                    one message, the transcript goes to standard output (UTF-8)\n"
           "  --message TEXT    send TEXT (line breaks included) as one message and exit when\n"
           "                    its exchange has ended; TEXT - reads the message from standard\n"
           "                    input; implies --terminal\n"
           "  --context N       send the last N completed exchanges (at most 64 KB of their\n"
           "                    text, the oldest dropped first) with each message, so that\n"
           "                    the service sees the conversation; 0, the default, sends each\n"
           "                    message alone. Also VELMORA_CONTEXT or `context = N` in the\n"
           "                    configuration file. With context on, Ctrl+N in the window or\n"
           "                    a line /new in the terminal starts a new conversation.\n"
           "                    VELMORA_SYSTEM or `system = TEXT` in the file adds a system\n"
           "                    message in front of every request.\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Keys:\n"
           "  Esc               in the window: stop the reply that is coming in\n"
           "  Ctrl+C            in the terminal: stop the reply that is coming in and go on\n"
           "                    with the next line; with no reply coming in, end the program\n"
           "\n"
           "Exit status: 0 when every exchange completed, 1 when one did not (or was stopped),\n"
           "2 when the program could not start (bad options, no display), 130 when Ctrl+C\n"
           "ended it.\n";
}

}  // namespace velmora
