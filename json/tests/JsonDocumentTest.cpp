/*
 * Tests JsonDocument's loading, reading, writing and serialisation, running most cases through
 * both loaders, script-source Parse and LoadStrictJson, so that the two ways of getting a root
 * must give the same answers. Paths are resolved against the root variable "da", and writes go
 * either as plain text, stored verbatim, or as JSON, which merges into existing objects.
 * Serialisation is compact, escapes a fixed set of characters and keeps members in creation order.
 * Other tests check how a load discards everything from an earlier one, how copies share a root
 * until the next load, and that a document without an engine refuses every operation.
 */
#include <gtest/gtest.h>

#include <functional>

#include "encoding/Utf8Text.h"
#include "json/JsonDocument.h"

namespace velmora {
namespace {

// The request body as indented text with CRLF line ends; both loaders must reduce it to the
// compact form that Request builds.
constexpr std::string_view kTemplate =
    "{\r\n    \"stream\": true,\r\n    \"temperature\": 0.7,\r\n    \"messages\": [ {\r\n"
    "        \"role\": \"user\",\r\n        \"content\": \"<text>\"\r\n    }],\r\n"
    "    \"max_tokens\": 800,\r\n    \"top_p\": 1,\r\n    \"frequency_penalty\": 0,\r\n"
    "    \"model\": \"gpt-3.5-turbo\",\r\n    \"presence_penalty\": 0\r\n}";

// Builds the compact serialisation of kTemplate with the given JSON text, quotes included, as the
// message content, so expectations can compare ToText output exactly.
TextBuffer Request(std::string_view content) {
    return ConcatText(
        R"({"stream":true,"temperature":0.7,"messages":[{"role":"user","content":)", content,
        R"(}],"max_tokens":800,"top_p":1,"frequency_penalty":0,"model":"gpt-3.5-turbo",)"
        R"("presence_penalty":0})");
}

// The two ways a document gets its root: script source and the strict JSON reader. Reads must
// agree whichever way the root came in.
using Loader = std::function<bool(JsonDocument&, std::string_view)>;
// Each entry pairs a name for the trace with a call into one loader, letting a test loop over
// both.
const std::pair<const char*, Loader> kLoaders[] = {
    {"Parse", [](JsonDocument& d, std::string_view t) { return d.Parse(t); }},
    {"LoadStrictJson", [](JsonDocument& d, std::string_view t) { return d.LoadStrictJson(t); }},
};

TEST(JsonDocumentTest, RequestTemplateSerialisesCompactlyInOrder) {
    for (auto& [name, load] : kLoaders) {
        SCOPED_TRACE(name);
        JsonDocument document;
        EXPECT_TRUE(load(document, kTemplate));
        // Whitespace and line breaks vanish and members keep the order of the text.
        EXPECT_EQ(document.ToText(), Request(R"("<text>")"));
    }
}

TEST(JsonDocumentTest, TextModeStoresExactlyWhatWasGiven) {
    const TextBuffer texts[] = {
        "say \"hi\" and 'bye'",
        "line\r\nbreak",
        "a\\nb",
        "trailing\\",
        "\\\\server\\share",
        Utf8ToText("para\u2028graph\u2029"),
        Utf8ToText("你好，世界"),
        Utf8ToText("\U0001F600 four bytes"),
        Utf8ToText("own \u2400 mark"),
        "\x01\x1F\x7F tab\t",
        "'); throw 1; ('",
        "",
    };
    // Every text goes in through SetValue in text mode, so backslash sequences stay literal and
    // script-like input is never run; a strict reload of the serialisation must give the same text
    // and the same serialisation.
    for (const TextBuffer& text : texts) {
        SCOPED_TRACE(text);
        JsonDocument document;
        document.Parse(kTemplate);
        ASSERT_TRUE(document.SetValue("messages[0].content", text));
        EXPECT_EQ(document.GetText("messages[0].content"), text);
        JsonDocument reread;
        ASSERT_TRUE(reread.LoadStrictJson(document.ToText())) << document.ToText();
        EXPECT_EQ(reread.GetText("messages[0].content"), text);
        EXPECT_EQ(reread.ToText(), document.ToText());
    }
}

TEST(JsonDocumentTest, SerialisationEscapesTheHelperSet) {
    const std::pair<TextBuffer, TextBuffer> cases[] = {
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"a\\nb", R"("a\\nb")"},
        {"\t\b\f\r\n", R"("\t\b\f\r\n")"},
        {"'", R"("'")"},
        {"\x01\x1F\x7F", R"("\u0001\u001f\u007f")"},
        {Utf8ToText("\u0080\u009F\u00AD"), R"("\u0080\u009f\u00ad")"},
        {Utf8ToText("\u0600\u0604\u070F\u17B4\u17B5"), R"("\u0600\u0604\u070f\u17b4\u17b5")"},
        {Utf8ToText("\u200C\u200F\u2028\u202F\u2060\u206F"),
         R"("\u200c\u200f\u2028\u202f\u2060\u206f")"},
        {Utf8ToText("\uFEFF\uFFF0\uFFFF"), R"("\ufeff\ufff0\uffff")"},
        {Utf8ToText("\u00A0\u00AE你\u2400"), Utf8ToText("\"\u00A0\u00AE你\u2400\"")},
        {Utf8ToText("\U0001F600"), Utf8ToText("\"\U0001F600\"")},
    };
    for (auto& [text, json] : cases) {
        SCOPED_TRACE(json);
        JsonDocument document;
        document.Parse(kTemplate);
        document.SetValue("messages[0].content", text);
        EXPECT_EQ(document.ToText(), Request(json));
    }
}

TEST(JsonDocumentTest, ReadsAgreeForBothLoads) {
    constexpr std::string_view kRoot =
        R"({"s":"t\\u","n":0.7,"b":true,"o":{"k":1},"a":[1,"a"],"z":null,"e":[],"big":1e21,)"
        R"("choices":[{"delta":{"content":"abcd"}}]})";
    struct Case {
        const char* path;
        JsonType type;
        const char* text;  // nullptr: not compared
        bool exists;
    };
    // The empty path and "da" both name the root. A null member and an index past the end both
    // have type Null but do not exist, while "da.missing" resolves to da.da.missing, whose parent
    // is missing, so its type is Other. Properties of engine values such as a string's length also
    // resolve.
    const Case cases[] = {
        {"", JsonType::Object, "[object Object]", true},
        {"da", JsonType::Object, "[object Object]", true},
        {"s", JsonType::String, "t\\u", true},
        {"da.s", JsonType::String, "t\\u", true},
        {"n", JsonType::Number, "0.7", true},
        {"b", JsonType::Boolean, "true", true},
        {"o", JsonType::Object, "[object Object]", true},
        {"a", JsonType::Array, "1,a", true},
        {"a[1]", JsonType::String, "a", true},
        {"a[2]", JsonType::Null, "", false},
        {"z", JsonType::Null, "", false},
        {"e", JsonType::Array, "", true},
        {"big", JsonType::Number, "1e+21", true},
        {"missing", JsonType::Null, "", false},
        {"da.missing", JsonType::Other, "", false},  // da.da.missing
        {"missing.parent", JsonType::Other, "", false},
        {"z.x", JsonType::Other, "", false},
        {"choices[0].delta.content", JsonType::String, "abcd", true},
        {"choices[0].delta.role", JsonType::Null, "", false},
        {"s.length", JsonType::Number, "3", true},
        {"o.toString", JsonType::Other, nullptr, true},  // a function
        {"a.length", JsonType::Number, "2", true},
    };
    for (auto& [name, load] : kLoaders) {
        JsonDocument document;
        ASSERT_TRUE(load(document, kRoot));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.path);
            // Every case is checked for both loaders, so a root built by the strict reader must
            // answer type, text and existence as an engine-built root does.
            EXPECT_EQ(document.GetType(c.path), c.type);
            if (c.text) {
                EXPECT_EQ(document.GetText(c.path), c.text);
            }
            EXPECT_EQ(document.Exists(c.path), c.exists);
        }
        // With the second argument true GetText returns JSON, and a missing path gives an empty
        // text rather than "undefined".
        EXPECT_EQ(document.GetText("s", true), R"("t\\u")");
        EXPECT_EQ(document.GetText("a", true), R"([1,"a"])");
        EXPECT_EQ(document.GetText("missing", true), "");
    }
}

