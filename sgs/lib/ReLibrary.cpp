// The re library on PCRE2: patterns are translated once per call, subjects are byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "sgs/lib/RePattern.h"
#include "sgs/sgscript.h"

#include <pcre2.h>

#include <iterator>
#include <memory>
#include <string>

using namespace Brivell::sgs;

namespace {

// Flag bits for re_match and re_match_all; returnBoth is the union of the other two.
constexpr int returnCaptured = 1;
constexpr int returnOffsets = 2;
constexpr int returnBoth = 3;

// Deleters that let unique_ptr own the PCRE2 objects.
struct CodeFree {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// Owns the translated pattern, the compiled code and the match data; compile must succeed before
// find, and the group accessors read the last successful find.
class Regex {
public:
    // Compiles the pattern; false after the warning.
    bool compile(sgs_Context* C, std::string_view pattern)
    {
        std::string error;
        // Translation errors are reported with the translator's own message.
        if (!translateRePattern(pattern, translated, error)) {
            sgs_Msg(C, SGS_WARNING, "%s", error.c_str());
            return false;
        }
        int code = 0;
        PCRE2_SIZE at = 0;
        // The caseless modifier becomes a compile option; the other modifiers are already written
        // into the translated text.
        compiled.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.pcre.data()),
            translated.pcre.size(), translated.caseless ? PCRE2_CASELESS : 0, &code, &at, nullptr));
        if (!compiled) {
            // Only the error offset reaches the message; PCRE2's error code is not used in it.
            sgs_Msg(C, SGS_WARNING, "failed to parse the pattern - unknown error at character %d", int(at));
            return false;
        }
        // Match data sized for the pattern; if it cannot be made, compile returns false with no
        // warning.
        data.reset(pcre2_match_data_create_from_pattern(compiled.get(), nullptr));
        return data != nullptr;
    }

    // Leftmost match at or after `start`. No attempt begins at the very end of the subject
    // unless `atEnd` allows it, so nothing matches an empty subject.
    bool find(std::string_view subject, size_t start, bool atEnd)
    {
        // A start beyond the end never matches, and a start at the end only when atEnd allows it.
        if (start > subject.size() || (start == subject.size() && !atEnd))
            return false;
        const int rc = pcre2_match(compiled.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
            subject.size(), start, 0, data.get(), nullptr);
        if (rc < 0)
            return false;
        // A search from before the end can still match empty at the very end, as /$/ on "ab" does
        // at 2; such a match is refused unless atEnd.
        return atEnd || begin(0) < subject.size();
    }

    // PCRE2_UNSET marks a group that took no part in the match.
    [[nodiscard]] bool took(int group) const { return ovector()[2 * group] != PCRE2_UNSET; }
    [[nodiscard]] size_t begin(int group) const { return ovector()[2 * group]; }
    [[nodiscard]] size_t end(int group) const { return ovector()[2 * group + 1]; }
    // Group 0, the whole match, plus the captures, whose count the translation caps at
    // reMaxCaptures.
    [[nodiscard]] int groups() const { return translated.captureCount + 1; }

private:
    const PCRE2_SIZE* ovector() const { return pcre2_get_ovector_pointer(data.get()); }

    RePattern translated;
    std::unique_ptr<pcre2_code, CodeFree> compiled;
    std::unique_ptr<pcre2_match_data, MatchDataFree> data;
};

// Pushes the per-group array of the current match in the requested form.
void pushMatch(sgs_Context* C, const Regex& re, std::string_view subject, int flags)
{
    // Per group: null when unset, a bare string for captured only, [begin, end] for offsets only,
    // or [string, begin, end] for both.
    for (int g = 0; g < re.groups(); ++g) {
        if (!re.took(g)) {
            sgs_PushNull(C);
            continue;
        }
        const size_t b = re.begin(g), e = re.end(g);
        int items = 0;
        if (flags & returnCaptured) {
            sgs_PushStringBuf(C, subject.data() + b, sgs_SizeVal(e - b));
            ++items;
        }
        if (flags & returnOffsets) {
            sgs_PushInt(C, sgs_Int(b));
            sgs_PushInt(C, sgs_Int(e));
            items += 2;
        }
        if (items > 1)
            sgs_CreateArray(C, nullptr, items);
    }
    // The group values are then gathered into one array, group 0 first.
    sgs_CreateArray(C, nullptr, re.groups());
}

// Reads (subject, pattern[, flags[, offset]]) and resolves the offset.
bool matchArgs(sgs_Context* C, std::string_view& subject, Regex& re, sgs_Int& flags, size_t& start)
{
    char *s = nullptr, *p = nullptr;
    sgs_SizeVal sSize = 0, pSize = 0;
    sgs_Int offset = 0;
    flags = 0;
    // Two required byte strings, then optional flags and offset.
    if (!sgs_LoadArgs(C, "mm|ii", &s, &sSize, &p, &pSize, &flags, &offset))
        return false;
    subject = {s, size_t(sSize)};
    // A negative offset counts from the end: size 10 and offset -3 give 7, while -11 stays
    // negative and warns.
    if (offset < 0)
        offset += sSize;
    if (offset < 0 || offset > sSize) {
        sgs_Msg(C, SGS_WARNING, "argument 5 (offset) out of bounds");
        return false;
    }
    start = size_t(offset);
    // The pattern is compiled only after the offset is accepted, so a bad offset is reported
    // first.
    return re.compile(C, {p, size_t(pSize)});
}

