// Recursive-descent SGSON reader. Grammar:
//   value  -> 'null' | 'true' | 'false' | number | string | array | dict | 'map' dict | name '(' args ')'
//   array  -> '[' [value {',' value}] [','] ']'
//   dict   -> '{' [entry {',' entry}] [','] '}'      entry -> key '=' value
//   key    -> string | identifier | '[' value ']'
#include "sgs/lib/SgsonReader.h"

#include "sgs/CharKind.h"
#include "sgs/lib/DataReader.h"
#include "sgs/sgscript.h"

#include <string>

namespace Brivell::sgs {

namespace {

// Longer identifiers are rejected with the position reset to their first byte.
constexpr size_t maxIdentifier = 255;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Each parse method appends nodes to `graph` and returns the new node's index through `out`; on
// failure `pos` is left where the error is reported.
class Reader {
public:
    Reader(std::string_view text, SgsonTrust trust, const DataLimits& limits, DataGraph& graph)
        : text(text)
        , trust(trust)
        , limits(limits)
        , graph(graph)
    {
        graph.arraysFilled = true;
    }

    bool run(size_t& errorPosition)
    {
        uint32_t result = 0;
        // The whole text must be one value plus trailing whitespace, e.g. "1 2" fails at offset 2:
        // the number ends at 1, spaces are skipped to 2, and 2 is not the end (3).
        const bool ok = value(result, 0) && (skipSpace(), pos == text.size());
        if (!ok) {
            errorPosition = endedInside ? 0 : pos;
            return false;
        }
        graph.result = result;
        return true;
    }

private:
    void skipSpace()
    {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }
    bool at(char c) const { return pos < text.size() && text[pos] == c; }
    bool eat(char c)
    {
        skipSpace();
        if (!at(c))
            return false;
        ++pos;
        return true;
    }
    // Fails; when the text ended where a value, a separator or a closing bracket belongs, the error
    // is reported at position 0, as the stock reader reports an unfinished text.
    bool failAtEnd()
    {
        skipSpace();
        endedInside = pos >= text.size();
        return false;
    }

    // Every node counts toward valueCount, including string nodes made from converted dict keys.
    bool addNode(DataNode node, uint32_t& index)
    {
        if (graph.nodes.size() >= limits.valueCount)
            return false;
        index = graph.add(std::move(node));
        return true;
    }
    bool addPlain(DataKind kind, uint32_t& index)
    {
        DataNode node;
        node.kind = kind;
        return addNode(std::move(node), index);
    }

