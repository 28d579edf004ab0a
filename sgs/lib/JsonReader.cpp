// Recursive-descent JSON reader (RFC 8259 syntax, whitespace = space, tab, CR, LF).
#include "sgs/lib/JsonReader.h"

#include "sgs/CharKind.h"
#include "sgs/lib/Utf8.h"

#include <cmath>
#include <string>

namespace Brivell::sgs {

namespace {

// Parses text in one pass, appending a node to graph for every value and key; methods pass results
// as indices into graph.nodes, and pos is the only cursor.
class Reader {
public:
    Reader(std::string_view text, DataGraph& graph)
        : text(text)
        , graph(graph)
    {
        graph.arraysFilled = true;
    }

    // Whitespace is allowed before and after the value. Any other trailing character makes the
    // parse fail, although graph.result is already set.
    bool run()
    {
        uint32_t result = 0;
        if (!value(result, 0))
            return false;
        skipSpace();
        graph.result = result;
        return pos == text.size();
    }

private:
    void skipSpace()
    {
        while (pos < text.size()
            && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
    }
    // Unlike word, eat skips whitespace first, so it is used for structural characters.
    bool eat(char c)
    {
        skipSpace();
        if (pos >= text.size() || text[pos] != c)
            return false;
        ++pos;
        return true;
    }
    // Matches a literal at pos exactly, so "tru" or "nul" fail.
    bool word(std::string_view w)
    {
        if (text.substr(pos, w.size()) != w)
            return false;
        pos += w.size();
        return true;
    }
    // Returns the index of the new node.
    uint32_t add(DataKind kind)
    {
        DataNode node;
        node.kind = kind;
        return graph.add(std::move(node));
    }

    bool value(uint32_t& out, size_t depth)
    {
        skipSpace();
        if (pos >= text.size())
            return false;
        // Anything that is not a container, string or keyword goes to number, which rejects every
        // first character other than '-' and digits.
        switch (text[pos]) {
        // Each container adds one to depth, which array and object compare against jsonMaxDepth.
        case '{': return object(out, depth + 1);
        case '[': return array(out, depth + 1);
        case '"': {
            std::string s;
            if (!string(s))
                return false;
            out = add(DataKind::String);
            graph.nodes[out].text = std::move(s);
            return true;
        }
        case 't':
        case 'f': {
            const bool truth = text[pos] == 't';
            if (!word(truth ? "true" : "false"))
                return false;
            out = add(DataKind::Bool);
            graph.nodes[out].boolValue = truth;
            return true;
        }
        case 'n':
            if (!word("null"))
                return false;
            out = add(DataKind::Null);
            return true;
        default: return number(out);
        }
    }

    // Integer part v*10 + d, fraction with m = m/10, exponent v * pow(10, +-x), sign last.
    bool number(uint32_t& out)
    {
        bool negative = false;
        if (text[pos] == '-') {
            negative = true;
            ++pos;
        }
        if (pos >= text.size() || !isDecimalDigit(text[pos]))
            return false;
        double v = 0.0;
        // "012" reads only the 0, leaving "12", which then fails in the caller.
        if (text[pos] == '0') {
            ++pos; // a leading zero ends the integer part
        } else {
            for (; pos < text.size() && isDecimalDigit(text[pos]); ++pos)
                v = v * 10.0 + double(text[pos] - '0');
        }
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            if (pos >= text.size() || !isDecimalDigit(text[pos]))
                return false;
            double m = 1.0;
            for (; pos < text.size() && isDecimalDigit(text[pos]); ++pos) {
                m = m / 10.0;
                v = v + double(text[pos] - '0') * m;
            }
        }
        if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
            ++pos;
            double sign = 1.0;
            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
                sign = text[pos++] == '-' ? -1.0 : 1.0;
            if (pos >= text.size() || !isDecimalDigit(text[pos]))
                return false;
            double x = 0.0;
            for (; pos < text.size() && isDecimalDigit(text[pos]); ++pos)
                x = x * 10.0 + double(text[pos] - '0');
            // For example, "-12.5e1" gives integer part 12, then 12.5 after the fraction, 125
            // after the exponent and -125 after the sign, and is stored as Int.
            v = v * std::pow(10.0, sign * x);
        }
        if (negative)
            v = -v;
        // Whole values in the int64 range become Int, so "1.0" is Int 1. The upper bound is
        // exclusive because 2^63 does not fit, and infinities from huge exponents fall through to
        // Real.
        if (v == std::floor(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
            out = add(DataKind::Int);
            graph.nodes[out].intValue = int64_t(v);
        } else {
            out = add(DataKind::Real);
            graph.nodes[out].realValue = v;
        }
        return true;
    }

    bool string(std::string& out)
    {
        ++pos;
        while (pos < text.size() && text[pos] != '"') {
            const auto c = uint8_t(text[pos]);
            // Raw control bytes are rejected; bytes 0x80 and above pass through unchecked.
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out.push_back(char(c));
                ++pos;
                continue;
            }
            if (++pos >= text.size())
                return false;
            switch (text[pos]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                uint32_t cp = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int d = pos + i < text.size() ? hexDigitValue(text[pos + i]) : -1;
                    if (d < 0)
                        return false;
                    cp = cp * 16 + uint32_t(d);
                }
                appendUtf8(out, cp); // surrogate halves are written one by one, not combined
                // Moves to the last hex digit; the shared ++pos below steps past it.
                pos += 4;
                break;
            }
            default: return false;
            }
            ++pos;
        }
        // Text that ends before the closing quote fails.
        if (pos >= text.size())
            return false;
        ++pos;
        return true;
    }

    bool array(uint32_t& out, size_t depth)
    {
        // Depth is checked before the bracket is consumed.
        if (depth > jsonMaxDepth)
            return false;
        ++pos;
        out = add(DataKind::Array);
        if (eat(']'))
            return true;
        int64_t size = 0;
        do {
            uint32_t element = 0;
            if (!value(element, depth))
                return false;
            graph.write(out, uint32_t(size++), element);
            // The node's intValue holds the element count so far, so after "[1,2]" it is 2.
            graph.nodes[out].intValue = size;
        } while (eat(','));
        // A trailing comma, as in "[1,]", fails because ']' is not a value.
        return eat(']');
    }

    bool object(uint32_t& out, size_t depth)
    {
        if (depth > jsonMaxDepth)
            return false;
        ++pos;
        out = add(DataKind::Dict);
        if (eat('}'))
            return true;
        do {
            skipSpace();
            if (pos >= text.size() || text[pos] != '"')
                return false;
            std::string name;
            if (!string(name))
                return false;
            // Each key becomes its own String node, written paired with its value node.
            const uint32_t key = add(DataKind::String);
            graph.nodes[key].text = std::move(name);
            uint32_t v = 0;
            if (!eat(':') || !value(v, depth))
                return false;
            graph.write(out, key, v);
        } while (eat(','));
        return eat('}');
    }

    std::string_view text;
    DataGraph& graph;
    size_t pos = 0;
};

} // namespace

bool readJson(std::string_view text, DataGraph& out)
{
    // Resets out, so nodes from an earlier use never mix into the result.
    out = DataGraph();
    return Reader(text, out).run();
}

} // namespace Brivell::sgs
