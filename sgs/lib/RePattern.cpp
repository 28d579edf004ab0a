// Pattern translation. Grammar of the body:
//   alternation -> sequence {'|' sequence}
//   sequence    -> {atom [quantifier]}
//   atom        -> byte | '.' | class | '\' byte | '(' alternation ')' | '^' | '$'
//   quantifier  -> ('*' | '+' | '?' | '{' n [',' [m]] '}') ['?']
#include "sgs/lib/RePattern.h"

#include <cstdio>

namespace Brivell::sgs {

namespace {

// Counts in {n,m} stop at PCRE2's repeat limit; more digits than that are refused.
constexpr int maxRepeatDigits = 5;
// Highest count accepted in {n,m}; number() checks it after the digit limit.
constexpr long maxRepeat = 65535;
// PCRE2's default limit of nested parentheses; the translation recurses once per level, so deeper
// groups are refused here before they can exhaust the stack.
constexpr int maxNesting = 250;

// Every literal byte is written as \x{hh}, so no byte keeps a PCRE2 meaning: 'A' becomes \x{41}.
std::string byteCode(uint8_t b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x{%02x}", b);
    return buf;
}

// Equal ends give one code, otherwise a range: ('0', '9') gives "\x{30}-\x{39}".
std::string byteRange(uint8_t lo, uint8_t hi)
{
    return lo == hi ? byteCode(lo) : byteCode(lo) + "-" + byteCode(hi);
}

// The members of \d \w \s \h \v as class items; empty for any other letter.
std::string classItems(char letter)
{
    // All sets are byte ranges in ASCII; \s covers bytes 9 to 13 plus space, \v bytes 10 to 13.
    switch (letter) {
    case 'd': return byteRange('0', '9');
    case 'w': return byteRange('A', 'Z') + byteRange('a', 'z') + byteRange('0', '9') + byteCode('_');
    case 's': return byteRange(9, 13) + byteCode(' ');
    case 'h': return byteCode('\t') + byteCode(' ');
    case 'v': return byteRange(10, 13);
    default: return {};
    }
}

// Recursive descent over the body with one shared cursor `pos`; `groups` counts every '(' seen so
// far, and `reason` keeps the message of the first failure.
class Translator {
public:
    Translator(std::string_view body, size_t bodyOffset, bool multiline, bool dotAll)
        : body(body)
        , offset(bodyOffset)
        , multiline(multiline)
        , dotAll(dotAll)
    {
    }

    bool run(RePattern& out, std::string& error)
    {
        // A pattern with an empty body, as in "//", fails here.
        if (body.empty())
            return fail("expression is effectively empty", 0, error);
        std::string pcre;
        // Sequences stop only at '|' or ')', and alternation takes every '|', so text left over
        // means a ')' with no open group, reported at that ')'.
        if (!alternation(pcre) || (pos < body.size() && !fail("unexpected character", pos, reason))) {
            error = reason;
            return false;
        }
        out.pcre = std::move(pcre);
        // Groups past the limit were written as non-capturing, so the count is capped to match.
        out.captureCount = groups < reMaxCaptures ? groups : reMaxCaptures;
        return true;
    }

private:
    // Positions are reported in the whole pattern: with offset 1 for the delimiter, body index 3
    // is character 4.
    bool fail(const char* what, size_t at, std::string& error)
    {
        char buf[160];
        std::snprintf(
            buf, sizeof buf, "failed to parse the pattern - %s at character %zu", what, at + offset);
        error = buf;
        return false;
    }
    // Shorthand that fails at the current position into `reason`.
    bool fail(const char* what) { return fail(what, pos, reason); }

    bool alternation(std::string& out)
    {
        if (!sequence(out))
            return false;
        while (pos < body.size() && body[pos] == '|') {
            ++pos;
            out += '|';
            if (!sequence(out))
                return false;
        }
        return true;
    }