TEST(JsonDocumentTest, ResolvePathQualifiesOnlyWhatHasNoValue) {
    struct Case {
        const char* path;
        const char* resolved;
        bool found;
    };
    // A path that names an existing value, such as "da.x", is kept; otherwise it gets the "da"
    // prefix, so "da.y" becomes da.da.y and "data" is not taken as starting with it. The return
    // value reports whether a value exists there.
    const Case cases[] = {
        {"", "da", true},           {"da", "da", true},         {"[2]", "da[2]", true},
        {"x", "da.x", true},        {"da.x", "da.x", true},     {"y", "da.y", false},
        {"da.y", "da.da.y", false}, {"data", "da.data", false},
    };
    for (auto& [name, load] : kLoaders) {
        JsonDocument document;
        load(document, R"({"x":1,"2":"two"})");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.path);
            TextBuffer path = c.path;
            EXPECT_EQ(document.ResolvePath(path), c.found);
            EXPECT_EQ(path, c.resolved);
        }
    }
    JsonDocument document;
    document.Parse(R"({"x":1})");
    // SetValue resolves the same way, so "da.y" targets da.da.y, whose parent is missing, and the
    // write fails without changing the root.
    EXPECT_FALSE(document.SetValue("da.y", "v"));  // da.da.y: its parent is missing
    EXPECT_EQ(document.ToText(), R"({"x":1})");
    EXPECT_TRUE(document.SetValue("y", "v"));
    EXPECT_EQ(document.ToText(), R"({"x":1,"y":"v"})");
}

