/*
 * Tests a script engine that runs code only once JavaScript is chosen, keeps globals between
 * calls, and reads a result back as text, a real, a truth value or a text list. Globals can also
 * be set from text, JSON or a parsed tree without compiling any code. Bytecode compiled in one
 * engine runs in other engines. Error() reports the latest failure and is cleared by a success.
 * get__keys lists own names in the order they were created, which the last tests trace through
 * additions and deletions.
 */
#include <gtest/gtest.h>

#include "encoding/Utf8Text.h"
#include "json/ScriptEngine.h"

namespace velmora {
namespace {

// Gives the tests a ready engine. A failed creation or language choice is only recorded as a
// non-fatal failure, and the engine is returned anyway, so callers use it unchecked.
std::shared_ptr<ScriptEngine> JavaScriptEngine() {
    auto engine = ScriptEngine::Create();
    EXPECT_TRUE(engine && engine->SetLanguage("JavaScript"));
    return engine;
}

TEST(ScriptEngineTest, OnlyJavaScriptRunsAndOnlyOnceChosen) {
    auto engine = ScriptEngine::Create();
    ASSERT_TRUE(engine);
    // Before any language is chosen, evaluation fails. Refusing an unknown language leaves the
    // engine in that state.
    EXPECT_FALSE(engine->Eval("1"));
    EXPECT_FALSE(engine->SetLanguage("VBScript"));
    EXPECT_FALSE(engine->Eval("1"));
    EXPECT_TRUE(engine->SetLanguage("JavaScript"));
    EXPECT_TRUE(engine->Eval("1"));
}

TEST(ScriptEngineTest, StatementsYieldTheLastExpressionAndGlobalsStay) {
    auto engine = JavaScriptEngine();
    // Globals defined here stay for later evaluations, and so does x from the next line.
    EXPECT_TRUE(engine->AddCode("function twice(x) { return 2 * x } var seed = 4"));
    // seed is 4, so twice(seed) gives 8 and x becomes 8. The last expression, x + 1, is the
    // statement list's result, 9.
    EXPECT_EQ(engine->EvalText("var x = 1; if (seed) { x = twice(seed) } x + 1"), "9");
    EXPECT_EQ(engine->EvalText("x"), "8");
    EXPECT_EQ(engine->EvalText("y = 'set'"), "set");  // an assignment yields the value
    // y was created by assignment without var, so delete removes it and yields true.
    EXPECT_TRUE(engine->EvalTruth("delete y"));
    EXPECT_EQ(engine->EvalText("typeof y"), "undefined");
}

TEST(ScriptEngineTest, ResultsTakenAsTextRealAndTruth) {
    struct Case {
        const char* code;
        const char* text;
        double real;
        bool truth;
    };
    // Each row shows how the three conversions treat one result. null, undefined, syntax errors
    // and runtime errors give empty text and 0. 'abc' is not numeric, so its real is 0. An object
    // whose toString throws has no text but still counts as true.
    const Case cases[] = {
        {"0.7", "0.7", 0.7, true},
        {"'12'", "12", 12, true},
        {"'abc'", "abc", 0, true},
        {"''", "", 0, false},
        {"true", "true", 1, true},
        {"0", "0", 0, false},
        {"null", "", 0, false},
        {"undefined", "", 0, false},
        {"[1, 'a']", "1,a", 0, true},
        {"({})", "[object Object]", 0, true},
        {"syntax error here", "", 0, false},
        {"missing.member", "", 0, false},
        {"({ toString: function () { throw 1 } })", "", 0, true},
    };
    auto engine = JavaScriptEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(engine->EvalText(c.code), c.text);
        EXPECT_EQ(engine->EvalReal(c.code), c.real);
        EXPECT_EQ(engine->EvalTruth(c.code), c.truth);
    }
}

TEST(ScriptEngineTest, TextsCrossTheBoundaryInTheProgramCodePage) {
    auto engine = JavaScriptEngine();
    // Each text is converted from UTF-8 into the program's text form. The loop checks that it
    // comes back unchanged both as a global set from outside and as a literal inside code.
    const TextBuffer chinese = Utf8ToText("你好，世界");
    const TextBuffer controlPicture = Utf8ToText("\u2400");
    const TextBuffer fourByte = Utf8ToText("\U0001F600");
    for (const TextBuffer& text : {chinese, controlPicture, fourByte}) {
        ASSERT_TRUE(engine->SetGlobalText("t", text));
        EXPECT_EQ(engine->EvalText("t"), text);
        EXPECT_EQ(engine->EvalText(ConcatText("'", text, "'")), text);
    }
    // Escapes make surrogate pairs inside the engine; they come back as one character.
    EXPECT_EQ(engine->EvalText("'\\ud83d\\ude00'"), fourByte);
    // A lone high surrogate comes back as U+FFFD, and an embedded NUL ends the returned text.
    EXPECT_EQ(engine->EvalText("'\\ud83d'"), Utf8ToText("\uFFFD"));
    EXPECT_EQ(engine->EvalText("'ab\\u0000cd'"), "ab");
    // 9216 is 0x2400, so the control picture stays a single char code inside the engine.
    EXPECT_EQ(engine->EvalText("String.fromCharCode(9216).charCodeAt(0)"), "9216");
}

TEST(ScriptEngineTest, ErrorDescribesTheLastFailure) {
    auto engine = JavaScriptEngine();
    // The open parenthesis on the second line leaves the code unfinished, so the reported line is
    // at least 2.
    EXPECT_FALSE(engine->Eval("var a = 1\nvar b = (\nvar c = 3"));
    ScriptError error = engine->Error();
    EXPECT_EQ(error.number, 5);  // SyntaxError
    EXPECT_EQ(error.source, "SyntaxError");
    EXPECT_FALSE(error.description.empty());
    EXPECT_GE(error.line, 2);
    EXPECT_FALSE(error.text.empty());

    EXPECT_FALSE(engine->Eval("null.x"));
    EXPECT_EQ(engine->Error().source, "TypeError");
    // A thrown string is not an Error object: its text becomes the description, and the number is
    // still nonzero.
    EXPECT_FALSE(engine->Eval("throw 'plain'"));
    EXPECT_EQ(engine->Error().description, "plain");
    EXPECT_NE(engine->Error().number, 0);

    // A successful run resets the error number to 0.
    EXPECT_TRUE(engine->Eval("1"));
    EXPECT_EQ(engine->Error().number, 0);
}

TEST(ScriptEngineTest, GlobalsSetWithoutCompiling) {
    auto engine = JavaScriptEngine();
    // Quotes, a throw and line breaks that would end a string literal if spliced into code. The
    // unchanged round trip shows the value is stored as data.
    const TextBuffer hostile = "'); throw 1; ('\\\"\r\n";
    EXPECT_TRUE(engine->SetGlobalText("v", hostile));
    EXPECT_EQ(engine->EvalText("v"), hostile);
    // Here __proto__ becomes an own member of that name instead of a prototype, so j.p stays
    // undefined.
    EXPECT_TRUE(engine->SetGlobalJson("j", R"({"__proto__":{"p":1},"a":[1,"x"]})"));
    EXPECT_EQ(
        engine->EvalText("j.a[1] + Object.prototype.hasOwnProperty.call(j, '__proto__') + j.p"),
        "xtrueundefined");
    // Text that is not JSON makes SetGlobalJson return false.
    EXPECT_FALSE(engine->SetGlobalJson("j", "{bad"));
    EXPECT_TRUE(engine->DeleteGlobal("v"));
    EXPECT_EQ(engine->EvalText("typeof v"), "undefined");
}

TEST(ScriptEngineTest, CompiledCodeRunsInOtherEngines) {
    auto compiler = JavaScriptEngine();
    // Compile returns the bytecode as a string, empty on failure, and records failures in Error()
    // like Eval does.
    const std::string bytecode = compiler->Compile("function f(x) { return x + 1 } var g = f(1)");
    ASSERT_FALSE(bytecode.empty());
    EXPECT_EQ(compiler->EvalText("typeof f"), "undefined");  // compiling runs nothing
    // Two fresh engines run the same bytecode, so one compile serves many engines.
    for (int i = 0; i < 2; ++i) {
        auto engine = JavaScriptEngine();
        EXPECT_TRUE(engine->RunCompiled(bytecode));
        EXPECT_EQ(engine->EvalText("f(g)"), "3");
    }
    EXPECT_TRUE(compiler->Compile("var (").empty());
    EXPECT_EQ(compiler->Error().source, "SyntaxError");
    auto engine = JavaScriptEngine();
    // A throw inside compiled code fails RunCompiled and is reported by the running engine's
    // Error().
    EXPECT_FALSE(engine->RunCompiled(compiler->Compile("throw new RangeError('r')")));
    EXPECT_EQ(engine->Error().source, "RangeError");
}

TEST(ScriptEngineTest, KeysComeInCreationOrderFromAnUnseenRecord) {
    auto engine = JavaScriptEngine();
    // The record is built from a natively parsed tree, so the engine has never listed its keys
    // before.
    auto tree = detail::StrictJson::Parse(R"({"b":1,"0":2,"o":{"1":1,"a":2}})");
    ASSERT_TRUE(tree);
    ASSERT_TRUE(engine->SetGlobalTree("j", *tree));
    // get__keys keeps creation order, unlike getOwnPropertyNames, which puts index names first. A
    // second argument of true adds inherited enumerable names, as the last case shows.
    const std::pair<const char*, const char*> cases[] = {
        {"get__keys(j, false).join()", "b,0,o"},
        {"get__keys(j.o, false).join()", "1,a"},
        {"Object.getOwnPropertyNames(j).join()", "0,b,o"},  // the engine's own order, unchanged
        {"Object.getOwnPropertySymbols(j).length", "0"},
        {"var n = 0; for (var k in j) { n++ } n", "3"},
        // Names added since the last listing: other names first, then index names.
        {"j.c = 3; j[1] = 4; get__keys(j, false).join()", "b,0,o,c,1"},
        {"delete j.b; get__keys(j, false); j.b = 5; get__keys(j, false).join()", "0,o,c,1,b"},
        {"var p = {}; p.z = 1; p[7] = 2; get__keys(p, false).join()", "z,7"},
        {"p.y = 3; p[2] = 4; get__keys(p, false).join()", "z,7,y,2"},
        {"get__keys([3, 4], false).join()", "0,1"},
        {"get__keys('ab', false).join()", "0,1"},
        {"get__keys(null, true).length + get__keys(undefined, true).length", "0"},
        {"get__keys(Object.freeze({b: 1, 0: 2}), false).join()", "b,0"},
        {"Object.prototype.q = 1; get__keys({b: 1}, true) + ';' + get__keys({b: 1}, false)",
         "b,q;b"},
    };
    // All cases share one engine and run in order, so j.c, j[1], the re-added b and p carry over
    // into later cases.
    for (auto [code, text] : cases) EXPECT_EQ(engine->EvalText(code), text) << code;
    // An ownKeys trap that throws fails the whole evaluation with the trap's error.
    EXPECT_FALSE(engine->Eval(
        "get__keys(new Proxy({}, { ownKeys: function () { throw new Error('trap') } }), false)"));
    EXPECT_EQ(engine->Error().description, "trap");
    // The failed call leaves the order recorded for j as it was.
    EXPECT_EQ(engine->EvalText("get__keys(j, false).join()"), "0,o,c,1,b");
}

TEST(ScriptEngineTest, TextListTakesEachElement) {
    auto engine = JavaScriptEngine();
    // Each element is converted with its own string form, so a comma inside an element does not
    // split it.
    EXPECT_EQ(engine->EvalTextList("['a,b', 0.5, true, '']"),
              (TextArray{"a,b", "0.5", "true", ""}));
    // A result that is not an array, or any element that fails to convert, gives an empty list.
    EXPECT_TRUE(engine->EvalTextList("'not an array'").empty());
    EXPECT_TRUE(engine->EvalTextList("[{ toString: function () { throw 1 } }]").empty());
}

}  // namespace
}  // namespace velmora