    std::string_view identifier()
    {
        const size_t start = pos;
        while (pos < text.size() && isIdentChar(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }

    // `depth` is the nesting of the enclosing container; arrays, dicts and calls open one level
    // deeper, so the top value is at 0, its first array at 1, and with depth 256 the 257th nested
    // array fails.
    bool value(uint32_t& out, size_t depth)
    {
        skipSpace();
        if (pos >= text.size())
            return failAtEnd();
        const char c = text[pos];
        if (c == '"' || c == '\'')
            return string(out);
        if (c == '-' || isDecimalDigit(c))
            return number(out);
        if (c == '[')
            return array(out, depth + 1);
        if (c == '{')
            return dict(out, DataKind::Dict, depth + 1);
        if (!isIdentStart(c))
            return false;
        const size_t start = pos;
        const std::string_view name = identifier();
        if (name.size() > maxIdentifier) {
            pos = start;
            return false;
        }
        // a word that is no value is reported after it and the spaces that follow
        if (name == "null" || name == "true" || name == "false") {
            // The word must end the text or be followed by one of these characters, so "true;" or
            // "null(" fails with the position right after the word.
            if (pos < text.size()
                && std::string_view(") }]=,\n\r\t").find(text[pos]) == std::string_view::npos)
                return false;
            if (name == "null")
                return addPlain(DataKind::Null, out);
            if (!addPlain(DataKind::Bool, out))
                return false;
            graph.nodes[out].boolValue = name == "true";
            return true;
        }
        skipSpace(); // `map {` and `name (` may have whitespace in between
        if (name == "map" && at('{'))
            return dict(out, DataKind::Map, depth + 1);
        if (!at('('))
            return false;
        // Data-only text refuses calls and reports the error at the start of the name.
        if (trust == SgsonTrust::DataOnly) {
            pos = start;
            return false;
        }
        return call(std::string(name), out, depth + 1);
    }

    bool number(uint32_t& out)
    {
        int isReal = 0;
        DataNode node;
        // The callee returns the number of bytes it consumed; 0 means no number and the error
        // stays at its first byte.
        const size_t consumed
            = sgs_ReadNumber(text.data() + pos, text.size() - pos, &isReal, &node.intValue, &node.realValue);
        if (consumed == 0)
            return false;
        node.kind = isReal ? DataKind::Real : DataKind::Int;
        pos += consumed;
        return addNode(std::move(node), out);
    }

    // A string closes only on its own opening quote; raw control bytes are refused, so a literal
    // line break inside a string fails.
    bool stringText(std::string& out)
    {
        const char quote = text[pos++];
        const size_t first = pos;
        while (pos < text.size() && text[pos] != quote) {
            const auto c = uint8_t(text[pos]);
            if (c < 0x20 || c == 0x7f)
                return false;
            if (c != '\\') {
                out.push_back(char(c));
                ++pos;
                continue;
            }
            // A backslash as the last byte of the text fails.
            if (++pos >= text.size())
                return false;
            switch (text[pos]) {
            case '"': out.push_back('"'); break;
            case '\'': out.push_back('\''); break;
            case '\\': out.push_back('\\'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'x': {
                const int hi = pos + 1 < text.size() ? hexDigitValue(text[pos + 1]) : -1;
                const int lo = pos + 2 < text.size() ? hexDigitValue(text[pos + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    // `pos` is at the 'x', so the error lands on the first or second digit, e.g.
                    // "\x4'" fails at the quote.
                    pos += hi < 0 ? 1 : 2; // at the first byte that is no hex digit
                    return false;
                }
                out.push_back(char(hi * 16 + lo));
                pos += 2;
                break;
            }
            default: return false;
            }
            ++pos;
            // Escapes are checked against the length limit at once, plain bytes only when the
            // string closes.
            if (out.size() > limits.stringLength)
                return false;
        }
        if (pos >= text.size()) {
            pos = first; // an unclosed string is reported at its first byte
            return false;
        }
        if (out.size() > limits.stringLength)
            return false;
        ++pos;
        return true;
    }

    bool string(uint32_t& out)
    {
        DataNode node;
        node.kind = DataKind::String;
        return stringText(node.text) && addNode(std::move(node), out);
    }

    // One budget for the whole text: each array element and each dict or map entry takes one slot.
    bool reserveElement()
    {
        if (elements >= limits.elementCount)
            return false;
        ++elements;
        return true;
    }

    bool array(uint32_t& out, size_t depth)
    {
        // The array node is added before its elements, so it gets a lower index than any of them.
        if (depth > limits.depth || !addPlain(DataKind::Array, out))
            return false;
        ++pos;
        int64_t size = 0;
        while (!eat(']')) {
            uint32_t element = 0;
            if (!reserveElement() || !value(element, depth))
                return false;
            graph.write(out, uint32_t(size++), element);
            // `intValue` keeps the number of elements read so far.
            graph.nodes[out].intValue = size;
            if (!eat(','))
                return eat(']') || failAtEnd();
        }
        return true;
    }

    // A key is a quoted string, any value in brackets, or a bare identifier stored as a string;
    // null, true and false are refused bare and must be written in brackets.
    bool key(uint32_t& out, size_t depth)
    {
        skipSpace();
        if (at('"') || at('\''))
            return string(out);
        if (at('[')) {
            ++pos;
            return value(out, depth) && (eat(']') || failAtEnd());
        }
        if (pos >= text.size())
            return failAtEnd();
        if (!isIdentStart(text[pos]))
            return false;
        const size_t start = pos;
        DataNode node;
        node.kind = DataKind::String;
        node.text = identifier();
        if (node.text.size() > maxIdentifier || node.text == "null" || node.text == "true"
            || node.text == "false") {
            pos = start;
            return false;
        }
        return addNode(std::move(node), out);
    }

    // Data-only text keeps the data-only rules: dict keys become strings, map keys are plain.
    bool checkedKey(uint32_t& keyIndex, DataKind container)
    {
        if (trust == SgsonTrust::Trusted)
            return true;
        const DataNode& k = graph.nodes[keyIndex];
        // Map keys may be any non-container value.
        if (container == DataKind::Map)
            return !k.isContainer();
        if (k.kind == DataKind::String)
            return true;
        DataNode converted;
        converted.kind = DataKind::String;
        // The converted string is added as a new node, so the original key node stays in the graph
        // and both count toward valueCount.
        return dictKeyText(k, converted.text) && addNode(std::move(converted), keyIndex);
    }

    bool dict(uint32_t& out, DataKind kind, size_t depth)
    {
        if (depth > limits.depth || !addPlain(kind, out))
            return false;
        ++pos;
        while (!eat('}')) {
            uint32_t k = 0, v = 0;
            const size_t keyStart = pos;
            if (!reserveElement() || !key(k, depth))
                return false;
            if (!checkedKey(k, kind)) {
                // A refused key is reported at its first byte.
                pos = keyStart;
                return false;
            }
            if (!eat('=') || !value(v, depth))
                return false;
            graph.write(out, k, v);
            if (!eat(','))
                return eat('}') || failAtEnd();
        }
        return true;
    }

    // Arguments are read before the call node is added, so they get lower indices than the call;
    // "f()" is accepted but a trailing comma as in "f(1,)" fails at the ')'. Call arguments take
    // no element slots.
    bool call(std::string name, uint32_t& out, size_t depth)
    {
        if (depth > limits.depth)
            return false;
        ++pos;
        DataNode node;
        node.kind = DataKind::Call;
        node.text = std::move(name);
        if (!eat(')')) {
            do {
                uint32_t arg = 0;
                if (!value(arg, depth))
                    return false;
                node.args.push_back(arg);
            } while (eat(','));
            if (!eat(')'))
                return failAtEnd();
        }
        return addNode(std::move(node), out);
    }

    std::string_view text;
    SgsonTrust trust;
    const DataLimits& limits;
    DataGraph& graph;
    size_t pos = 0;
    size_t elements = 0;
    bool endedInside = false;
};

} // namespace

bool readSgson(
    std::string_view text, SgsonTrust trust, const DataLimits& limits, DataGraph& out, size_t& errorPosition)
{
    out = DataGraph();
    errorPosition = 0;
    // Oversized input fails with position 0.
    if (text.size() > limits.inputSize)
        return false;
    return Reader(text, trust, limits, out).run(errorPosition);
}

} // namespace Brivell::sgs