TEST(JsonDocumentTest, ParseFailuresLeaveAnEmptyRoot) {
    JsonDocument document;
    // An empty source leaves the root undefined, which serialises as an empty text.
    EXPECT_FALSE(document.Parse(""));
    EXPECT_EQ(document.ToText(), "");  // undefined
    ScriptError error;
    // With an error record passed, a failed parse leaves a null root and fills in the error's
    // source, number and description; a later success resets the number to zero.
    EXPECT_FALSE(document.Parse("{\"a\":", false, &error, true));
    EXPECT_EQ(document.ToText(), "null");
    EXPECT_EQ(error.source, "SyntaxError");
    EXPECT_NE(error.number, 0);
    EXPECT_FALSE(error.description.empty());
    EXPECT_TRUE(document.Parse("{\"a\":1}", false, &error, true));
    EXPECT_EQ(error.number, 0);
    // With the second argument true, script-only syntax such as single quotes and comments still
    // loads.
    EXPECT_TRUE(document.Parse("{'a': 1 /* script */}", true));
    EXPECT_EQ(document.ToText(), R"({"a":1})");
}

TEST(JsonDocumentTest, StrictLoadEvaluatesNothing) {
    const char* refused[] = {
        "(function(){ leak = 1; return {a: 1} })()",
        "{\"a\":1}//comment",
        "{'a':1}",
        "",
        "{\"a\":1}\n{\"b\":2}",
        "while(true){}",
    };
    // Every refused text leaves a null root: reads give an empty text and type Other, and
    // SetExpression fails because there is no object to write into.
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        JsonDocument document;
        EXPECT_FALSE(document.LoadStrictJson(text));
        EXPECT_EQ(document.ToText(), "null");
        EXPECT_EQ(document.GetText("a"), "");
        EXPECT_EQ(document.GetType("a"), JsonType::Other);
        EXPECT_FALSE(document.SetExpression("probe", "'typeof leak'"));  // the root is null
    }
    JsonDocument document;
    // A bare null is refused as well, since it gives no usable root.
    EXPECT_FALSE(document.LoadStrictJson("null"));
    // "__proto__" loads as an ordinary member: its "p" is not reachable from the root and the
    // member serialises unchanged.
    EXPECT_TRUE(document.LoadStrictJson(R"({"__proto__":{"p":1}})"));
    EXPECT_EQ(document.GetText("p"), "");
    EXPECT_EQ(document.ToText(), R"({"__proto__":{"p":1}})");
}

