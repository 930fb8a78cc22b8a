#include "json/detail/StrictJson.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "encoding/Utf8Text.h"
#include "json/detail/JsonLexer.h"

namespace velmora::detail {

// NaN is tested first because it compares false with everything; the zero test also catches -0,
// which the script prints as "0".
std::string NumberToScriptText(double value) {
    if (std::isnan(value)) return "NaN";
    if (value == 0) return "0";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    std::string out;
    if (value < 0) {
        out = "-";
        value = -value;
    }
    // Shortest round-trip digits d.ddde±x, laid out by the script's rules.
    std::array<char, 40> buffer{};
    // to_chars with a format and no precision gives the shortest digits that read back as the same
    // double, such as 800 as "8e+02" and 0.7 as "7e-01".
    auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                             std::chars_format::scientific)
                   .ptr;
    std::string_view scientific(buffer.data(), end - buffer.data());
    const std::size_t e = scientific.find('e');
    std::string digits(1, scientific[0]);
    // A position for 'e' past 1 means there is a point at index 1 and fraction digits after it;
    // the point itself is skipped.
    if (e > 1) digits += scientific.substr(2, e - 2);
    const int k = static_cast<int>(digits.size());
    // n is the decimal point's place counted from the first digit: "8e+02" gives n = 3, and
    // "7e-01" gives n = 0.
    const int n = std::atoi(std::string(scientific.substr(e + 1)).c_str()) + 1;
    // Integer layout: 800 gives digits "8", k = 1 and n = 3, which becomes "8" followed by "00".
    if (k <= n && n <= 21) {
        out += digits + std::string(n - k, '0');
    } else if (0 < n && n <= 21) {
        // Point inside the digits: 12.5 gives "1.25e+01", digits "125" and n = 2, so the result is
        // "12" + "." + "5".
        out += digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // Leading zeros: 0.7 gives n = 0, so the result is "0." + "" + "7"; n must be above -6, so
        // small values stay in this form only down to 1e-6.
        out += "0." + std::string(-n, '0') + digits;
    } else {
        // Exponent form: 1e21 gives n = 22, so the result is "1e+21"; 1.5e-7 gives digits "15" and
        // n = -6, so it becomes "1.5e-7".
        out += digits[0];
        if (k > 1) out += "." + digits.substr(1);
        out += n - 1 >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

namespace {

// An object reaching this many distinct members switches from a chain search to a hash index.
constexpr int kIndexedMembers = 16;

void AppendCodePoint(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);  // U+0000 too: a string may hold it
        return;
    }
    // Encodes the code point as UTF-8 before converting it; for example U+00E9 becomes 0xC3 0xA9,
    // with 0xC0|(0xE9>>6) and 0x80|(0xE9&0x3F).
    std::string utf8;
    if (cp < 0x800) {
        utf8 += static_cast<char>(0xC0 | (cp >> 6));
    } else {
        if (cp < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
        } else {
            utf8 += static_cast<char>(0xF0 | (cp >> 18));
            utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        }
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    out += Utf8ToText(utf8);
}

}  // namespace

// Appends nodes to the caller's vector and uses pos and text from the privately inherited lexer.
class StrictJson::Reader : private JsonLexer {
public:
    Reader(std::string_view text, std::vector<Node>& nodes) : JsonLexer(text), nodes(nodes) {}

    bool ReadDocument() {
        SkipSpace();
        if (ReadValue(0) < 0) return false;
        SkipSpace();
        // The whole text must be used up, so "1 2" or "{} x" fails after the first value has been
        // read.
        return pos == text.size();
    }

private:
    // Index of the new node, or -1.
    std::int32_t ReadValue(int depth) {
        // The root is read at depth 0, so at most kMaxDepth + 1 levels of nesting are accepted.
        if (depth > kMaxDepth) return -1;
        SkipSpace();
        if (pos >= text.size()) return -1;
        // Nodes are reached by index, never by a held reference, because nested reads call
        // emplace_back and can reallocate the vector.
        const auto index = static_cast<std::int32_t>(nodes.size());
        nodes.emplace_back();
        switch (text[pos]) {
            case '{':
                return ReadObject(index, depth) ? index : -1;
            case '[':
                return ReadArray(index, depth) ? index : -1;
            case '"': {
                nodes[index].kind = Kind::String;
                std::string value;
                if (!ReadString(value)) return -1;
                nodes[index].text = std::move(value);
                return index;
            }
            case 't':
                nodes[index].kind = Kind::Boolean;
                nodes[index].boolean = true;
                return ReadWord("true") ? index : -1;
            case 'f':
                nodes[index].kind = Kind::Boolean;
                return ReadWord("false") ? index : -1;
            case 'n':
                // kind keeps its default Null.
                return ReadWord("null") ? index : -1;
            default:
                nodes[index].kind = Kind::Number;
                // Any other leading byte is tried as a number; ScanNumber refuses letters, ']' and
                // '}', so "[1,]" fails here.
                return ReadNumber(nodes[index].number) ? index : -1;
        }
    }

