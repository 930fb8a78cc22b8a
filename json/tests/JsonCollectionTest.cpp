// The collection and element operations of JsonDocument.

#include <gtest/gtest.h>

#include <limits>

#include "encoding/Utf8Text.h"
#include "json/JsonDocument.h"

namespace velmora {
namespace {

// Loads through the strict reader and records a failure if the text is refused, but still returns
// the document, so later expectations in the test fail against an empty root instead of crashing.
std::unique_ptr<JsonDocument> Loaded(std::string_view json) {
    auto document = std::make_unique<JsonDocument>();
    EXPECT_TRUE(document->LoadStrictJson(json)) << json;
    return document;
}

// GetNames answers only for objects: arrays, strings, empty objects, missing members and paths
// with a missing parent all give zero names.
TEST(JsonCollectionTest, NamesOfObjectsOnly) {
    const std::pair<const char*, TextArray> cases[] = {
        {"o", {"b", "a", "n"}}, {"", {"o", "arr", "e", "s"}}, {"arr", {}}, {"e", {}}, {"s", {}},
        {"missing", {}},        {"missing.parent", {}},
    };
    auto document = Loaded(R"({"o":{"b":1,"a":{"x":1},"n":null},"arr":[1],"e":{},"s":"t"})");
    for (auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        // Seeded with a stale entry so that each case also proves GetNames empties the array
        // before filling it, even when it returns zero.
        TextArray names = {"stale"};
        EXPECT_EQ(document->GetNames(names, path), static_cast<int>(expected.size()));
        EXPECT_EQ(names, expected);
    }
}

// Names are expected in the order the members appear in the text, so numeric-looking names such as
// "0" and "9" must not move ahead of the others.
TEST(JsonCollectionTest, NamesAndValuesComeInCreationOrder) {
    auto document = Loaded(R"({"b":"1","0":"2","o":{"9":true,"a":[3,{"1":"x","0":"y"}]}})");
    const std::pair<const char*, TextArray> names[] = {
        {"", {"b", "0", "o"}}, {"o", {"9", "a"}}, {"o.a[1]", {"1", "0"}}};
    for (auto& [path, expected] : names) {
        TextArray got;
        document->GetNames(got, path);
        EXPECT_EQ(got, expected) << path;
    }
    TextArray values;
    // With the third argument true the walk descends into nested objects and arrays; the six
    // values come out depth first in text order, with true rendered as "true".
    document->GetAllValues(values, "", true);
    EXPECT_EQ(values, (TextArray{"1", "2", "true", "3", "x", "y"}));
    // Without descending, only the root's own scalar members count, so the object "o" contributes
    // nothing and just "1" and "2" remain.
    document->GetAllValues(values, "");
    EXPECT_EQ(values, (TextArray{"1", "2"}));
    // Writing "[1]" on an object root adds a member named "1" at the end, so it is listed third
    // rather than first.
    ASSERT_TRUE(document->SetValue("[1]", "3"));
    document->GetAllValues(values, "");
    EXPECT_EQ(values, (TextArray{"1", "2", "3"}));
}

// GetCount counts only array elements: an object with a "length" member, a string and missing
// paths all give 0.
TEST(JsonCollectionTest, CountsArraysOnly) {
    const std::pair<const char*, int> cases[] = {
        {"arr", 3}, {"empty", 0}, {"lengthy", 0}, {"s", 0}, {"missing", 0}, {"missing.x", 0},
    };
    auto document = Loaded(R"({"arr":[1,[2],{}],"empty":[],"lengthy":{"length":5},"s":"abc"})");
    for (auto [path, count] : cases) EXPECT_EQ(document->GetCount(path), count) << path;
}

TEST(JsonCollectionTest, ElementTextIsForStringElements) {
    auto document = Loaded(R"({"a":[7,"x\\y",true,{"k":"v"}]})");
    // In plain mode GetElementText returns text only for string elements; a number, a boolean, an
    // object and an index past the end all give an empty text.
    const std::pair<int, const char*> cases[] = {{0, ""}, {1, "x\\y"}, {2, ""}, {3, ""}, {9, ""}};
    for (auto [index, text] : cases) EXPECT_EQ(document->GetElementText(index, "a"), text) << index;
    // GetText still turns a number element into its text, unlike GetElementText.
    EXPECT_EQ(document->GetText("a[0]"), "7");
    // With the third argument true the element comes back as serialised JSON, so a string keeps
    // its quotes and its backslash is escaped again.
    EXPECT_EQ(document->GetElementText(3, "a", true), R"({"k":"v"})");
    EXPECT_EQ(document->GetElementText(1, "a", true), R"("x\\y")");
    EXPECT_EQ(document->GetElementText(0, "missing"), "");
}

// Each case starts from the same root; AddElement appends, or inserts first when atFront is set,
// and turns a non-array member or a missing member into a one-element array.
TEST(JsonCollectionTest, AddElementMakesAnArrayFirst) {
    struct Case {
        const char* path;
        const char* value;
        bool json;
        bool atFront;
        const char* after;
    };
    const Case cases[] = {
        {"a", "x", false, false, R"({"a":[1,"x"],"s":"t","o":{}})"},
        {"a", "x", false, true, R"({"a":["x",1],"s":"t","o":{}})"},
        {"s", "x", false, false, R"({"a":[1],"s":["x"],"o":{}})"},
        {"o", "x", false, false, R"({"a":[1],"s":"t","o":["x"]})"},
        {"n", "x", false, false, R"({"a":[1],"s":"t","o":{},"n":["x"]})"},
        {"a", R"({"k":[2]})", true, false, R"({"a":[1,{"k":[2]}],"s":"t","o":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.value);
        auto document = Loaded(R"({"a":[1],"s":"t","o":{}})");
        EXPECT_TRUE(document->AddElement(c.value, c.path, c.json, c.atFront));
        EXPECT_EQ(document->ToText(), c.after);
    }
    auto document = Loaded("{}");
    // When the parent of the path is missing nothing is created and the root stays unchanged.
    EXPECT_FALSE(document->AddElement("x", "missing.parent"));
    EXPECT_EQ(document->ToText(), "{}");
}

TEST(JsonCollectionTest, TextValuesStoreExactlyThroughElements) {
    const TextBuffer texts[] = {
        "it's",
        "\"quoted\"",
        "back\\slash",
        "trailing\\",
        "a\\nb",
        "'); da = 1; ('",
        Utf8ToText("中文\u2028\U0001F600"),
    };
    // Each text is stored twice, once by AddElement as index 1 and once by SetElement over "old"
    // at index 0, and read back from both and from a strict reload of the serialisation; quotes,
    // backslashes and script-like text must come back byte for byte.
    for (const TextBuffer& text : texts) {
        SCOPED_TRACE(text);
        auto document = Loaded(R"({"a":["old"]})");
        EXPECT_TRUE(document->AddElement(text, "a"));
        EXPECT_TRUE(document->SetElement(0, "a", text));
        EXPECT_EQ(document->GetElementText(0, "a"), text);
        EXPECT_EQ(document->GetElementText(1, "a"), text);
        auto reread = Loaded(document->ToText());
        EXPECT_EQ(reread->GetElementText(1, "a"), text);
    }
}

TEST(JsonCollectionTest, SetAndRemoveElements) {
    auto document = Loaded(R"({"a":[1,2,3],"s":"t"})");
    // Setting past the end pads with nulls: index 5 on a three-element array gives indexes 3 and 4
    // as null.
    EXPECT_TRUE(document->SetElement(5, "a", "x"));
    EXPECT_EQ(document->GetJson("a"), R"([1,2,3,null,null,"x"])");
    // With the fourth argument true the value is read as JSON, so index 0 becomes the array
    // [true], not the text.
    EXPECT_TRUE(document->SetElement(0, "a", "[true]", true));
    // Removing index 1 drops the 2 and shifts the later elements down, leaving five elements.
    EXPECT_TRUE(document->RemoveElement(1, "a"));
    EXPECT_EQ(document->GetJson("a"), R"([[true],3,null,null,"x"])");
    EXPECT_EQ(document->GetCount("a"), 5);
    EXPECT_TRUE(document->RemoveElement(9, "a"));  // nothing there to remove
    EXPECT_EQ(document->GetCount("a"), 5);
    EXPECT_FALSE(document->RemoveElement(0, "s"));  // not an array
    EXPECT_FALSE(document->SetElement(0, "missing.parent", "x"));
    // An empty text in JSON mode gives no value, so nothing is written.
    EXPECT_FALSE(document->SetElement(0, "a", "", true));  // no script value
}

TEST(JsonCollectionTest, RemoveMembers) {
    const std::pair<const char*, bool> cases[] = {
        {"a", true},
        {"missing", true},
        {"missing.parent", false},
        {"o.k", true},
    };
    auto document = Loaded(R"({"a":1,"o":{"k":2,"l":3}})");
    // Remove reports true for a missing member whose parent exists and false only when the parent
    // itself is missing; the cases run in order, so "a" and "o.k" are gone afterwards.
    for (auto [path, result] : cases) EXPECT_EQ(document->Remove(path), result) << path;
    EXPECT_EQ(document->ToText(), R"({"o":{"l":3}})");
}

TEST(JsonCollectionTest, NumbersInAndOut) {
    auto document = Loaded(R"({"n":1,"s":"12","t":"abc","b":true,"o":{}})");
    // GetNumber converts as a number: the text "12" gives 12, true gives 1, and non-numeric text,
    // objects and missing paths give 0.
    const std::pair<const char*, double> reads[] = {
        {"n", 1}, {"s", 12}, {"t", 0}, {"b", 1}, {"o", 0}, {"missing", 0}, {"missing.x", 0},
    };
    for (auto [path, value] : reads) EXPECT_EQ(document->GetNumber(path), value) << path;
    // Written numbers read back as text: 1e15 in full digits, and one third cut to thirteen
    // decimal places.
    const std::pair<double, const char*> writes[] = {
        {0.5, "0.5"},
        {-3, "-3"},
        {1e15, "1000000000000000"},
        {1.0 / 3, "0.3333333333333"},
    };
    for (auto [value, text] : writes) {
        EXPECT_TRUE(document->SetNumber("x", value));
        EXPECT_EQ(document->GetText("x"), text);
    }
    // NaN and infinity have no JSON form, so SetNumber refuses them.
    EXPECT_FALSE(document->SetNumber("x", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(document->SetNumber("x", std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(document->SetNumber("missing.x", 1));
    EXPECT_EQ(document->GetJson("missing"), "");
    EXPECT_EQ(document->GetJson("o"), "{}");
}

TEST(JsonCollectionTest, AllValuesComeBackOneEach) {
    // A value holding this text stays one value.
    const TextBuffer separator = Utf8ToText("[2020年7月20日20时0分0秒]");
    auto document = Loaded(ConcatText(R"({"n":1,"o":{"s":"a","t":"b)", separator,
                                      R"(c","u":["d\\e"],"v":[{"w":"x"}]},"f":false})"));
    TextArray values = {"stale"};
    // Without descending only "n" and "f" count, returning 2 and replacing the stale entry.
    EXPECT_EQ(document->GetAllValues(values, ""), 2);
    EXPECT_EQ(values, (TextArray{"1", "false"}));
    EXPECT_EQ(document->GetAllValues(values, "", true), 6);
    EXPECT_EQ(values, (TextArray{"1", "a", ConcatText("b", separator, "c"), "d\\e", "x", "false"}));
    EXPECT_EQ(document->GetAllValues(values, "o.u"), 1);
    // An array holding only an object yields no values unless the walk descends into it.
    EXPECT_EQ(document->GetAllValues(values, "o.v"), 0);
    EXPECT_EQ(document->GetAllValues(values, "o.v", true), 1);
    // A missing parent gives zero and also leaves the output array empty.
    EXPECT_EQ(document->GetAllValues(values, "missing.parent"), 0);
    EXPECT_TRUE(values.empty());
}

TEST(JsonCollectionTest, DocumentsOfValuesAreIndependentCopies) {
    JsonDocument document;
    document.Parse(R"({"o":{"k":"v"},"a":[1,{"e":2}]})");
    // The written text ends in a backslash, checking that copying a value does not treat it as an
    // escape.
    ASSERT_TRUE(document.SetValue("o.text", "back\\slash and trailing\\"));
    std::unique_ptr<JsonDocument> copy = document.GetDocument("o");
    EXPECT_EQ(copy->ToText(), document.GetJson("o"));
    EXPECT_EQ(copy->GetText("text"), "back\\slash and trailing\\");
    // Changes after the copy go to one side only, showing GetDocument returns an independent
    // document, not a view.
    copy->SetValue("k", "changed");
    document.SetValue("o.k", "also changed");
    EXPECT_EQ(copy->GetText("k"), "changed");
    EXPECT_EQ(document.GetText("o.k"), "also changed");

    std::unique_ptr<JsonDocument> element = document.GetElementDocument(1, "a");
    EXPECT_EQ(element->ToText(), R"({"e":2})");
    // An index past the end still returns a document, one with no root, whose serialisation is
    // empty.
    EXPECT_EQ(document.GetElementDocument(5, "a")->ToText(), "");
    std::unique_ptr<JsonDocument> missing = document.GetDocument("missing");
    EXPECT_EQ(missing->GetType(""), JsonType::Null);
    EXPECT_EQ(missing->ToText(), "");
}

TEST(JsonCollectionTest, EngineReferenceSeesTheRoot) {
    JsonDocument document;
    ASSERT_TRUE(document.LoadStrictJson(R"({"a":"x"})"));
    // GetEngine hands out a shared pointer to the engine holding the root, where the root is
    // reachable as "da".
    std::shared_ptr<ScriptEngine> engine = document.GetEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->EvalText("da.a"), "x");
    // After the reload the document reads the new root while the engine taken earlier still
    // evaluates "x".
    ASSERT_TRUE(document.LoadStrictJson(R"({"a":"y"})"));
    EXPECT_EQ(document.GetText("a"), "y");
    EXPECT_EQ(document.ToText(), R"({"a":"y"})");
    EXPECT_EQ(engine->EvalText("da.a"), "x");  // the reference keeps the engine it was given

    // A factory that returns no engine leaves every collection operation empty or refused.
    JsonDocument engineless([] { return std::shared_ptr<ScriptEngine>(); });
    EXPECT_EQ(engineless.GetEngine(), nullptr);
    TextArray values;
    EXPECT_EQ(engineless.GetAllValues(values, ""), 0);
    EXPECT_EQ(engineless.GetNames(values, ""), 0);
    EXPECT_FALSE(engineless.AddElement("x", "a"));
    EXPECT_EQ(engineless.GetDocument("")->ToText(), "");
}

}  // namespace
}  // namespace velmora