TEST(JsonDocumentTest, StrictNumbersAgreeWithTheEngine) {
    // The strict reader's numbers reach the engine exactly: extreme exponents, which the
    // engine's own reader refuses, and long numbers, which it may round to a neighbour.
    struct Case {
        const char* json;
        const char* text;
    } cases[] = {
        {"[1e400]", "Infinity"},
        {"[-1e400]", "-Infinity"},
        {"[1e-400]", "0"},
        {"[1e00000005]", "100000"},
        {"[1e12345678]", "Infinity"},
        {"[1e-45504455]", "0"},
        {"[56748688642967776]", "56748688642967780"},
        {"[45555555555555556]", "45555555555555550"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        JsonDocument document;
        ASSERT_TRUE(document.LoadStrictJson(c.json));
        EXPECT_EQ(document.GetText("[0]"), c.text);  // answered by the strict reader
        // Adding another element moves the root into the engine, so the next read goes through the
        // engine's number, not the strict reader's.
        EXPECT_TRUE(document.SetValue("[1]", "moved into the engine"));
        EXPECT_EQ(document.GetText("[0]"), c.text);  // answered by the engine
        // The serialisation loads back to the same number.
        JsonDocument again;
        // Reloading the serialisation and serialising again must give the same text, so no digits
        // are lost on the way out.
        ASSERT_TRUE(again.LoadStrictJson(document.ToText()));
        EXPECT_EQ(again.ToText(), document.ToText());
    }
}

TEST(JsonDocumentTest, DeepestStrictRootStillSerialises) {
    // The deepest nesting the strict reader accepts must still serialise without a depth limit
    // getting in the way.
    const int depth = detail::StrictJson::kMaxDepth;
    const std::string deep = std::string(depth, '[') + "\"x\"" + std::string(depth, ']');
    JsonDocument document;
    ASSERT_TRUE(document.LoadStrictJson(deep));
    EXPECT_EQ(document.ToText(), deep);
}

TEST(JsonDocumentTest, NothingOfAnEarlierLoadStaysVisible) {
    JsonDocument document;
    // The script sets a global, and the written member "b" joins the parsed root.
    ASSERT_TRUE(document.Parse("(function () { leak = 'old'; return { a: 1 } })()"));
    EXPECT_TRUE(document.SetValue("b", "x"));
    // Two rounds show the second strict load is as clean as the first: the old members are gone
    // and 'typeof leak' evaluates to "undefined", so no global from the earlier script is visible.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(document.LoadStrictJson(R"({"c":2})"));
        EXPECT_EQ(document.GetText("a"), "");
        EXPECT_TRUE(document.SetExpression("probe", "'typeof leak'"));
        EXPECT_EQ(document.GetText("probe"), "undefined");
        EXPECT_EQ(document.ToText(), R"({"c":2,"probe":"undefined"})");
    }
    // A script parse after strict loads also replaces the root entirely.
    EXPECT_TRUE(document.Parse(R"({"d":3})"));
    EXPECT_EQ(document.ToText(), R"({"d":3})");
    EXPECT_EQ(document.GetText("c"), "");
}

