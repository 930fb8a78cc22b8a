/*
 * Keeps the root either as a strictly read tree (strictRoot) or inside the document's script
 * engine, and routes each operation to one of the two. ResolveStrict answers plain reads from the
 * tree without running script. Anything that needs script first goes through Engine(), which moves
 * the tree into a fresh engine and clears strictRoot, so the two never both hold the root. Writes
 * resolve the path, build a script from detail fragments, hand values over as a global through
 * EvalWithValue, then call RecordMemberOrder so a newly added member lists last. InitEngine is the
 * only place an engine is loaded: built-in JSON removed, helper script, root declaration.
 */
#include "json/JsonDocument.h"

#include <cmath>

#include "json/HelperScript.h"
#include "json/detail/Expressions.h"

namespace velmora {

namespace {

using Lookup = detail::StrictJson::Lookup;
using Kind = detail::StrictJson::Kind;

// A found value counts only when it is not null; Missing, Unknown and Error outcomes all give
// false, matching the engine's neither-null-nor-undefined test.
bool HasValue(const Lookup& lookup) {
    return lookup.outcome == Lookup::Outcome::Value && lookup.node->kind != Kind::Null;
}

// An Error outcome maps to Other, the engine's answer for a path that cannot be evaluated; any
// other non-value outcome (a missing member) maps to Null.
JsonType TypeOf(const Lookup& lookup) {
    if (lookup.outcome == Lookup::Outcome::Error) return JsonType::Other;
    if (lookup.outcome != Lookup::Outcome::Value) return JsonType::Null;
    switch (lookup.node->kind) {
        case Kind::Null:
            return JsonType::Null;
        case Kind::Boolean:
            return JsonType::Boolean;
        case Kind::Number:
            return JsonType::Number;
        case Kind::String:
            return JsonType::String;
        case Kind::Array:
            return JsonType::Array;
        case Kind::Object:
            return JsonType::Object;
    }
    // Reached only for a kind value outside the enumerators, since the switch covers each of them.
    return JsonType::Other;
}

// Names come from Object.prototype.toString in the engine; any name not in the table, such as
// "[object Function]", gives Other. Null and undefined are ruled out by the caller before this
// runs.
JsonType TypeOfKindName(std::string_view kindName) {
    static constexpr std::pair<std::string_view, JsonType> kKinds[] = {
        {"[object String]", JsonType::String},   {"[object Array]", JsonType::Array},
        {"[object Object]", JsonType::Object},   {"[object Number]", JsonType::Number},
        {"[object Boolean]", JsonType::Boolean},
    };
    for (auto [name, type] : kKinds) {
        if (kindName == name) return type;
    }
    return JsonType::Other;
}

// The path with the root's name put before it.
TextBuffer Qualified(std::string_view path, std::string_view rootName) {
    // A bracketed path joins without a dot ("[2]" gives "da[2]"), a member path with one ("x"
    // gives "da.x").
    if (path.empty()) return TextBuffer(rootName);
    if (path.front() == '[') return ConcatText(rootName, path);
    return ConcatText(rootName, ".", path);
}

}  // namespace

JsonDocument::JsonDocument() : JsonDocument(ScriptEngine::Create) {}

// When the factory yields nullptr, InitEngine leaves engine empty and every operation returns its
// empty result.
JsonDocument::JsonDocument(EngineFactory createEngine) : createEngine(std::move(createEngine)) {
    InitEngine();
}

JsonDocument::~JsonDocument() = default;

std::unique_ptr<JsonDocument> JsonDocument::Copy() {
    // After this call strictRoot is empty, so the copy carries no tree of its own; the shared
    // engine's use_count above one then makes a later Parse, or a later Engine() with a strict
    // root, take a fresh engine instead of overwriting the one the other document reads.
    Engine();  // both documents will read the root from the shared engine
    return std::unique_ptr<JsonDocument>(new JsonDocument(*this));
}

bool JsonDocument::InitEngine() {
    std::shared_ptr<ScriptEngine> fresh = createEngine ? createEngine() : nullptr;
    // Returning before engine is assigned keeps the previous engine in place.
    if (!fresh) return false;
    fresh->SetLanguage("JavaScript");
    // Must run before the helper script, which installs its JSON pieces only where none exist.
    fresh->AddCode(kBuiltInJsonRemoval);
    // Compiled once per process; every engine runs the same bytecode.
    static const std::string helperBytecode = [] {
        std::shared_ptr<ScriptEngine> compiler = ScriptEngine::Create();
        return compiler && compiler->SetLanguage("JavaScript") ? compiler->Compile(kHelperScript)
                                                               : std::string();
    }();
    // An empty bytecode (no compiler could be had) or a failed run falls back to loading the
    // source text.
    if (!fresh->RunCompiled(helperBytecode)) fresh->AddCode(kHelperScript);
    fresh->Eval(detail::Declaration(varName));
    engine = std::move(fresh);
    // Loading alone does not count as use, so Parse can reuse this engine without reloading it.
    engineTouched = false;
    return true;
}

ScriptEngine* JsonDocument::Engine() {
    if (!engine) return nullptr;
    if (strictRoot) {
        // The engine may hold state of an earlier root, or be shared with a copy.
        if ((engineTouched || engine.use_count() > 1) && !InitEngine()) return nullptr;
        // A tree the engine cannot take leaves the root null rather than holding an earlier value.
        if (!engine->SetGlobalTree(varName, *strictRoot)) {
            engine->Eval(detail::NullRoot(varName));
        }
        // Cleared so later calls hand back the engine as it is, without moving the tree again.
        strictRoot.reset();
    }
    // Set on every call, because each caller goes on to evaluate script in the engine.
    engineTouched = true;
    return engine.get();
}

bool JsonDocument::Parse(std::string_view text, bool literal, ScriptError* error, bool readError) {
    strictRoot.reset();
    if (!engine) return false;
    // A JSON text is read by its grammar: its members keep their order, which an evaluated object
    // literal loses (the engine lists index-like names first), and nothing is compiled.
    if (std::optional<detail::StrictJson> json = detail::StrictJson::Parse(text)) {
        if (readError && error) *error = {};
        strictRoot = std::move(json);
        // A strict tree is never undefined, so only a null root gives false here.
        return strictRoot->Root().kind != Kind::Null;
    }
    // An engine nothing has run in since it was loaded is already fresh.
    if ((engineTouched || engine.use_count() > 1) && !InitEngine()) {
        // Unlike a failed InitEngine alone, this leaves the document with no engine at all.
        engine.reset();
        return false;
    }
    ScriptEngine* script = Engine();
    // Nulls the root first, so a load that throws leaves it null instead of keeping the previous
    // value.
    script->Eval(detail::NullRoot(varName));
    script->AddCode(literal ? detail::LoadLiteral(varName, text)
                            : detail::LoadEvaluated(varName, text));
    if (readError && error) *error = script->Error();
    return script->EvalTruth(detail::NotNull(varName));
}

bool JsonDocument::LoadStrictJson(std::string_view text) {
    if (!engine) return false;
    std::optional<detail::StrictJson> parsed = detail::StrictJson::Parse(text);
    const bool loaded = parsed.has_value();
    // On failure a parsed "null" tree replaces the old root, so later reads see null and never the
    // previous document.
    strictRoot = loaded ? std::move(parsed) : detail::StrictJson::Parse("null");
    return loaded && strictRoot->Find(varName, varName).node->kind != Kind::Null;
}

bool JsonDocument::Clear() {
    ScriptEngine* script = Engine();
    return script && script->Eval(detail::EmptyRoot(varName));
}

TextBuffer JsonDocument::ToText() {
    ScriptEngine* script = Engine();
    return script ? script->EvalText(detail::Serialise(varName)) : TextBuffer();
}

bool JsonDocument::SetValue(std::string_view path, std::string_view value, bool json) {
    TextBuffer resolved(path);
    // Resolved before Engine() is called, so the lookup can still be answered from the strict
    // tree.
    const bool found = ResolvePath(resolved);
    ScriptEngine* script = Engine();
    if (!script) return false;
    bool done = false;
    if (!json) {
        done = EvalWithValue(value, false, [&](auto v) { return detail::Assign(resolved, v); });
    } else if (found && script->EvalText(detail::KindName(resolved)) == "[object Object]") {
        // An empty value becomes "{}" so the merge leaves the object unchanged instead of failing
        // on blank source.
        done = EvalWithValue(value.empty() ? "{}" : value, true,
                             [&](auto v) { return detail::Merge(resolved, v); });
    } else {
        done = EvalWithValue(value, true, [&](auto v) { return detail::AssignValue(resolved, v); });
    }
    if (done) RecordMemberOrder(resolved);
    return done;
}

bool JsonDocument::SetExpression(std::string_view path, std::string_view expression) {
    TextBuffer resolved(path);
    // Its result is not needed: the assignment runs whether or not a value already exists.
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    const bool done = script && script->Eval(detail::AssignEvaluated(resolved, expression));
    if (done) RecordMemberOrder(resolved);
    return done;
}

// Tries the path as written first: "data" starts with "da" but names nothing there, so it falls
// through and is qualified to "da.data". The path is rewritten only on that second route; Unknown
// at either step leaves the question to the engine.
std::optional<Lookup> JsonDocument::ResolveStrict(TextBuffer& path) const {
    if (StartsWith(path, varName)) {
        Lookup asGiven = strictRoot->Find(path, varName);
        if (asGiven.outcome == Lookup::Outcome::Unknown) return std::nullopt;
        if (HasValue(asGiven)) return asGiven;
    }
    TextBuffer qualified = Qualified(path, varName);
    Lookup lookup = strictRoot->Find(qualified, varName);
    if (lookup.outcome == Lookup::Outcome::Unknown) return std::nullopt;
    path = std::move(qualified);
    return lookup;
}

bool JsonDocument::ResolvePath(TextBuffer& path) {
    if (strictRoot) {
        // When ResolveStrict gives nullopt, the Engine() call below moves the tree into the engine
        // and the same two attempts run as script.
        if (auto lookup = ResolveStrict(path)) return HasValue(*lookup);
    }
    ScriptEngine* script = Engine();
    if (script && StartsWith(path, varName) && script->EvalTruth(detail::NotNull(path))) {
        return true;
    }
    path = Qualified(path, varName);
    return script && script->EvalTruth(detail::NotNull(path));
}

bool JsonDocument::Exists(std::string_view path) {
    TextBuffer resolved(path);
    return ResolvePath(resolved);
}

JsonType JsonDocument::GetType(std::string_view path) {
    TextBuffer resolved(path);
    if (strictRoot) {
        if (auto lookup = ResolveStrict(resolved)) return TypeOf(*lookup);
    }
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    if (!script) return JsonType::Other;
    // Null and undefined are tested before the kind name so that they give Null rather than Other.
    if (script->EvalTruth(detail::IsNull(resolved))) return JsonType::Null;
    return TypeOfKindName(script->EvalText(detail::KindName(resolved)));
}

TextBuffer JsonDocument::GetText(std::string_view path, bool json) {
    TextBuffer resolved(path);
    // Only text mode is answered from the tree; JSON mode always uses the helper's serialiser, so
    // escaping stays the same as ToText.
    if (strictRoot && !json) {
        if (auto lookup = ResolveStrict(resolved)) {
            if (lookup->outcome != Lookup::Outcome::Value) return {};
            return strictRoot->ToScriptText(*lookup->node).value_or(TextBuffer());
        }
    }
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    if (!script) return {};
    return script->EvalText(json ? detail::Serialise(resolved) : detail::StringForm(resolved));
}

bool JsonDocument::EvalWithValue(std::string_view value, bool json,
                                 const std::function<TextBuffer(std::string_view)>& build,
                                 bool truth) {
    ScriptEngine* script = Engine();
    if (!script) return false;
    auto eval = [&](std::string_view code) {
        return truth ? script->EvalTruth(code) : script->Eval(code);
    };
    std::optional<detail::StrictJson> tree;
    if (json) {
        tree = detail::StrictJson::Parse(value);
        // A JSON-mode value that is not a JSON text goes straight into the built script as source;
        // no global is set.
        if (!tree) return eval(build(value));  // script source
    }
    const bool set = tree ? script->SetGlobalTree(detail::kTextValueName, *tree)
                          : script->SetGlobalText(detail::kTextValueName, value);
    if (!set) return false;
    const bool result = eval(build(detail::kTextValueName));
    // Removed after the evaluation so the temporary never shows among the engine's globals.
    script->DeleteGlobal(detail::kTextValueName);
    return result;
}

void JsonDocument::RecordMemberOrder(std::string_view writtenPath) {
    // Only a plain path has a parent to list: writing "da.a.b" lists the members of "da.a".
    if (std::optional<std::string_view> parent = detail::PlainParentPath(writtenPath)) {
        if (ScriptEngine* script = Engine()) script->Eval(detail::ListMembers(*parent));
    }
}

std::unique_ptr<JsonDocument> JsonDocument::DocumentOf(std::string_view json) const {
    auto document = std::make_unique<JsonDocument>(createEngine);
    // The text is this engine's own serialisation: valid JSON, so the strict reader takes it,
    // and faster than a script load.
    if (json.empty()) {
        // Parse of a blank text leaves the new root undefined, as GetDocument promises for a
        // missing value.
        document->Parse("");
    } else {
        static_cast<void>(document->LoadStrictJson(json));
    }
    return document;
}

int JsonDocument::GetNames(TextArray& names, std::string_view path) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    names =
        script ? SplitText(script->EvalText(detail::MemberNames(resolved)), "\r\n") : TextArray();
    return static_cast<int>(names.size());
}

