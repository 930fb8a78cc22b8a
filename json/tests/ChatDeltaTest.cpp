#include <gtest/gtest.h>

#include <string>

#include "encoding/Utf8Text.h"
#include "json/ChatDelta.h"
#include "json/JsonDocument.h"
#include "json/JsonType.h"

namespace velmora {
namespace {

constexpr std::string_view kContentPath = "choices[0].delta.content";

// An event of the usual form around the given choices array.
std::string Event(std::string_view choices, std::string_view before = R"("id":"chatcmpl-1",)") {
    return std::string("{") + std::string(before) +
           R"("object":"chat.completion.chunk","created":1712345678,"model":"m",)" +
           R"("choices":)" + std::string(choices) + "}";
}

// What the full load gives for the delta text; nullopt when it gives none.
std::optional<TextBuffer> FullLoad(std::string_view event) {
    JsonDocument document;
    if (!document.LoadStrictJson(event)) return std::nullopt;
    if (document.GetType(kContentPath) != JsonType::String) return std::nullopt;
    return document.GetText(kContentPath);
}

// The quick read answers the usual events, and with exactly the full load's text.
TEST(ReadChatDelta, AnswersUsualEventsAsTheFullLoadDoes) {
    const std::string gbkWithBackslashTrail = Utf8ToText("乗");  // 0x81 0x5C in GB18030
    ASSERT_EQ(gbkWithBackslashTrail, "\x81\x5C");
    const std::pair<std::string, TextBuffer> cases[] = {
        {Event(R"([{"index":0,"delta":{"content":"abcd"},"finish_reason":null}])"), "abcd"},
        {Event(R"([{"index":0,"delta":{"content":""},"finish_reason":null}])"), ""},
        {Event(R"([{"delta":{"role":"assistant","content":"a\nb\r\nc\t\"q\" \\ \/ \b\f"}}])"),
         "a\nb\r\nc\t\"q\" \\ / \b\f"},
        {Event(R"([{"delta":{"content":")" + gbkWithBackslashTrail + R"(\n"}}])"),
         gbkWithBackslashTrail + "\n"},
        {Event(R"([{"delta":{"content":"x"}},{"delta":{"content":"second"}},[1,{"a":[]}]])"), "x"},
        {" \r\n\t" + Event(R"( [ { "delta" : { "content" : "spaced" } } ] )") + " \n", "spaced"},
        // Repeats and escapes away from the path change nothing there.
        {Event(R"([{"delta":{"content":"y"},"logprobs":{"a":1,"a":2,"\u0041":"\u0000"}}])",
               R"("id":"1","id":"2","usage":{"error":true,"message":"m"},"n":[-0.5e+3,1E2,0],)"),
         "y"},
    };
    for (const auto& [event, text] : cases) {
        SCOPED_TRACE(event);
        const std::optional<TextBuffer> quick = ReadChatDelta(event);
        ASSERT_TRUE(quick.has_value());
        EXPECT_EQ(*quick, text);
        EXPECT_EQ(quick, FullLoad(event));
    }
}

// Quotes, escapes, double-byte characters and control characters at every place of a longer
// text, where the read goes eight bytes at a time.
TEST(ReadChatDelta, SpecialBytesAnywhereInALongText) {
    const std::string gbkWithBackslashTrail = Utf8ToText("乗");
    for (const std::string& special : {std::string("\\n"), std::string("\\\""), std::string("\\\\"),
                                       gbkWithBackslashTrail, Utf8ToText("好")}) {
        for (std::size_t at = 0; at <= 17; ++at) {
            const std::string text = std::string(at, 'x') + special + std::string(17 - at, 'y');
            const std::string event = Event(R"([{"delta":{"content":")" + text + R"("}}])");
            SCOPED_TRACE(event);
            const std::optional<TextBuffer> quick = ReadChatDelta(event);
            ASSERT_TRUE(quick.has_value());
            EXPECT_EQ(quick, FullLoad(event));
            // A raw control character there is no JSON.
            const std::string broken = Event(R"([{"delta":{"content":")" + std::string(at, 'x') +
                                             "\x01" + std::string(17 - at, 'y') + R"("}}])");
            EXPECT_FALSE(ReadChatDelta(broken).has_value());
        }
    }
}