TEST(JsonDocumentTest, JsonModeMergesIntoObjectsAndReplacesTheRest) {
    struct Case {
        const char* root;
        const char* path;
        const char* value;
        bool result;
        const char* after;
    };
    // Objects merge member by member and recursively, arrays are concatenated, and scalars or
    // non-objects are replaced. An empty value removes a non-object member but leaves an object
    // alone. Merging an object into a null member fails, and members merged before it keep their
    // new values.
    const Case cases[] = {
        {R"({"a":1})", "", R"({"b":{"c":2}})", true, R"({"a":1,"b":{"c":2}})"},
        {R"({"o":{"x":"s","y":true}})", "o", R"({"x":{"n":1},"y":false,"z":3})", true,
         R"({"o":{"x":{"n":1},"y":false,"z":3}})"},
        {R"({"o":{"n":1}})", "o", R"({"n":2})", true, R"({"o":{"n":2}})"},
        {R"({"o":{"a":[1]}})", "o", R"({"a":[2,3]})", true, R"({"o":{"a":[1,2,3]}})"},
        {R"({"o":{"d":{"x":1}}})", "o", R"({"d":{"y":2}})", true, R"({"o":{"d":{"x":1,"y":2}}})"},
        {R"({"o":{"a":"1","z":null}})", "o", R"({"a":"2","z":{"q":1}})", false,
         R"({"o":{"a":"2","z":null}})"},
        {R"({"s":"text"})", "s", R"({"a":1})", true, R"({"s":{"a":1}})"},
        {R"({"s":"text"})", "s", "", true, "{}"},
        {R"({"o":{"k":1}})", "o", "", true, R"({"o":{"k":1}})"},
        {R"({"a":1})", "new", "[1,2]", true, R"({"a":1,"new":[1,2]})"},
    };
    for (auto& [name, load] : kLoaders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.root + " " + c.value);
            JsonDocument document;
            load(document, c.root);
            EXPECT_EQ(document.SetValue(c.path, c.value, true), c.result);
            EXPECT_EQ(document.ToText(), c.after);
        }
    }
}

// The engine lists index-like names ("0", "10") first; a document keeps creation order.
TEST(JsonDocumentTest, MembersKeepTheOrderOfTheText) {
    const char* texts[] = {
        R"({"b":1,"0":2})",
        R"({"10":1,"2":2,"a":3,"1":4,"0":5})",
        R"({"x":{"1":"a","0":"b"},"0":[{"9":1,"8":{"7":[],"k":null}}]})",
        R"({"4294967294":1,"4294967295":2,"01":3,"-1":4,"1.5":5,"1e3":6,"":7,"0":8})",
        R"([{"z":1,"5":2},{"5":3,"z":4}])",
    };
    // Both loaders must reproduce the text exactly, including names such as "4294967294", "01",
    // "-1", "1.5" and the empty name, and a strict reload of a GetDocument copy must keep the same
    // order.
    for (auto& [name, load] : kLoaders) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(name) + " " + text);
            JsonDocument document;
            ASSERT_TRUE(load(document, text));
            EXPECT_EQ(document.ToText(), text);
            EXPECT_EQ(document.GetJson(""), text);
            JsonDocument copy;
            ASSERT_TRUE(copy.LoadStrictJson(document.GetDocument("")->ToText()));
            EXPECT_EQ(copy.ToText(), text);
        }
        JsonDocument document;
        ASSERT_TRUE(load(document, R"({"1":1,"a":2,"1":3})"));  // a repeated name keeps its place
        // The repeated "1" stays first, where it first appeared, with its last value 3.
        EXPECT_EQ(document.ToText(), R"({"1":3,"a":2})");
        ASSERT_TRUE(load(document, R"({"o":{"2":"x","b":"y","1":"z"}})"));
        EXPECT_EQ(document.GetJson("o"), R"({"2":"x","b":"y","1":"z"})");
    }
}

