/*
 * Turns source bytes into tokens in one forward pass. run alternates between skipping whitespace
 * and comments and reading one token, whose first character picks the identifier, number, string,
 * operator or punctuation reader. Each reader moves p_ past what it consumed and appends to out_,
 * and newline bumps line_ wherever a line break is crossed, inside comments and strings too. A
 * failing error sets stop_, so only the first is reported, while tokens gathered so far are kept
 * and an End token is always appended.
 */
#include "sgs/Lexer.h"

#include "sgs/CharKind.h"

#include "sgs/sgscript.h"

#include <cstdio>
#include <cstring>

namespace Brivell::sgs {

namespace {

// Operators in matching order: the first one that is a prefix of the operator run wins.
const char* const OPERATORS[] = {
    "<=>",
    "===",
    "!==",
    "==",
    "!=",
    "<=",
    ">=",
    "+=",
    "-=",
    "*=",
    "/=",
    "%=",
    "&=",
    "|=",
    "^=",
    "<<=",
    ">>=",
    "$=",
    "..=",
    "<<",
    ">>",
    "&&=",
    "||=",
    "\?\?=",
    "&&",
    "||",
    "\?\?",
    "..",
    "<",
    ">",
    "=",
    "++",
    "--",
    "+",
    "-",
    "*",
    "/",
    "%",
    "&",
    "|",
    "^",
    ".",
    "$",
    "!",
    "~",
    "@",
    "?",
};

// The NUL test is needed because strchr would match the terminator, treating a NUL byte as an
// operator character.
bool isOpChar(char c) { return c && std::strchr("=<>+-*/%?!~&|^.$@", c); }
bool isOctal(char c) { return c >= '0' && c <= '7'; }

class Lexer {
public:
    Lexer(const char* src, size_t size)
        : p_(src)
        , end_(src + size)
    {
    }

    LexResult run()
    {
        while (!stop_) {
            // Skipping can itself set stop_ on an unclosed block comment, hence the check before
            // reading a token.
            skipSpaceAndComments();
            if (stop_ || p_ >= end_)
                break;
            lexToken();
        }
        // End carries the last line reached, even when reading stopped early.
        out_.tokens.push_back({Tok::End, line_, {}});
        return std::move(out_);
    }

private:
    // A failing error also ends the reading: scripts get only the first.
    void error(const std::string& text, bool fails = true)
    {
        // Every message is recorded at SGS_ERROR; only failed and stop_ tell a fatal one from a
        // reported one.
        out_.messages.push_back({SGS_ERROR, text});
        if (fails) {
            out_.failed = true;
            stop_ = true;
        }
    }

    std::string lineText() { return "[line " + std::to_string(line_) + "] "; }

    void newline()
    {
        // A CR LF pair counts as one line break, as does a lone CR or a lone LF.
        if (*p_ == '\r' && p_ + 1 < end_ && p_[1] == '\n')
            ++p_;
        ++p_;
        ++line_;
    }

    void skipSpaceAndComments()
    {
        while (p_ < end_) {
            char c = *p_;
            if (c == '\n' || c == '\r') {
                newline();
            } else if (c == ' ' || c == '\t') {
                ++p_;
            } else if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
                // Stops before the line break so the outer loop's newline() counts the line.
                while (p_ < end_ && *p_ != '\n' && *p_ != '\r')
                    ++p_;
            } else if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
                int startLine = line_;
                p_ += 2;
                for (;;) {
                    if (p_ >= end_) {
                        // reported, but the code before the comment still compiles
                        error("[line " + std::to_string(startLine) + "] Comment has no end", false);
                        // The non-failing error does not stop reading, so stopping is set here:
                        // nothing after the unclosed comment is read, yet failed stays false.
                        stop_ = true;
                        return;
                    }
                    if (*p_ == '*' && p_ + 1 < end_ && p_[1] == '/') {
                        p_ += 2;
                        break;
                    }
                    if (*p_ == '\n' || *p_ == '\r')
                        newline();
                    else
                        ++p_;
                }
            } else {
                break;
            }
        }
    }