// re_match(s, pattern[, flags[, offset]])
int reMatch(sgs_Context* C)
{
    SGSFN("re_match");
    std::string_view subject;
    Regex re;
    sgs_Int flags = 0;
    size_t start = 0;
    if (!matchArgs(C, subject, re, flags, start))
        return 0;
    if (!re.find(subject, start, false)) {
        sgs_PushBool(C, 0);
        return 1;
    }
    // Any flag bit asks for the group array; with no flags a match gives true.
    if (flags & returnBoth)
        pushMatch(C, re, subject, int(flags));
    else
        sgs_PushBool(C, 1);
    return 1;
}

// re_match_all(s, pattern[, flags[, offset]])
int reMatchAll(sgs_Context* C)
{
    SGSFN("re_match_all");
    std::string_view subject;
    Regex re;
    sgs_Int flags = 0;
    size_t start = 0;
    if (!matchArgs(C, subject, re, flags, start))
        return 0;
    int count = 0;
    while (re.find(subject, start, false)) {
        if (flags & returnBoth)
            pushMatch(C, re, subject, int(flags));
        ++count;
        start = re.end(0) > re.begin(0) ? re.end(0) : re.begin(0) + 1;
    }
    // With flags, the match arrays already on the stack are gathered into one array of count
    // entries.
    if (flags & returnBoth)
        sgs_CreateArray(C, nullptr, count);
    else
        sgs_PushInt(C, count);
    return 1;
}

// Appends the replacement with $N / \N groups, $$ and \\ expanded.
void expand(std::string& out, std::string_view replacement, const Regex& re, std::string_view subject)
{
    // Only one digit is read, so "$12" gives group 1 followed by a literal '2'.
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        const char next = i + 1 < replacement.size() ? replacement[i + 1] : 0;
        if ((c == '$' || c == '\\') && next >= '0' && next <= '9') {
            const int g = next - '0';
            // A group number out of range or unset expands to nothing.
            if (g < re.groups() && re.took(g))
                out.append(subject.substr(re.begin(g), re.end(g) - re.begin(g)));
            ++i;
        } else if ((c == '$' || c == '\\') && next == c) {
            out += c;
            ++i;
        } else {
            out += c;
        }
    }
}

// re_replace(s, pattern, replacement)
int reReplace(sgs_Context* C)
{
    SGSFN("re_replace");
    char *s = nullptr, *p = nullptr, *r = nullptr;
    sgs_SizeVal sSize = 0, pSize = 0, rSize = 0;
    // Subject, pattern and replacement are all required byte strings.
    if (!sgs_LoadArgs(C, "mmm", &s, &sSize, &p, &pSize, &r, &rSize))
        return 0;
    Regex re;
    if (!re.compile(C, {p, size_t(pSize)}))
        return 0;
    const std::string_view text(s, size_t(sSize)), replacement(r, size_t(rSize));
    std::string out;
    size_t pos = 0;
    bool afterEmpty = false;
    // Each search starts on the remaining text as a new subject, so `^` matches there again.
    // After an empty match the byte it stood on is kept and the search steps past it; that
    // step may reach the end, where one more (empty) match is allowed.
    while (true) {
        const std::string_view rest = text.substr(pos);
        // atEnd is allowed only right after an empty match, which lets the last step match once at
        // the end.
        if (!re.find(rest, 0, afterEmpty))
            break;
        // The text before the match is copied unchanged.
        out.append(rest.substr(0, re.begin(0)));
        expand(out, replacement, re, rest);
        if (re.end(0) == re.begin(0)) {
            // An empty match at the end of the rest is the last one; nothing remains to copy.
            if (re.end(0) >= rest.size()) {
                pos = text.size();
                break;
            }
            out += rest[re.end(0)];
            pos += re.end(0) + 1;
            afterEmpty = true;
        } else {
            pos += re.end(0);
            afterEmpty = false;
        }
    }
    // The unmatched tail is appended; it is empty when the loop ended on the final empty match.
    out.append(text.substr(pos));
    sgs_PushStringBuf(C, out.data(), sgs_SizeVal(out.size()));
    return 1;
}

// Script names of the three functions, registered by sgs_LoadLib_RE.
const sgs_RegFuncConst reFunctions[]
    = {{"re_match", reMatch}, {"re_match_all", reMatchAll}, {"re_replace", reReplace}};

// The flag values are exposed to scripts under these names.
const sgs_RegIntConst reConstants[] = {{"RE_RETURN_CAPTURED", returnCaptured},
    {"RE_RETURN_OFFSETS", returnOffsets}, {"RE_RETURN_BOTH", returnBoth}};

} // namespace

extern "C" SGSRESULT sgs_LoadLib_RE(sgs_Context* C)
{
    // Success is returned whatever the registration calls report.
    sgs_RegFuncConsts(C, reFunctions, int(std::size(reFunctions)));
    sgs_RegIntConsts(C, reConstants, int(std::size(reConstants)));
    return SGS_SUCCESS;
}