// Anything the quick read cannot answer as surely as the full load goes to the full load: texts
// that are not JSON, events without a delta text, the services' error forms, and whatever could
// make the path mean something else (repeated members take their last value, escaped names may
// spell a name on the path, \u escapes may be U+0000 or half a pair).
TEST(ReadChatDelta, LeavesEverythingUnusualToTheFullLoad) {
    const std::string notJson[] = {
        "",
        "[DONE]",
        Event(R"([{"delta":{"content":"a"}}])") + ",",
        Event(R"([{"delta":{"content":"a"}},])"),
        Event(R"([{"delta":{"content":"a"}}])").substr(1),
        Event(R"([{"delta":{"content":"a"}}])").substr(0, 60),
        Event(R"([{"delta":{"content":"a)"
              "\n"
              R"("}}])"),
        Event(R"([{"delta":{"content":"a\x"}}])"),
        Event(R"([{"delta":{"content":"a"},"n":01}])"),
        Event(R"([{"delta":{"content":"a"},"n":1.}])"),
        Event(R"([{"delta":{"content":"a"},"n":nul}])"),
        Event(R"([{"delta":{"content":"a"},"s":"\u12G4"}])"),
        Event(R"([{"delta":{"content":"a"}}] "x")"),
    };
    const std::string noText[] = {
        "null",
        R"(["choices"])",
        Event(R"([{"delta":{"role":"assistant"}}])"),
        Event(R"([{"delta":{},"finish_reason":"stop"}])"),
        Event(R"([{"delta":{"content":null}}])"),
        Event(R"([{"delta":{"content":["a"]}}])"),
        Event(R"([[{"delta":{"content":"nested"}}]])"),
        Event(R"([])"),
        Event(R"([{}, {"delta":{"content":"second"}}])"),
        R"({"delta":{"content":"no choices"}})",
    };
    const std::string unusual[] = {
        Event(R"({"0":{"delta":{"content":"an object answers [0] too"}}})"),
        Event(R"([{"delta":{"content":"a"}}])", R"("error":{"message":"m"},)"),
        Event(R"([{"delta":{"content":"a"}}])", R"("message":"m","object":"error",)"),
        Event(R"([{"delta":{"content":"a"}}])", R"("choices":[],)"),
        Event(R"([{"delta":{"content":"a"},"delta":{"content":"b"}}])"),
        Event(R"([{"delta":{"content":"a","content":"b"}}])"),
        Event(R"([{"delta":{"content":"\u0041"}}])"),
        Event(R"([{"delta":{"content":"a\u0000b"}}])"),
        Event(R"([{"delta":{"content":"\ud83d\ude00"}}])"),
        Event(R"([{"d\u0065lta":{"content":"a"},"delta":{"content":"b"}}])"),
        Event(R"([{"delta":{"cont\u0065nt":"a"}}])"),
        Event(R"([{"delta":{"content":"a"}}])", R"("\u0065rror":{"message":"m"},)"),
        Event(R"([{"delta":{"content":"a"}}])",
              R"("deep":)" + std::string(40, '[') + std::string(40, ']') + ","),
    };
    for (const std::string& event : notJson) {
        EXPECT_FALSE(ReadChatDelta(event).has_value()) << event;
        EXPECT_FALSE(FullLoad(event).has_value()) << event;
    }
    for (const std::string& event : noText) {
        EXPECT_FALSE(ReadChatDelta(event).has_value()) << event;
        EXPECT_FALSE(FullLoad(event).has_value()) << event;
    }
    for (const std::string& event : unusual) {
        EXPECT_FALSE(ReadChatDelta(event).has_value()) << event;
    }
}

}  // namespace
}  // namespace velmora