    bool sequence(std::string& out)
    {
        // '|' and ')' are left for alternation and the group code to consume.
        while (pos < body.size() && body[pos] != '|' && body[pos] != ')') {
            bool quantifiable = true;
            if (!atom(out, quantifiable))
                return false;
            // A quantifier after ^ or $ is refused, since those set quantifiable to false.
            if (pos < body.size() && isQuantifier(body[pos])) {
                if (!quantifiable)
                    return fail("unexpected character");
                if (!quantifier(out))
                    return false;
            }
        }
        return true;
    }

    static bool isQuantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

    bool atom(std::string& out, bool& quantifiable)
    {
        const char c = body[pos++];
        switch (c) {
        // With the s modifier the dot takes every byte, otherwise every byte except LF and CR.
        case '.': out += dotAll ? "[\\x{00}-\\x{ff}]" : "[^\\x{0a}\\x{0d}]"; return true;
        case '[': return byteClass(out);
        case '(': {
            // Depth is checked before recursing, so a group deeper than maxNesting fails at its
            // '('.
            if (nesting == maxNesting)
                return fail("unknown error", pos - 1, reason);
            // Groups are numbered by their '('; those past reMaxCaptures become non-capturing so
            // the first ones keep their numbers.
            out += ++groups <= reMaxCaptures ? "(" : "(?:";
            ++nesting;
            if (!alternation(out))
                return false;
            // Reaching the end here means the group never closed, as in "(ab".
            if (pos >= body.size())
                return fail("partial (sub-)expression");
            --nesting;
            ++pos;
            out += ')';
            return true;
        }
        case '^':
            quantifiable = false;
            // Without m this is the start of the subject only; re_replace searches each remainder
            // as a new subject, so it matches again there.
            out += multiline ? "(?:\\A|\\x{0d}\\x{0a}?|\\x{0a})" : "\\A"; // consumes the line break
            return true;
        case '$':
            quantifiable = false;
            // Without m only the very end matches, not a position before a final newline.
            out += multiline ? "(?=[\\x{0a}\\x{0d}]|\\z)" : "\\z";
            return true;
        case '*':
        case '+':
        case '?':
        // A quantifier with nothing before it, at a sequence start, after '|' or after '('; pos is
        // stepped back so the error points at it.
        case '{': --pos; return fail("unexpected character");
        case '\\': return escape(out);
        default: out += byteCode(uint8_t(c)); return true;
        }
    }

    bool escape(std::string& out)
    {
        if (pos >= body.size())
            return fail("partial (sub-)expression");
        const char c = body[pos++];
        // \1 to \9 may name only groups already opened, the enclosing one included: "(a)\2" fails,
        // "(a\1)" is accepted.
        if (c >= '1' && c <= '9') {
            if (c - '0' > groups) {
                --pos;
                return fail("the specified backreference cannot be used here");
            }
            out += "(?:\\g{";
            out += c;
            out += "})";
            return true;
        }
        // An uppercase class letter negates its set, so \D becomes [^0-9]; any other escaped byte
        // is taken literally, so "\n" is the byte 'n'.
        const char lower = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        const std::string items = classItems(lower);
        if (!items.empty()) {
            out += (c != lower ? "[^" : "[") + items + "]";
            return true;
        }
        out += byteCode(uint8_t(c));
        return true;
    }

    // '[' ['^'] [']'] {item} ']' where item -> byte ['-' byte] | '\' byte
    bool byteClass(std::string& out)
    {
        // A ']' right after '[' or '[^' is a member, so "[]a]" holds ']' and 'a'.
        std::string items;
        bool negate = false;
        if (pos < body.size() && body[pos] == '^') {
            negate = true;
            ++pos;
        }
        bool first = true;
        while (pos < body.size() && (body[pos] != ']' || first)) {
            first = false;
            uint8_t lo = uint8_t(body[pos++]);
            if (lo == '\\') {
                if (pos >= body.size())
                    return fail("partial (sub-)expression");
                // Only lowercase letters name sets inside a class; \D here is the byte 'D'.
                const std::string named = classItems(body[pos]);
                lo = uint8_t(body[pos++]);
                if (!named.empty()) {
                    items += named;
                    continue;
                }
            }
            // A '-' before ']' is a literal member, as in "[a-]".
            if (pos + 1 < body.size() && body[pos] == '-' && body[pos + 1] != ']') {
                const size_t at = pos - 1;
                uint8_t hi = uint8_t(body[pos + 1]);
                pos += 2;
                if (hi == '\\') {
                    if (pos >= body.size())
                        return fail("partial (sub-)expression");
                    hi = uint8_t(body[pos++]);
                }
                // "[z-a]" fails at the position of 'z'.
                if (hi < lo)
                    return fail("invalid range (min > max)", at, reason);
                items += byteRange(lo, hi);
                continue;
            }
            items += byteCode(lo);
        }
        if (pos >= body.size())
            return fail("partial (sub-)expression");
        ++pos;
        out += (negate ? "[^" : "[") + items + "]";
        return true;
    }

