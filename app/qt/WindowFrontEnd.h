#pragma once
// The program with its window: the application object, ChatWindow and the event loop.

#include <memory>
#include <string>
#include <vector>

#include "app/conversation/Conversation.h"
#include "app/conversation/WindowOperations.h"

namespace velmora {

// Runs on the process's first thread until the window is closed and returns the exit status.
// toolkitArguments (program name first) go to Qt; any Qt does not take is refused. Without a
// usable display it writes one line saying so and pointing to --terminal, and returns
// kExitCannotStart. The conversation, when there is one, gets Ctrl+N (ChatWindow).
int RunWindowFrontEnd(const std::vector<std::string>& toolkitArguments, ExchangeRoutine routine,
                      std::shared_ptr<Conversation> conversation = nullptr);

}  // namespace velmora