int JsonDocument::GetCount(std::string_view path) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    return script ? RealToInt(script->EvalReal(detail::ElementCount(resolved))) : 0;
}

std::unique_ptr<JsonDocument> JsonDocument::GetDocument(std::string_view path) {
    return DocumentOf(GetJson(path));
}

bool JsonDocument::AddElement(std::string_view value, std::string_view path, bool json,
                              bool atFront) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    const bool done = EvalWithValue(
        value, json, [&](auto v) { return detail::AddElement(resolved, v, atFront); }, true);
    if (done) RecordMemberOrder(resolved);  // the array may be a new member
    return done;
}

std::unique_ptr<JsonDocument> JsonDocument::GetElementDocument(int index, std::string_view path) {
    return DocumentOf(GetElementText(index, path, true));
}

TextBuffer JsonDocument::GetElementText(int index, std::string_view path, bool json) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    if (!script) return {};
    return script->EvalText(json ? detail::Serialise(detail::Element(resolved, index))
                                 : detail::ElementString(resolved, index));
}

bool JsonDocument::SetElement(int index, std::string_view path, std::string_view value, bool json) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    // Built from the resolved path, so the element expression is already qualified with the root's
    // name.
    const TextBuffer element = detail::Element(resolved, index);
    const bool done =
        EvalWithValue(value, json, [&](auto v) { return detail::Assign(element, v); });
    if (done) RecordMemberOrder(element);  // an object's element is a member
    return done;
}

