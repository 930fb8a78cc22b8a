/*
 * Runs one exchange with the chat service: SendChatMessage disables Send, checks the
 * configuration, echoes the input, builds the request body with ChatRequestBody from the
 * conversation's snapshot and posts it through HttpClient. Each body chunk goes to a ReplyStream
 * on the client's I/O thread, and reply.Finish ends the reply once Request returns. The body
 * handler and the completion handler are both set before Request starts. The body handler is
 * cleared afterwards, because the reply it points to is destroyed when this function returns.
 */
#include "app/conversation/ChatExchange.h"

#include "app/conversation/ReplyStream.h"
#include "encoding/ByteBuffer.h"
#include "encoding/CodePage.h"
#include "encoding/Utf8Text.h"
#include "http/HttpClient.h"
#include "json/JsonDocument.h"

namespace velmora {

const std::string_view kChatRequestTemplate =
    "{\r\n    \"stream\": true,\r\n    \"temperature\": 0.7,\r\n    \"messages\": [ {\r\n"
    "        \"role\": \"user\",\r\n        \"content\": \"<text>\"\r\n    }],\r\n"
    "    \"max_tokens\": 800,\r\n    \"top_p\": 1,\r\n    \"frequency_penalty\": 0,\r\n"
    "    \"model\": \"gpt-3.5-turbo\",\r\n    \"presence_penalty\": 0\r\n}";

namespace {

const TextBuffer kEchoPrefix = Utf8ToText("我说：");
const TextBuffer kReplyPrefix = Utf8ToText("AI说：");

TextBuffer NotConfiguredNotice(const ChatConfig& config) {
    return Utf8ToText(
               "（未配置聊天服务：请设置环境变量 VELMORA_API_URL 和 VELMORA_API_KEY，"
               "或在 ") +
           config.configFile + Utf8ToText(" 中写入 url = … 和 key = …）\r\n\r\n");
}

struct Message {
    std::string_view role;
    std::string_view content;
};

// Names the setting, never its value: the value may be the key.
TextBuffer RefusedSettingNotice(const ChatConfig& config) {
    return ConcatText(Utf8ToText("（配置有误："), config.refusedSetting,
                      Utf8ToText(" 含有控制字符，请求未发送）\r\n\r\n"));
}

}  // namespace

ByteBuffer ChatRequestBody(std::string_view text, std::string_view model, std::string_view system,
                           const std::vector<PastExchange>& earlier) {
    std::vector<Message> messages;
    if (!system.empty()) messages.push_back({"system", system});
    for (const PastExchange& exchange : earlier) {
        messages.push_back({"user", exchange.userText});
        messages.push_back({"assistant", exchange.replyText});
    }
    messages.push_back({"user", text});

    JsonDocument request;
    request.Parse(kChatRequestTemplate);
    // The template's one message becomes the first; the others are new objects after it, each
    // with the same two members in the same order. Texts are stored as strings, never as script.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // Example: with a system text and one earlier exchange there are four messages. Index 0
        // reuses the template's object and only has its role replaced by "system". Indexes 1 to 3
        // are each added by SetElement as an empty object before their role and content are set.
        const TextBuffer path = ConcatText("messages[", IntToText(static_cast<int>(i)), "]");
        if (i > 0) request.SetElement(static_cast<int>(i), "messages", "{}", true);
        // The template's first object already has role "user", so a first message with that role
        // needs only its content set.
        if (i > 0 || messages[i].role != "user") {
            request.SetValue(ConcatText(path, ".role"), messages[i].role);
        }
        request.SetValue(ConcatText(path, ".content"), messages[i].content);
    }
    request.SetValue("model", model);
    // ToText yields program text, which is turned into UTF-8 bytes for the wire.
    return TextToBytes(AnsiToUtf8(request.ToText()));
}

bool SendChatMessage(WindowOperations& window, const ChatConfig& config, Conversation* conversation,
                     std::stop_token stop) {
    window.SetControlDisabled(Control::SendButton, true);
    // A refused setting is tested first, so its notice takes precedence over the not-configured
    // one. Returning here leaves the input box untouched.
    if (!config.refusedSetting.empty() || !config.IsComplete()) {
        window.AppendEditText(Control::TranscriptBox, config.refusedSetting.empty()
                                                          ? NotConfiguredNotice(config)
                                                          : RefusedSettingNotice(config));
        window.SetControlDisabled(Control::SendButton, false);
        return false;
    }

    HttpClient client;
    client.SetTimeLimits(config.connectTimeLimit, config.idleTimeLimit);
    client.SetProxy(config.proxy);

    // The input is read once, so the echo and the request cannot differ.
    TextBuffer text = window.ReadControlText(Control::InputBox);
    window.AppendEditText(Control::TranscriptBox, ConcatText(kEchoPrefix, text, "\r\n\r\n"));
    window.AppendEditText(Control::TranscriptBox, kReplyPrefix);

    ReplyStream reply(
        window,
        [&client] {
            return ReplyHead{client.StatusCode(), client.ContentType()};
        },
        config.key);
    // Runs on the client's I/O thread. A false result from OnReplyChunk means the reply already
    // ended with a notice, so the rest of the body is not received.
    client.SetBodyHandler([&reply, &client](std::uintptr_t sender, std::uintptr_t connectionId,
                                            std::uintptr_t data, std::uintptr_t length) {
        if (!reply.OnReplyChunk(sender, connectionId, data, length)) client.StopReceiving();
    });

    Conversation::Snapshot context;
    if (conversation) {
        // The snapshot carries the start counter. If Forget runs before the reply completes, Add
        // sees a different start and drops this exchange.
        context = conversation->Take();
        reply.SetCompletionHandler(
            [conversation, start = context.start, &text](const TextBuffer& received) {
                // text is captured by reference. The reply ends at the latest inside Finish,
                // before this function returns, so text is still alive whenever this runs.
                conversation->Add(start, PastExchange{text, received});
            });
    }
    ByteBuffer body = ChatRequestBody(text, config.model, config.system, context.exchanges);
    // The input is cleared only after the body is built from text.
    window.SetControlText(Control::InputBox, "");

    TextBuffer header =
        ConcatText("Authorization: Bearer ", config.key, "\r\nContent-Type: application/json");
    HttpResult result = client.Request(config.url, "POST", header, body, stop);
    client.SetBodyHandler(nullptr);
    return reply.Finish(result);
}

}  // namespace velmora