TEST(JsonDocumentTest, AddedMembersComeLast) {
    struct Case {
        const char* name;
        const char* root;
        std::function<void(JsonDocument&)> change;
        const char* after;
    };
    // Added members go last even when their names look like indexes; a removed member written
    // again goes to the end; JSON values and merges keep the order of their own text; and a
    // cleared root starts an empty object.
    const Case cases[] = {
        {"text value", R"({"b":1})", [](JsonDocument& d) { d.SetValue("[0]", "x"); },
         R"({"b":1,"0":"x"})"},
        {"several writes", R"({"a":1})",
         [](JsonDocument& d) {
             d.SetValue("z", "1");
             d.SetValue("[5]", "2");
             d.SetNumber("[3]", 3);
             d.SetValue("y", "4");
         },
         R"({"a":1,"z":"1","5":"2","3":3,"y":"4"})"},
        {"removed and made again", R"({"0":1,"b":2,"1":3})",
         [](JsonDocument& d) {
             d.Remove("[0]");
             d.SetValue("c", "4");
             d.SetValue("[0]", "5");
         },
         R"({"b":2,"1":3,"c":"4","0":"5"})"},
        {"new array member", R"({"a":1})", [](JsonDocument& d) { d.AddElement("v", "[3]"); },
         R"({"a":1,"3":["v"]})"},
        {"element of an object", R"({"a":{"x":1}})",
         [](JsonDocument& d) {
             d.SetElement(2, "a", "v");
             d.SetElement(0, "a", "[true]", true);
         },
         R"({"a":{"x":1,"2":"v","0":[true]}})"},
        {"expression", R"({"a":1})",
         [](JsonDocument& d) {
             d.SetExpression("[9]", "'9'");
             d.SetValue("b", "x");
         },
         R"({"a":1,"9":9,"b":"x"})"},
        {"JSON value", R"({"a":1})",
         [](JsonDocument& d) { d.SetValue("o", R"({"b":1,"0":{"2":2,"1":1}})", true); },
         R"({"a":1,"o":{"b":1,"0":{"2":2,"1":1}}})"},
        {"merge", R"({"o":{"b":1,"0":0}})",
         [](JsonDocument& d) { d.SetValue("o", R"({"1":2,"a":3,"0":4,"c":{"3":5}})", true); },
         R"({"o":{"b":1,"0":4,"1":2,"a":3,"c":{"3":5}}})"},
        {"cleared root", R"({"a":1})",
         [](JsonDocument& d) {
             d.Clear();
             d.SetValue("[1]", "x");
             d.SetValue("a", "y");
             d.SetValue("[0]", "z");
         },
         R"({"1":"x","a":"y","0":"z"})"},
    };
    for (auto& [name, load] : kLoaders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.name);
            JsonDocument document;
            ASSERT_TRUE(load(document, c.root));
            c.change(document);
            EXPECT_EQ(document.ToText(), c.after);
        }
    }
}

