/*
 * Checks ReplyStreamParser, which is fed a server-sent event body in pieces and calls back once
 * per event with that event's data. It is checked against a table of grammar cases, against every
 * way of cutting a body into two or three pieces, and at its size limit, where it refuses input
 * and then stays refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/conversation/ReplyStreamParser.h"

namespace velmora {
namespace {

// Feeds body split at the ascending offsets in cuts, expecting each piece to be accepted, then
// calls Finish so that an event left without its blank line is still delivered. For "data: A\n\n"
// and cuts {3, 5} the pieces are "dat", "a:" and " A\n\n".
std::vector<std::string> ParseInPieces(std::string_view body,
                                       const std::vector<std::size_t>& cuts) {
    std::vector<std::string> events;
    ReplyStreamParser parser([&](std::string_view data) { events.emplace_back(data); });
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        EXPECT_TRUE(parser.Feed(body.substr(from, cut - from)));
        from = cut;
    }
    EXPECT_TRUE(parser.Feed(body.substr(from)));
    parser.Finish();
    return events;
}

std::vector<std::string> Parse(std::string_view body) {
    return ParseInPieces(body, {});
}

// Only one space after the colon is dropped, and several data lines join with LF. A line naming no
// "data" field yields nothing. The byte-order mark is skipped only as the first bytes of the body;
// a second mark, or a later one, makes its line's field name something other than "data".
TEST(ReplyStreamParser, EventGrammar) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> events;
    } cases[] = {
        {"one event", "data: {\"a\":1}\n\n", {"{\"a\":1}"}},
        {"several", "data: A\n\ndata: B\n\ndata: [DONE]\n\n", {"A", "B", "[DONE]"}},
        {"CRLF line ends", "data: A\r\n\r\ndata: B\r\n\r\n", {"A", "B"}},
        {"CR line ends", "data: A\r\rdata: B\r\r", {"A", "B"}},
        {"no space after colon", "data:A\n\ndata:  B\n\n", {"A", " B"}},
        {"two data lines join with LF", "data: A\ndata: B\n\n", {"A\nB"}},
        {"comments and other fields",
         ": keep-alive\nevent: message\nid: 7\nretry: 10\ndata: A\n\n",
         {"A"}},
        {"event without data", "event: ping\n\ndata: A\n\n", {"A"}},
        {"unterminated last event", "data: A\n\ndata: B", {"A", "B"}},
        {"empty data line", "data:\n\n", {""}},
        {"field without colon", "data\n\n", {""}},
        {"not a stream", "{\"error\":{\"message\":\"x\"}}", {}},
        {"data: inside the value", "data: say data: [DONE] here\n\n", {"say data: [DONE] here"}},
        {"blank lines only", "\n\n\r\n", {}},
        // U+FEFF in the program's code page.
        {"byte-order mark at the start",
         "\x84\x31\x95\x33"
         "data: A\n\n",
         {"A"}},
        {"byte-order mark before a blank line", "\x84\x31\x95\x33\ndata: A\n\n", {"A"}},
        {"only one byte-order mark is skipped",
         "\x84\x31\x95\x33\x84\x31\x95\x33"
         "data: A\n\n",
         {}},
        {"byte-order mark after the start is text",
         "data: A\n\n\x84\x31\x95\x33"
         "data: B\n\n",
         {"A"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.body), c.events) << c.name;
}

TEST(ReplyStreamParser, EverySplitPointGivesTheSameEvents) {
    // Chinese (GB18030 你好), a four-byte character and an escaped backslash-n; CRLF and CR ends.
    const std::string body =
        ": hi\r\ndata: {\"c\":\"\xC4\xE3\xBA\xC3\"}\r\n\r\ndata: "
        "{\"c\":\"\x94\x39\xFC\x36\\\\n\"}\r\r"
        "data: A\ndata: B\n\ndata: [DONE]\n\n";
    const auto whole = Parse(body);
    ASSERT_EQ(whole.size(), 4u);
    // Cut points include 0 and body.size(), where one piece is empty. The inner loop steps by 7 to
    // keep the number of pairs down, and its ASSERT stops the test at the first failing pair
    // instead of reporting thousands.
    for (std::size_t i = 0; i <= body.size(); ++i) {
        EXPECT_EQ(ParseInPieces(body, {i}), whole) << "cut at " << i;
        for (std::size_t j = i; j <= body.size(); j += 7) {
            ASSERT_EQ(ParseInPieces(body, {i, j}), whole) << "cuts at " << i << ", " << j;
        }
    }
}

TEST(ReplyStreamParser, EverySplitPointOfALeadingByteOrderMark) {
    const std::string body =
        "\x84\x31\x95\x33"
        "data: A\r\n\r\n";
    // Cuts inside the four-byte mark check that the parser waits for the rest of it before
    // deciding whether the body starts with one.
    for (std::size_t i = 0; i <= body.size(); ++i) {
        EXPECT_EQ(ParseInPieces(body, {i}), std::vector<std::string>{"A"}) << "cut at " << i;
    }
}

TEST(ReplyStreamParser, LinesAndEventsUpToTheLimit) {
    // "line at the limit" is exactly kMaxEventBytes bytes counting "data:". The two-line event's
    // values, half and half less one joined by LF, also come to exactly kMaxEventBytes; one byte
    // more, as in the last case, is refused. A line is refused as soon as it passes the limit,
    // before its line end arrives.
    const std::string value(kMaxEventBytes, 'v');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool accepted;
    } cases[] = {
        {"line at the limit", {"data:" + value.substr(5), "\n\n"}, true},
        {"event at the limit in two lines",
         {"data:" + value.substr(0, kMaxEventBytes / 2) + "\n",
          "data:" + value.substr(0, kMaxEventBytes / 2 - 1) + "\n\n"},
         true},
        {"line beyond the limit, unfinished", {"data:" + value + "v"}, false},
        {"line beyond the limit in one piece", {"data:" + value + "v\n\n"}, false},
        {"event beyond the limit in two lines",
         {"data:" + value.substr(0, kMaxEventBytes / 2) + "\n",
          "data:" + value.substr(kMaxEventBytes / 2) + "\n\n"},
         false},
    };
    for (const Case& c : cases) {
        std::size_t events = 0;
        ReplyStreamParser parser([&](std::string_view) { ++events; });
        bool accepted = true;
        for (const std::string& piece : c.pieces) accepted = accepted && parser.Feed(piece);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        if (!accepted) {
            // Nothing more is taken: not even an event that would be fine.
            EXPECT_FALSE(parser.Feed("\n\ndata: A\n\n")) << c.name;
            parser.Finish();
            EXPECT_EQ(events, 0u) << c.name;
        } else {
            parser.Finish();
            EXPECT_EQ(events, 1u) << c.name;
        }
    }
}

}  // namespace
}  // namespace velmora