    bool number(long& out)
    {
        const size_t start = pos;
        out = 0;
        while (pos < body.size() && body[pos] >= '0' && body[pos] <= '9') {
            // A sixth digit fails at that digit; five digits above 65535 fail at the number's
            // start.
            if (pos - start >= size_t(maxRepeatDigits))
                return fail("too many digits");
            out = out * 10 + (body[pos++] - '0');
        }
        if (pos == start)
            return fail("unexpected character");
        if (out > maxRepeat)
            return fail("too many digits", start, reason);
        return true;
    }

    bool quantifier(std::string& out)
    {
        const char c = body[pos++];
        if (c != '{') {
            out += c;
        } else {
            const size_t start = pos - 1;
            // hi stays -1 when no upper bound is given: "{2,}" and "{3}" pass through in the same
            // form.
            long lo = 0, hi = -1;
            if (!number(lo))
                return false;
            std::string q = std::string("{").append(std::to_string(lo));
            if (pos < body.size() && body[pos] == ',') {
                ++pos;
                q += ',';
                if (pos < body.size() && body[pos] != '}') {
                    if (!number(hi))
                        return false;
                    if (hi < lo)
                        return fail("invalid range (min > max)", start, reason);
                    q += std::to_string(hi);
                }
            }
            if (pos >= body.size())
                return fail("partial (sub-)expression");
            if (body[pos] != '}')
                return fail("unexpected character");
            ++pos;
            out += q + "}";
        }
        // A following '?' makes the quantifier lazy.
        if (pos < body.size() && body[pos] == '?') {
            ++pos;
            out += '?';
        }
        // A further quantifier, as in "a**" or "a+?+", is refused.
        if (pos < body.size() && isQuantifier(body[pos]))
            return fail("unexpected character");
        return true;
    }

    std::string_view body;
    size_t offset;
    bool multiline;
    bool dotAll;
    size_t pos = 0;
    int groups = 0;
    int nesting = 0;
    std::string reason;
};

} // namespace

bool translateRePattern(std::string_view pattern, RePattern& out, std::string& error)
{
    // A pattern needs at least its delimiter.
    if (pattern.empty()) {
        error = "argument 2 (pattern) is empty";
        return false;
    }
    // The first character is the delimiter and its next occurrence ends the body, so "/ab/i" has
    // body "ab" and modifier 'i'; the body cannot contain the delimiter.
    const char delimiter = pattern[0];
    const size_t end = pattern.find(delimiter, 1);
    if (end == std::string_view::npos) {
        error = "unmatched pattern/modifier separator defined at character 0";
        return false;
    }
    bool multiline = false, dotAll = false;
    out.caseless = false;
    // Modifiers may repeat; any other character fails with its index in the whole pattern.
    for (size_t i = end + 1; i < pattern.size(); ++i) {
        switch (pattern[i]) {
        case 'i': out.caseless = true; break;
        case 'm': multiline = true; break;
        case 's': dotAll = true; break;
        default: {
            char buf[96];
            std::snprintf(
                buf, sizeof buf, "failed to parse the pattern - invalid modifier at character %zu", i);
            error = buf;
            return false;
        }
        }
    }
    // Offset 1 makes body positions count from the start of the whole pattern.
    return Translator(pattern.substr(1, end - 1), 1, multiline, dotAll).run(out, error);
}

} // namespace Brivell::sgs
