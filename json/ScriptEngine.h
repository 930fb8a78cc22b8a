#pragma once
// The embedded JavaScript engine (Duktape) in which a JsonDocument keeps its root.
//
// One instance is one independent global environment. Every call is protected: a script error,
// a failed conversion or an engine error becomes the empty value of the kind asked for and is
// kept for Error(); nothing is thrown and no longjmp leaves this class. Texts go in and come out
// in the program's code page (GB18030) and are converted to and from the engine's own strings
// here, so every character survives both ways; a returned text ends at its first U+0000.
//
// An instance is used by one thread at a time; it holds no callbacks. Share it through
// std::shared_ptr: the engine is released with its last holder.
//
// Member order. The engine lists an object's index-like names ("0", "10") before its other
// names, whatever order they were created in. Every instance offers scripts the function
// get__keys(value, inherited): the value's own enumerable names in creation order, then, with
// inherited, the enumerable names it inherits, as for-in lists them (arrays, and values that are
// not objects, in the engine's order). Where the two orders differ an object carries a record of
// its names, which no script can see: SetGlobalTree writes it for the objects it builds, and
// get__keys brings it up to date, putting names it has not seen before last (other names in the
// engine's order, then index names). Listing an object after each member added to it therefore
// keeps the order exact; the members of an object literal evaluated as script come out with
// other names before index names.

#include <memory>
#include <string>
#include <string_view>

#include "encoding/TextBuffer.h"
#include "json/ScriptError.h"
#include "json/detail/StrictJson.h"

struct duk_hthread;

namespace velmora {

namespace detail {
struct DuktapeHeapDeleter {
    void operator()(duk_hthread* heap) const;
};
using DuktapeHeap = std::unique_ptr<duk_hthread, DuktapeHeapDeleter>;
}  // namespace detail

class ScriptEngine {
public:
    // A new engine; nullptr when the engine cannot be had.
    [[nodiscard]] static std::shared_ptr<ScriptEngine> Create();

    explicit ScriptEngine(detail::DuktapeHeap heap);

    // Only "JavaScript" is known. Code runs only once the language is set.
    bool SetLanguage(std::string_view language);

    // Runs statements in the global scope; what they declare stays. False on any error.
    bool AddCode(std::string_view code);

    // Evaluate code (an expression or a list of statements) in the global scope and take the
    // value of the last expression evaluated:
    //   Eval      - not read; true when the evaluation succeeded
    //   EvalText  - its string form; undefined and null give the empty text
    //   EvalReal  - a number unchanged, anything else through ToNumber; NaN from a conversion is 0
    //   EvalTruth - ToBoolean of the value
    //   EvalTextList - the string forms of the elements of an array value, one text each
    bool Eval(std::string_view code);
    [[nodiscard]] TextBuffer EvalText(std::string_view code);
    [[nodiscard]] double EvalReal(std::string_view code);
    [[nodiscard]] bool EvalTruth(std::string_view code);
    [[nodiscard]] TextArray EvalTextList(std::string_view code);

    // Compiling once and running the result in many engines saves the compiler's time, which is
    // most of what loading the helper script costs. Compile gives the engine's bytecode of
    // statements (empty on failure); RunCompiled runs such bytecode in the global scope as
    // AddCode would. Only bytecode from Compile may be run: the engine does not check it.
    [[nodiscard]] std::string Compile(std::string_view code);
    [[nodiscard]] bool RunCompiled(std::string_view bytecode);

    // Global variables set without compiling anything: a string with exactly the given text, or
    // the value of a JSON text read by the engine's own JSON reader (nothing is evaluated; its
    // objects carry no record of member order, so get__keys lists their index names last).
    [[nodiscard]] bool SetGlobalText(std::string_view name, std::string_view text);
    [[nodiscard]] bool SetGlobalJson(std::string_view name, std::string_view json);
    // The value of a tree the strict JSON reader made, built value by value: numbers exactly as
    // the tree holds them (the engine's own reader rounds some long ones differently), members
    // recorded in the tree's order.
    [[nodiscard]] bool SetGlobalTree(std::string_view name, const detail::StrictJson& tree);
    bool DeleteGlobal(std::string_view name);

    // The error of the last call that failed since the last call began; number 0 when none.
    [[nodiscard]] const ScriptError& Error() const { return error; }

private:
    bool Run(std::string_view code);
    void CaptureError(std::string_view code);
    bool SetGlobal(std::string_view name, std::string_view text, bool decodeJson);

    detail::DuktapeHeap heap;
    bool languageSet = false;
    ScriptError error;
};

}  // namespace velmora