// A JSON text is a value, and a string is one too: it is never run as script.
TEST(JsonDocumentTest, StringsLoadAsThemselves) {
    struct Case {
        const char* text;
        const char* value;
        const char* json;
    };
    const Case cases[] = {
        {R"("just a string")", "just a string", R"("just a string")"},
        {R"("1 + 1")", "1 + 1", R"("1 + 1")"},
        {R"( "padded\u4f60\\" )", "padded\xC4\xE3\\", R"("padded\u4f60\\")"},
        {R"("")", "", R"("")"},
        {R"("{\"a\":1}")", R"({"a":1})", R"("{\"a\":1}")"},
    };
    for (const Case& c : cases) {
        for (auto& [name, load] : kLoaders) {
            SCOPED_TRACE(std::string(name) + " " + c.text);
            JsonDocument document;
            EXPECT_TRUE(load(document, c.text));
            EXPECT_EQ(document.GetType(""), JsonType::String);
            EXPECT_EQ(document.GetText(""), c.value);
        }
        SCOPED_TRACE(c.text);
        JsonDocument document;
        ASSERT_TRUE(document.Parse(R"({"a":1,"o":{"k":1}})"));
        // JSON-mode writes store the string itself, whether the target is a number, an object, a
        // new member or a new array element.
        EXPECT_TRUE(document.SetValue("a", c.text, true));
        EXPECT_TRUE(document.SetValue("o", c.text, true));
        EXPECT_TRUE(document.SetValue("new", c.text, true));
        EXPECT_TRUE(document.AddElement(c.text, "list", true));
        for (const char* path : {"a", "o", "new", "list[0]"}) {
            EXPECT_EQ(document.GetText(path), c.value) << path;
        }
        EXPECT_TRUE(document.SetValue("", c.text, true));  // the root, an object, is replaced
        EXPECT_EQ(document.GetText(""), c.value);
    }
    JsonDocument document;
    // Without the second argument the source is evaluated as script, so the concatenation runs and
    // the comment is skipped.
    EXPECT_TRUE(document.Parse("'single' + ' quoted' // script source, evaluated once"));
    EXPECT_EQ(document.ToText(), R"("single quoted")");
    // With the second argument true the same kind of quoted text loads as a literal string.
    EXPECT_TRUE(document.Parse(R"("literal")", true));
    EXPECT_EQ(document.ToText(), R"("literal")");
    // Whitespace-only source is refused like an empty one and leaves the root undefined.
    EXPECT_FALSE(document.Parse("  \r\n"));
    EXPECT_EQ(document.ToText(), "");  // blank source: undefined
    // A string merged into an object's member replaces it instead of spreading its characters.
    ASSERT_TRUE(document.Parse(R"({"o":{"x":{"n":1},"a":[1]}})"));
    // Within a merge, string members replace the object and array they meet instead of merging
    // into them.
    EXPECT_TRUE(document.SetValue("o", R"({"x":"s","a":"bc"})", true));
    EXPECT_EQ(document.ToText(), R"({"o":{"x":"s","a":"bc"}})");
}

TEST(JsonDocumentTest, CopiesShareTheRootUntilALoad) {
    for (auto& [name, load] : kLoaders) {
        SCOPED_TRACE(name);
        JsonDocument document;
        load(document, R"({"a":1})");
        // Copy shares the root: a write through the copy is seen by the original, and Clear
        // empties the shared root for both.
        std::unique_ptr<JsonDocument> copy = document.Copy();
        EXPECT_TRUE(copy->SetValue("b", "2"));
        EXPECT_EQ(document.GetText("b"), "2");
        EXPECT_TRUE(document.Clear());
        EXPECT_EQ(copy->ToText(), "{}");
        // A load gives the document a new root, after which the copy keeps the cleared object and
        // no longer sees writes to the document.
        load(document, R"({"c":3})");
        EXPECT_EQ(copy->ToText(), "{}");
        EXPECT_EQ(document.ToText(), R"({"c":3})");
        EXPECT_TRUE(document.SetValue("d", "4"));
        EXPECT_EQ(copy->ToText(), "{}");
    }
}

TEST(JsonDocumentTest, WithoutAnEngineEveryOperationIsEmpty) {
    int attempts = 0;
    // The factory counts its calls and never yields an engine.
    JsonDocument document([&]() -> std::shared_ptr<ScriptEngine> {
        ++attempts;
        return nullptr;
    });
    EXPECT_FALSE(document.Parse(kTemplate));
    EXPECT_FALSE(document.LoadStrictJson(kTemplate));
    EXPECT_FALSE(document.InitEngine());
    // Parse and LoadStrictJson do not call the factory again, so only construction and InitEngine
    // count.
    EXPECT_EQ(attempts, 2);  // creation and the explicit InitEngine; Parse does not retry
    EXPECT_FALSE(document.Clear());
    EXPECT_EQ(document.ToText(), "");
    EXPECT_FALSE(document.SetValue("a", "b"));
    EXPECT_FALSE(document.SetValue("a", "{}", true));
    EXPECT_FALSE(document.SetExpression("a", "1"));
    EXPECT_FALSE(document.Exists(""));
    EXPECT_EQ(document.GetType(""), JsonType::Other);
    EXPECT_EQ(document.GetText("", true), "");
    TextBuffer path = "messages";
    // ResolvePath still qualifies the path with "da" but reports that nothing was found.
    EXPECT_FALSE(document.ResolvePath(path));
    EXPECT_EQ(path, "da.messages");
    EXPECT_EQ(document.Copy()->ToText(), "");
}

TEST(JsonDocumentTest, SetExpressionEvaluatesTrustedScript) {
    JsonDocument document;
    document.Parse(R"({"a":1})");
    // The expression's value is itself evaluated.
    EXPECT_TRUE(document.SetExpression("b", "'[' + 2 * 3 + ', \"x\"]'"));
    EXPECT_EQ(document.GetText("b", true), "[6,\"x\"]");
    // An expression that fails to compile makes SetExpression return false and creates no member.
    EXPECT_FALSE(document.SetExpression("c", "syntax error("));
    EXPECT_FALSE(document.Exists("c"));
}

}  // namespace
}  // namespace velmora
