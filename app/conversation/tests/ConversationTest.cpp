/*
 * Tests Conversation, which keeps the latest past exchanges up to the count it is built with and
 * drops the oldest first once their bytes, counted in UTF-8, exceed kContextBudget. Each Add
 * passes a start value read from Take, and an Add whose start was read before Forget is ignored,
 * so a reply finishing after a fresh start stays out. StartNewConversation empties the
 * conversation and appends a marker line to the transcript box after the text already there.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/conversation/Conversation.h"
#include "app/conversation/tests/RecordingWindow.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

using Texts = std::vector<std::string>;

// The kept exchanges' user texts, oldest first.
Texts UserTexts(const Conversation& conversation) {
    // Copies out only the user side of each kept exchange, so expectations compare short lists of
    // names.
    Texts texts;
    for (const PastExchange& exchange : conversation.Take().exchanges) {
        texts.push_back(exchange.userText);
    }
    return texts;
}

void Add(Conversation& conversation, std::string user, std::string reply = "r") {
    // Passes the current start value, so the exchange counts as part of the present conversation;
    // ForgettingStartsAfresh passes an older value instead.
    conversation.Add(conversation.Take().start, PastExchange{std::move(user), std::move(reply)});
}

TEST(Conversation, OffKeepsNothing) {
    // Zero and a negative count both leave keeping switched off.
    for (int count : {0, -3}) {
        Conversation conversation(count);
        EXPECT_FALSE(conversation.IsOn());
        Add(conversation, "a");
        EXPECT_TRUE(conversation.Take().exchanges.empty());
    }
}

TEST(Conversation, KeepsTheLatestExchangesInOrder) {
    Conversation conversation(2);
    EXPECT_TRUE(conversation.IsOn());
    Add(conversation, "1", "reply 1");
    EXPECT_EQ(UserTexts(conversation), (Texts{"1"}));
    Add(conversation, "2");
    Add(conversation, "3");
    EXPECT_EQ(UserTexts(conversation), (Texts{"2", "3"}));
    // The helper's default reply "r" is kept with the user text.
    EXPECT_EQ(conversation.Take().exchanges.back().replyText, "r");
}

TEST(Conversation, OldestDroppedFirstBeyondTheBudgetInUtf8Bytes) {
    constexpr std::size_t kBudget = Conversation::kContextBudget;
    // "中" is two bytes of program text and three of UTF-8: the budget counts what is sent.
    const std::string han = Utf8ToText("中");
    struct Case {
        std::string name;
        std::vector<PastExchange> added;
        Texts kept;
    };
    // With a budget divisible by 3, b and c together come to the budget plus two bytes, so both a
    // and b must go, not just the oldest.
    const std::string third(kBudget / 3, 'x');
    const Case cases[] = {
        {"exactly the budget",
         {{"a", std::string(kBudget / 2 - 1, 'x')}, {"b", std::string(kBudget / 2 - 1, 'y')}},
         {"a", "b"}},
        {"one byte over",
         {{"a", std::string(kBudget / 2, 'x')}, {"b", std::string(kBudget / 2 - 1, 'y')}},
         {"b"}},
        {"counted in UTF-8",
         {{"a",
           [&] {
               std::string text;
               for (int i = 0; i < 11000; ++i) text += han;  // 22000 bytes here, 33000 sent
               return text;
           }()},
          {"b", std::string(kBudget / 2 - 1, 'y')}},
         {"b"}},
        {"several dropped at once", {{"a", third}, {"b", third}, {"c", third + third}}, {"c"}},
        {"one alone over the budget", {{"a", "1"}, {"b", std::string(kBudget, 'x')}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A count of 10 is never reached by these cases, so only the byte budget drops anything.
        Conversation conversation(10);
        for (const PastExchange& exchange : c.added)
            Add(conversation, exchange.userText, exchange.replyText);
        EXPECT_EQ(UserTexts(conversation), c.kept);
    }
}

TEST(Conversation, ForgettingStartsAfresh) {
    Conversation conversation(3);
    Add(conversation, "1");
    // Read before Forget, so the Add below counts as an exchange begun in the old conversation.
    const std::uint64_t before = conversation.Take().start;
    conversation.Forget();
    EXPECT_TRUE(conversation.Take().exchanges.empty());
    // An exchange that was under way when the user started afresh belongs to the old conversation.
    conversation.Add(before, PastExchange{"late", "r"});
    EXPECT_TRUE(conversation.Take().exchanges.empty());
    Add(conversation, "2");
    EXPECT_EQ(UserTexts(conversation), (Texts{"2"}));
}

TEST(Conversation, AFreshStartIsMarkedInTheTranscript) {
    testing::RecordingWindow window;
    // Existing transcript text that the marker must follow, not replace.
    window.SetControlText(Control::TranscriptBox, Utf8ToText("AI说：hi\r\n\r\n"));
    Conversation conversation(3);
    Add(conversation, "1");
    StartNewConversation(window, conversation);
    EXPECT_TRUE(conversation.Take().exchanges.empty());
    EXPECT_EQ(window.TranscriptUtf8(), "AI说：hi\r\n\r\n——新对话——\r\n\r\n");
}

}  // namespace
}  // namespace velmora
