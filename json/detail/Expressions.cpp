/*
 * Builds the script texts that document operations hand to the engine, by concatenating a root
 * name, resolved path, index or value source into fixed templates. Nothing is evaluated or checked
 * here: each builder returns a new TextBuffer, and names such as get__extend or str_all refer to
 * script globals this code only calls or declares.
 */
#include "json/detail/Expressions.h"

namespace velmora::detail {

// The root starts as an empty object, and the two other globals are declared in the same var
// statement.
TextBuffer Declaration(std::string_view rootName) {
    return ConcatText("var ", rootName,
                      " = {}, str_Code = String.fromCharCode(9216), str_reg = new RegExp(str_Code, "
                      "'g')");
}

TextBuffer NotNull(std::string_view path) {
    return ConcatText(path, " != null");
}
TextBuffer IsNull(std::string_view path) {
    return ConcatText(path, " == null");
}
TextBuffer NullRoot(std::string_view rootName) {
    return ConcatText("var ", rootName, " = null");
}

TextBuffer ValueOf(std::string_view source) {
    // Empty or all-space source (spaces, tabs, CR, LF only) gives "void 0", so "" or " \n" loads
    // as undefined rather than leaving "var N = " with no expression; "1 // x" becomes "(1 //
    // x\n)".
    if (source.find_first_not_of(" \t\r\n") == std::string_view::npos) return "void 0";
    // The line break ends a trailing line comment before the closing parenthesis.
    return ConcatText("(", source, "\n)");
}

TextBuffer LoadEvaluated(std::string_view rootName, std::string_view text) {
    // Goes through ValueOf, so blank text still gives a complete statement, unlike LoadLiteral,
    // which inserts the text unchanged.
    return ConcatText("var ", rootName, " = ", ValueOf(text));
}

TextBuffer LoadLiteral(std::string_view rootName, std::string_view text) {
    return ConcatText("var ", rootName, " = ", text);
}

TextBuffer EmptyRoot(std::string_view rootName) {
    // No "var": this assigns the root variable that Declaration or a load already created.
    return ConcatText(rootName, " = {}");
}
TextBuffer Serialise(std::string_view path) {
    return ConcatText("JSON.stringify(", path, ")");
}
TextBuffer StringForm(std::string_view path) {
    return ConcatText(path, ".toString()");
}

TextBuffer KindName(std::string_view path) {
    // Yields the engine's kind tag for the value, such as "[object Array]" or "[object Null]".
    return ConcatText("Object.prototype.toString.call(", path, ")");
}

TextBuffer Assign(std::string_view path, std::string_view value) {
    return ConcatText(path, " = ", value);
}

TextBuffer AssignValue(std::string_view path, std::string_view value) {
    return ConcatText(path, " = ", ValueOf(value));
}

TextBuffer AssignEvaluated(std::string_view path, std::string_view value) {
    // eval runs the result of V, so when V evaluates to a string, that string's content is run as
    // script; a non-string result is assigned as it is.
    return ConcatText(path, " = eval(", value, ")");
}

TextBuffer Merge(std::string_view path, std::string_view value) {
    // The path appears twice: it is both the target and the first argument of get__extend.
    return ConcatText(path, " = get__extend(", path, ", ", value, ")");
}

TextBuffer MemberNames(std::string_view path) {
    return ConcatText("get__name_All(", path, ")");
}
TextBuffer ElementCount(std::string_view path) {
    return ConcatText("get__count(", path, ")");
}

TextBuffer Element(std::string_view path, int index) {
    // The index is written in decimal; a negative one, as in "P[-1]", names a member, not an
    // element.
    return ConcatText(path, "[", IntToText(index), "]");
}

// String.prototype.valueOf fails for anything but a string, as the element's own replace() did
// when the element was not a string.
TextBuffer ElementString(std::string_view path, int index) {
    return ConcatText("String.prototype.valueOf.call(", Element(path, index), ")");
}

TextBuffer AddElement(std::string_view path, std::string_view value, bool atFront) {
    // Any value whose kind tag is not "[object Array]" (an object, null or undefined) is first
    // replaced by an empty array, so P holding {"a":1} ends as [V]; P is evaluated up to three
    // times.
    return ConcatText("if (Object.prototype.toString.call(", path, ") != '[object Array]') { ",
                      path, " = new Array() } ", path, atFront ? ".unshift(" : ".push(", value,
                      ")");
}

TextBuffer RemoveElement(std::string_view path, int index) {
    // splice removes exactly one element, and the later ones move down one index.
    return ConcatText(path, ".splice(", IntToText(index), ", 1)");
}

TextBuffer Delete(std::string_view path) {
    return ConcatText("delete ", path);
}
TextBuffer NewValueList() {
    return "var str_all = new Array()";
}

TextBuffer CollectValues(std::string_view path, bool recursive) {
    // The flag is written as the script literal true or false.
    return ConcatText("get__nodeValue(", path, ", ", recursive ? "true" : "false", ")");
}

TextBuffer ListMembers(std::string_view path) {
    return ConcatText("get__keys(", path, ", false)");
}

}  // namespace velmora::detail
