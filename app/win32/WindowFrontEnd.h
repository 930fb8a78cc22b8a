#pragma once
// The program with its window on Windows: ChatWindow and the message loop.

#include <memory>
#include <string>
#include <vector>

#include "app/conversation/Conversation.h"
#include "app/conversation/WindowOperations.h"

namespace velmora {

// Runs on the process's first thread until the window is closed and returns the exit status.
// arguments (program name first) are the window's own options, of which there are none: any
// other is refused. When the system refuses the window it writes one line saying so and pointing
// to --terminal, and returns kExitCannotStart. The conversation, when there is one, gets Ctrl+N
// (ChatWindow). Workers still running when the window closes are the caller's to end
// (ExitNowIfWorkersRun).
int RunWindowFrontEnd(const std::vector<std::string>& arguments, ExchangeRoutine routine,
                      std::shared_ptr<Conversation> conversation = nullptr);

// The UI thread's message pump, for code that waits on that thread and must keep the window
// answering meanwhile: dispatches the messages pending now, the window's keys included, and
// returns. Nothing happens on another thread or without an open window.
void ProcessPendingWindowMessages();

}  // namespace velmora
