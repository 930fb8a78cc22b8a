#pragma once
// One exchange with the chat service: what a click on Send runs, on a worker thread of its own.

#include <stop_token>
#include <string_view>
#include <vector>

#include "app/conversation/ChatConfig.h"
#include "app/conversation/Conversation.h"
#include "app/conversation/WindowOperations.h"
#include "encoding/ByteBuffer.h"

namespace velmora {

// The request body's template; the user's text goes to messages[0].content.
extern const std::string_view kChatRequestTemplate;

// The request body (UTF-8 JSON) for text: the template with `model` set and `messages` holding
// the system message when system is not empty, then each earlier exchange's user text and reply,
// then text. Without a system message and earlier exchanges only the content and model change.
[[nodiscard]] ByteBuffer ChatRequestBody(std::string_view text, std::string_view model,
                                         std::string_view system = {},
                                         const std::vector<PastExchange>& earlier = {});

// Echoes the input, posts it with "stream": true and shows the streamed reply, then ends the
// reply with a blank line and enables Send again, whatever happened. True when the whole reply
// arrived. Without a URL or key, or with a refused setting, it shows one line saying what to set
// or which setting is wrong, sends nothing, keeps the input and leaves Send usable. With a
// conversation the request carries its earlier exchanges, and a completed exchange is kept in it.
// A stop requested on `stop` before the reply has ended closes the connection at once and ends
// the reply with the notice "（已停止）" behind what it has shown.
[[nodiscard]] bool SendChatMessage(WindowOperations& window, const ChatConfig& config,
                                   Conversation* conversation = nullptr, std::stop_token stop = {});

}  // namespace velmora