bool JsonDocument::RemoveElement(int index, std::string_view path) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    return script && script->Eval(detail::RemoveElement(resolved, index));
}

bool JsonDocument::Remove(std::string_view path) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    const bool done = script && script->EvalTruth(detail::Delete(resolved));
    if (done) RecordMemberOrder(resolved);  // a name created again later comes last
    return done;
}

bool JsonDocument::SetNumber(std::string_view path, double value) {
    // Rejected before any path resolution, so a NaN or infinity neither touches nor moves the
    // root.
    if (!std::isfinite(value)) return false;
    TextBuffer resolved(path);
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    const bool done = script && script->Eval(detail::Assign(resolved, RealToText(value)));
    if (done) RecordMemberOrder(resolved);
    return done;
}

double JsonDocument::GetNumber(std::string_view path) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    // The resolved path itself is evaluated as an expression and converted to a number by the
    // engine.
    return script ? script->EvalReal(resolved) : 0;
}

TextBuffer JsonDocument::GetJson(std::string_view path) {
    return GetText(path, true);
}

std::shared_ptr<ScriptEngine> JsonDocument::GetEngine() {
    Engine();  // the holder will look for the root in the engine
    return engine;
}

int JsonDocument::GetAllValues(TextArray& values, std::string_view path, bool recursive) {
    TextBuffer resolved(path);
    ResolvePath(resolved);
    ScriptEngine* script = Engine();
    values.clear();
    // Resets the global str_all that get__nodeValue pushes onto; without it each call would also
    // return the values an earlier call collected.
    if (script && script->Eval(detail::NewValueList())) {
        values = script->EvalTextList(detail::CollectValues(resolved, recursive));
    }
    return static_cast<int>(values.size());
}

}  // namespace velmora