    void lexToken()
    {
        char c = *p_;
        if (isIdentStart(c))
            return lexIdent();
        if (isDecimalDigit(c))
            return lexNumber();
        if (c == '"' || c == '\'')
            return lexString();
        if (isOpChar(c))
            return lexOperator();
        if (c != '\0' && std::strchr("()[]{},;:#\\", c)) { // strchr finds the terminator too
            out_.tokens.push_back({Tok::Punct, line_, std::string(1, c)});
            ++p_;
            return;
        }
        // A byte in no class is fatal: the message names it and reading stops.
        char buf[64];
        // the text ends at a NUL byte, as C prints it; tokenizing stops at the first such symbol
        std::snprintf(buf, sizeof buf, "[line %d], unexpected symbol: %c", line_, c);
        error(buf);
    }

    void lexIdent()
    {
        const char* s = p_;
        while (p_ < end_ && isIdentChar(*p_))
            ++p_;
        // Identifiers of 256 or more characters fail; exactly 255 is accepted.
        if (p_ - s > 255) {
            error(lineText() + "identifier too long");
            return;
        }
        out_.tokens.push_back({Tok::Ident, line_, std::string(s, p_)});
    }

    void lexNumber()
    {
        int isreal = 0;
        sgs_Int iv = 0;
        sgs_Real rv = 0;
        // n is the count of bytes consumed; 0 means no number could be read here.
        size_t n = sgs_ReadNumber(p_, size_t(end_ - p_), &isreal, &iv, &rv);
        if (n == 0) {
            error(lineText() + "failed to parse numeric constant");
            ++p_;
            return;
        }
        p_ += n;
        Token t {isreal ? Tok::Real : Tok::Int, line_, {}};
        t.i = iv;
        t.r = rv;
        // a '.' right after a number is its suffix, also after a real: `1.2.3` is `1.2` then `3`
        if (p_ < end_ && (*p_ == 'f' || *p_ == '.')) {
            // For "5f" or "5." the integer becomes the real 5.0; for "1.5f" the parsed real is
            // kept and the suffix is dropped.
            if (!isreal)
                t.r = double(iv);
            t.kind = Tok::Real;
            ++p_;
        } else if (p_ < end_ && *p_ == 'p' && !isreal) {
            t.kind = Tok::Ptr;
            ++p_;
        }
        out_.tokens.push_back(std::move(t));
    }

    void lexString()
    {
        char q = *p_;
        int startLine = line_;
        std::string value;
        // Three quotes in a row open a block string: escapes are not processed, and it ends at the
        // next three quotes.
        if (end_ - p_ >= 3 && p_[1] == q && p_[2] == q) {
            p_ += 3;
            for (;;) {
                // Fewer than three bytes left means the closing triple cannot fit, even when one
                // or two quotes remain.
                if (end_ - p_ < 3) {
                    unterminated(startLine);
                    return;
                }
                if (p_[0] == q && p_[1] == q && p_[2] == q) {
                    p_ += 3;
                    break;
                }
                if (*p_ == '\n' || *p_ == '\r') {
                    const char* s = p_;
                    newline();
                    // Line breaks are kept in the value as written, CR LF included, while line_
                    // still advances.
                    value.append(s, p_);
                } else {
                    value.push_back(*p_++);
                }
            }
        } else {
            ++p_;
            for (;;) {
                if (p_ >= end_) {
                    unterminated(startLine);
                    return;
                }
                char c = *p_;
                if (c == q) {
                    ++p_;
                    break;
                }
                if (c == '\n' || c == '\r') {
                    const char* s = p_;
                    newline();
                    value.append(s, p_);
                    continue;
                }
                if (c != '\\') {
                    value.push_back(c);
                    ++p_;
                    continue;
                }
                ++p_;
                // A backslash as the last byte has nothing to escape and counts as an unterminated
                // string.
                if (p_ >= end_) {
                    unterminated(startLine);
                    return;
                }
                escape(value);
            }
        }
        // the `c` suffix is the next token, so whitespace and comments may come first; skipping
        // them here is what the main loop would do next anyway
        skipSpaceAndComments();
        // 'c' is a suffix only when it stands alone, so "x" cat stays a string followed by the
        // identifier cat.
        if (!stop_ && p_ < end_ && *p_ == 'c' && (p_ + 1 >= end_ || !isIdentChar(p_[1]))) {
            ++p_;
            if (value.size() != 1) {
                // reported by the parser where it meets it, so a later error of the lexer's own
                // comes first
                out_.tokens.push_back({Tok::String, startLine, std::move(value)});
                out_.tokens.push_back({Tok::Error, startLine, "expected 1 character in character literal"});
                return;
            }
            // line_ here may be past startLine if comments came before the suffix; a byte 0xFF
            // gives -1.
            Token t {Tok::Int, line_, {}};
            t.i = static_cast<signed char>(value[0]); // the byte is signed, as scripts expect
            out_.tokens.push_back(std::move(t));
            return;
        }
        out_.tokens.push_back({Tok::String, startLine, std::move(value)});
    }

