#pragma once
// `velmora --terminal`: the conversation without a display, over TerminalWindow.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "app/conversation/Conversation.h"
#include "app/conversation/WindowOperations.h"
#include "app/terminal/TerminalWindow.h"

namespace velmora {

// What the stop key does during a session; any thread. True when it stopped an exchange.
using StopKeyHandler = std::function<bool()>;

// Writes the greeting, then presses Send once per message: each line of in (UTF-8; a "\r"
// before the line's end is dropped), or, when message is given, that one text; the message "-"
// stands for the whole of in, less one final line break. A message's line breaks reach InputBox
// as "\r\n", as if typed in the window. A message is taken only when SendButton is enabled; if it
// stays disabled after every exchange has ended, the rest of the input is not sent and a line on
// err says so. Returns once every exchange started has ended: 0 when every routine returned true
// and every message was sent, 1 otherwise. outKind says whether out is a terminal.
//
// With a conversation that is on, a line "/new" (read line by line, not as --message) is not
// sent: once Send is enabled it starts a new conversation.
//
// The stop key (Ctrl+C): while the session runs, onStopKey holds a handler for it, which stops the
// exchange that is running and returns true, or returns false when none runs (the key then ends
// the program as it usually does). A stopped exchange counts as not completed; the next message
// is taken as soon as Send is enabled again. onStopKey gets an empty handler before this returns.
[[nodiscard]] int RunTerminalFrontEnd(const ExchangeRoutine& routine, std::istream& in,
                                      std::ostream& out, std::ostream& err,
                                      const std::optional<std::string>& message,
                                      const std::shared_ptr<Conversation>& conversation = nullptr,
                                      TerminalOutput outKind = TerminalOutput::fileOrPipe,
                                      const std::function<void(StopKeyHandler)>& onStopKey = {});

}  // namespace velmora