    bool ReadNumber(double& out) {
        const std::size_t start = pos;
        if (!ScanNumber()) return false;
        const char* first = text.data() + start;
        const char* last = text.data() + pos;
        // ScanNumber has already checked the grammar, so the fallback is reached only for a value
        // from_chars reports as out of range.
        if (std::from_chars(first, last, out).ec != std::errc()) {
            out = std::strtod(std::string(first, last).c_str(), nullptr);  // overflow: ±HUGE_VAL
        }
        return true;
    }

    // The escape whose backslash is at pos, decoded into out.
    bool ReadEscape(std::string& out) {
        const std::optional<char> letter = EscapeLetter();
        if (!letter) return false;
        if (*letter != 'u') {
            const std::optional<char> escaped = SimpleEscape(*letter);
            if (escaped) out += *escaped;
            return escaped.has_value();
        }
        unsigned unit = 0;
        if (!ReadHex4(unit)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF && text.substr(pos, 2) == "\\u") {
            const std::size_t back = pos;
            pos += 2;
            unsigned low = 0;
            if (ReadHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
            pos = back;  // not a pair: the next escape stands on its own
        }
        // A lone or unpaired surrogate becomes U+FFFD; any other unit is appended as it is, U+0000
        // included.
        AppendCodePoint(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        return true;
    }

    // The string at pos, decoded into out.
    bool ReadString(std::string& out) {
        return JsonLexer::ReadString([&](std::string_view run) { out.append(run); },
                                     [&] { return ReadEscape(out); });
    }

    // last holds the chain's tail, so each append is constant time; it is -1 until the first
    // child, which becomes firstChild.
    void Link(std::int32_t parent, std::int32_t& last, std::int32_t child) {
        if (last < 0) {
            nodes[parent].firstChild = child;
        } else {
            nodes[last].nextSibling = child;
        }
        last = child;
    }

    bool ReadArray(std::int32_t index, int depth) {
        nodes[index].kind = Kind::Array;
        ++pos;
        // "[]" and "[ ]" end here with no children.
        if (Next(']')) return true;
        std::int32_t last = -1;
        do {
            const std::int32_t child = ReadValue(depth + 1);
            if (child < 0) return false;
            Link(index, last, child);
        } while (Next(','));
        return Next(']');
    }

    // A repeated name keeps its first place and takes the last value, as a script object literal
    // does.
    bool ReadObject(std::int32_t index, int depth) {
        nodes[index].kind = Kind::Object;
        ++pos;
        if (Next('}')) return true;
        std::int32_t last = -1;
        int count = 0;
        // Small objects are searched along their chain; a large one gets an index, so a hostile
        // text with many members stays linear.
        std::unordered_map<std::string, std::int32_t> byName;  // owns its keys: nodes move
        // While the index is empty, the member chain is searched instead; the index is filled only
        // once there are 16 distinct names.
        auto findMember = [&](std::string_view name) -> std::int32_t {
            if (!byName.empty()) {
                auto it = byName.find(std::string(name));
                return it == byName.end() ? -1 : it->second;
            }
            for (std::int32_t c = nodes[index].firstChild; c >= 0; c = nodes[c].nextSibling) {
                if (nodes[c].name == name) return c;
            }
            return -1;
        };
        do {
            std::string name;
            SkipSpace();
            // A member name must be a string followed by a colon; "{a:1}" or "{,}" fails.
            if (pos >= text.size() || text[pos] != '"' || !ReadString(name) || !Next(':')) {
                return false;
            }
            // The value is read before the name is looked up, so a repeated name's value is fully
            // parsed either way.
            const std::int32_t child = ReadValue(depth + 1);
            if (child < 0) return false;
            const std::int32_t existing = findMember(name);
            if (existing < 0) {
                nodes[child].name = std::move(name);
                Link(index, last, child);
                // Only new names count: duplicates leave count unchanged, and past the threshold
                // each new member is added to the index directly.
                if (++count == kIndexedMembers) {
                    for (std::int32_t c = nodes[index].firstChild; c >= 0;
                         c = nodes[c].nextSibling) {
                        byName.emplace(nodes[c].name, c);
                    }
                } else if (count > kIndexedMembers) {
                    byName.emplace(nodes[child].name, child);
                }
            } else {
                // {"a":1,"b":2,"a":3} keeps "a" first with value 3. The kept node retains its name
                // and nextSibling; the fresh node stays in the vector, unlinked, and its children
                // now hang from the kept node.
                Node& kept = nodes[existing];
                Node& fresh = nodes[child];
                kept.kind = fresh.kind;
                kept.boolean = fresh.boolean;
                kept.number = fresh.number;
                kept.text = std::move(fresh.text);
                kept.firstChild = fresh.firstChild;
            }
        } while (Next(','));
        return Next('}');
    }

    std::vector<Node>& nodes;
};

std::optional<StrictJson> StrictJson::Parse(std::string_view text) {
    StrictJson json;
    // The reservation is a guess of one node per eight bytes; the vector still grows past it when
    // needed.
    json.nodes.reserve(text.size() / 8 + 1);
    if (!Reader(text, json.nodes).ReadDocument()) return std::nullopt;
    // The source is stored only after a successful read; a failure returns nullopt and discards
    // the partial nodes.
    json.source = TextBuffer(text);
    return json;
}

namespace {

// Names every object inherits from Object.prototype in the document engine: a missing own
// member of one of these names is not undefined there.
bool IsInheritedName(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "constructor",      "toString",         "toLocaleString",       "valueOf",
        "hasOwnProperty",   "isPrototypeOf",    "propertyIsEnumerable", "__defineGetter__",
        "__defineSetter__", "__lookupGetter__", "__lookupSetter__",     "__proto__",
        "toJSONString",     "parseJSON"};
    for (std::string_view known : kNames) {
        if (name == known) return true;
    }
    return false;
}

bool IsIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsIdentifierPart(char c) {
    return IsIdentifierStart(c) || JsonLexer::IsDigit(c);
}

// One step of a plain path: ".name" / the leading identifier, or "[digits]".
struct Step {
    std::string_view name;
    bool isIndex = false;
    int index = 0;
};

// Splits off the next step at pos; false when the path is not plain.
bool NextStep(std::string_view path, std::size_t& pos, bool first, Step& step) {
    // An index step needs 1 to 9 digits with no leading zero: "[0]" and "[12]" pass, while "[01]",
    // "[]" and "[1234567890]" make the path not plain; nine digits always fit in an int.
    if (!first && pos < path.size() && path[pos] == '[') {
        const std::size_t start = ++pos;
        while (pos < path.size() && JsonLexer::IsDigit(path[pos])) ++pos;
        const std::size_t length = pos - start;
        if (pos >= path.size() || path[pos] != ']' || length == 0 || length > 9 ||
            (length > 1 && path[start] == '0')) {
            return false;  // "[01]" is an octal literal to the script: not plain
        }
        int index = 0;
        for (char digit : path.substr(start, length)) index = index * 10 + (digit - '0');
        step = {path.substr(start, length), true, index};
        ++pos;
        return true;
    }
    // Every later name step needs a leading '.'; the first step is a bare identifier and never an
    // index.
    if (!first && (pos >= path.size() || path[pos++] != '.')) return false;
    const std::size_t start = pos;
    // Identifiers are ASCII letters, digits, '_' and '$' only; a quoted or non-ASCII name makes
    // the path not plain.
    if (pos >= path.size() || !IsIdentifierStart(path[pos])) return false;
    while (pos < path.size() && IsIdentifierPart(path[pos])) ++pos;
    step = {path.substr(start, pos - start)};
    return true;
}

}  // namespace

std::optional<std::string_view> PlainParentPath(std::string_view path) {
    Step step;
    std::size_t pos = 0;
    std::size_t lastStep = 0;
    int steps = 0;
    // The loop runs at least once, so an empty path reaches NextStep and gives nullopt.
    for (bool first = true; pos < path.size() || first; first = false, ++steps) {
        // lastStep ends at the start of the final step: for "da.a[2].b" it points at ".b", so the
        // result is "da.a[2]".
        lastStep = pos;
        if (!NextStep(path, pos, first, step)) return std::nullopt;
    }
    if (steps < 2) return std::nullopt;
    return path.substr(0, lastStep);
}

StrictJson::Lookup StrictJson::Find(std::string_view path, std::string_view rootName) const {
    using Outcome = Lookup::Outcome;
    // The whole path must be plain before any step is answered: "da.x = 1" is no lookup.
    // Short paths, the ones a stream event asks several times, keep their steps from that pass.
    constexpr std::size_t kKeptSteps = 8;
    std::array<Step, kKeptSteps> kept;
    std::size_t count = 0;
    Step step;
    std::size_t pos = 0;
    for (bool first = true; pos < path.size() || first; first = false) {
        if (!NextStep(path, pos, first, step)) return {Outcome::Unknown};
        if (count < kKeptSteps) kept[count] = step;
        ++count;
    }
    std::size_t taken = 0;
    pos = 0;
    auto nextStep = [&] {
        // Beyond eight steps, kept holds only a prefix, so every step is parsed again from the
        // start; the first pass has already checked them, so NextStep cannot fail here.
        if (count <= kKeptSteps) return kept[taken++];
        NextStep(path, pos, taken++ == 0, step);
        return step;
    };
    // A first step that is not the root variable names something the tree cannot answer.
    if (nextStep().name != rootName) return {Outcome::Unknown};
    const Node* current = &nodes[0];
    while (taken < count) {
        step = nextStep();
        // A step after a missing member or a null would fail in the script: with no x, "da.x.y" is
        // Error while "da.x" is Undefined.
        if (!current || current->kind == Kind::Null) return {Outcome::Error};
        // Steps into strings, numbers or booleans, such as "da.s.length", are left to the engine.
        if (current->kind != Kind::Object && current->kind != Kind::Array)
            return {Outcome::Unknown};
        if (current->kind == Kind::Array && !step.isIndex) return {Outcome::Unknown};
        const Node* found = nullptr;
        int position = 0;
        for (std::int32_t child = current->firstChild; child >= 0;
             child = nodes[child].nextSibling, ++position) {
            // An index step on an object compares its digit text with member names, so "[2]" finds
            // a member named "2".
            const bool match = current->kind == Kind::Array ? position == step.index
                                                            : nodes[child].name == step.name;
            if (match) {
                found = &nodes[child];
                break;
            }
        }
        // A missing own member named like a prototype member would resolve to the inherited one in
        // the engine, so it is not reported as undefined.
        if (!found && current->kind == Kind::Object && IsInheritedName(step.name)) {
            return {Outcome::Unknown};
        }
        current = found;
    }
    return current ? Lookup{Outcome::Value, current} : Lookup{Outcome::Undefined};
}

// Null appends nothing and arrays recurse, so [1,null,"a"] gives "1,,a" and [[1,2],3] gives
// "1,2,3".
void StrictJson::AppendScriptText(const Node& node, std::string& out) const {
    switch (node.kind) {
        case Kind::Null:
            break;
        case Kind::Boolean:
            out += node.boolean ? "true" : "false";
            break;
        case Kind::Number:
            out += NumberToScriptText(node.number);
            break;
        case Kind::String:
            out += node.text;
            break;
        case Kind::Object:
            out += "[object Object]";
            break;
        case Kind::Array:
            for (std::int32_t child = node.firstChild; child >= 0;
                 child = nodes[child].nextSibling) {
                if (child != node.firstChild) out += ',';
                AppendScriptText(nodes[child], out);
            }
            break;
    }
}

std::optional<TextBuffer> StrictJson::ToScriptText(const Node& node) const {
    // Only a null node is refused here; a null element inside an array is written as empty text.
    if (node.kind == Kind::Null) return std::nullopt;
    std::string out;
    AppendScriptText(node, out);
    out.resize(std::min(out.size(), out.find('\0')));
    return out;
}

}  // namespace velmora::detail