    void escape(std::string& value)
    {
        char c = *p_;
        switch (c) {
        case 'a':
            value.push_back('\a');
            ++p_;
            return;
        case 'b':
            value.push_back('\b');
            ++p_;
            return;
        case 'f':
            value.push_back('\f');
            ++p_;
            return;
        case 'n':
            value.push_back('\n');
            ++p_;
            return;
        case 'r':
            value.push_back('\r');
            ++p_;
            return;
        case 't':
            value.push_back('\t');
            ++p_;
            return;
        case 'v':
            value.push_back('\v');
            ++p_;
            return;
        case 'x':
            // \x needs exactly two hex digits; otherwise the x itself is kept, so \xg gives xg.
            if (end_ - p_ >= 3 && hexDigitValue(p_[1]) >= 0 && hexDigitValue(p_[2]) >= 0) {
                value.push_back(char(hexDigitValue(p_[1]) * 16 + hexDigitValue(p_[2])));
                p_ += 3;
            } else {
                value.push_back('x');
                ++p_;
            }
            return;
        default: break;
        }
        // Reads up to three octal digits: \101 gives 65. Above 255, (v >> 4) & 0xff is pushed
        // first and then the low byte, so \777 (511) gives 0x1F then 0xFF.
        if (isOctal(c)) {
            int v = 0;
            for (int i = 0; i < 3 && p_ < end_ && isOctal(*p_); ++i)
                v = v * 8 + (*p_++ - '0');
            if (v > 255)
                value.push_back(char((v >> 4) & 0xff));
            value.push_back(char(v & 0xff));
            return;
        }
        // A backslash before a line break keeps the break in the value and counts the line.
        if (c == '\n' || c == '\r') {
            const char* s = p_;
            newline();
            value.append(s, p_);
            return;
        }
        // Any other escaped character stands for itself, which covers an escaped quote or
        // backslash.
        value.push_back(c);
        ++p_;
    }

    void unterminated(int startLine)
    {
        error("[line " + std::to_string(startLine) + "] end of string not found");
    }

    void lexOperator()
    {
        const char* s = p_;
        while (p_ < end_ && isOpChar(*p_))
            ++p_;
        size_t run = size_t(p_ - s);
        // Runs of more than three operator characters fail outright, even ones that could split
        // into valid operators, such as +=-=.
        if (run > 3) {
            char buf[96];
            // %.3s shows only the first three characters of the run.
            std::snprintf(buf, sizeof buf, "[line %d] invalid operator found: \"%.3s...\", size=%d", line_, s,
                int(run));
            error(buf);
            return;
        }
        // The matched operator may be shorter than the run; p_ is reset to s + n, so for x=-1 the
        // run =- gives = and lexing resumes at -.
        for (const char* op : OPERATORS) {
            size_t n = std::strlen(op);
            if (n <= run && std::memcmp(op, s, n) == 0) {
                p_ = s + n;
                out_.tokens.push_back({Tok::Op, line_, op});
                return;
            }
        }
        char buf[96];
        std::snprintf(buf, sizeof buf, "[line %d] invalid operator found: \"%.*s\", size=%d", line_, int(run),
            s, int(run));
        error(buf);
    }

    const char* p_;
    const char* end_;
    int32_t line_ = 1;
    // Set by failing errors and by an unclosed block comment; run checks it before each token.
    bool stop_ = false;
    LexResult out_;
};

} // namespace

// Each call builds a fresh Lexer, so no state carries over between calls.
LexResult tokenize(const char* src, size_t size) { return Lexer(src, size).run(); }

} // namespace Brivell::sgs
