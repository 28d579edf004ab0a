#include "sgs/ExprCheck.h"

#include <algorithm>

#include "sgs/BinaryOperators.h"
#include "sgs/NativeStack.h"
#include "sgs/Parser.h"

namespace Brivell::sgs {

namespace {

struct Failure {
    std::string text;
};
struct LeftToParser { }; // nesting too deep for this check: the parser reports it

struct Run;

struct Item {
    enum Kind : uint8_t { Token, Op, Prefix, Paren, Bracket, Brace, Function } kind = Token;
    size_t tok = 0; // first token
    bool afterItem = false; // a bracket right after an operand: argument list or index
    bool multiSet = false; // `[]{ ... }`
    bool checked = false; // its runs were split when it closed
    std::vector<Run> inner; // units: their runs
};

struct Run {
    std::vector<Item> items;
    size_t end = 0; // the terminator
};

constexpr int PREFIX_LEVEL = DROP_LEVEL + 1;
constexpr int CALL_LEVEL = PREFIX_LEVEL + 1;

// Binary level of an operator, 0 when it cannot stand between two operands.
int binaryLevel(std::string_view o)
{
    if (isAssignmentOperator(o))
        return 1;
    if (const BinaryOperator* b = findBinaryOperator(o))
        return b->level; // `a ? b` among them
    // `a @ b` reads `a` quietly and `a ++ b` steps it, dropping `b`; `a ~ b` splits the same way,
    // but nothing can come of it
    if (o == "@" || o == "++" || o == "--" || o == "~")
        return DROP_LEVEL;
    if (o == "!")
        return CALL_LEVEL + 1; // `o!f`: whether a call follows is the code generator's to say
    if (o == ".")
        return CALL_LEVEL + 2;
    return 0;
}

bool isPrefixOp(std::string_view o)
{
    return o == "+" || o == "-" || o == "!" || o == "~" || o == "++" || o == "--" || o == "@";
}

class Checker {
public:
    Checker(const std::vector<Token>& t, size_t pos, FunctionReader& functions)
        : t_(t)
        , p_(pos)
        , functions_(functions)
    {
    }

    void list(std::string_view ends, bool isList, bool declarations)
    {
        std::string terms(ends);
        if (isList && terms.find(',') == std::string::npos)
            terms += ',';
        for (;;) {
            const Run r = collect(terms, 0);
            if (r.items.empty())
                fail(r.end, "Empty expression found");
            splitRun(r);
            if (!(isList && punct() == ',' && ends.find(',') == std::string_view::npos))
                break;
            ++p_;
            if (declarations && (atIdent("var") || atIdent("global")))
                break;
        }
    }

    // After list(): where the check stopped.
    size_t position() const { return p_; }

private:
    char punct() const { return t_[p_].kind == Tok::Punct ? t_[p_].text[0] : 0; }
    bool atOp(const char* o) const { return t_[p_].kind == Tok::Op && t_[p_].text == o; }
    bool atIdent(const char* w) const { return t_[p_].kind == Tok::Ident && t_[p_].text == w; }

    [[noreturn]] void fail(size_t at, const std::string& text)
    {
        // the end of the source has no line
        throw Failure {"[line " + std::to_string(t_[at].kind == Tok::End ? -1 : t_[at].line) + "] " + text};
    }
    [[noreturn]] static void endOfCode() { throw Failure {"Unexpected end of code"}; }

    static bool isOperand(const Item& i) { return i.kind != Item::Op && i.kind != Item::Prefix; }

    // ---- collecting ----
    Run collect(std::string_view ends, int depth)
    {
        if (depth > MAX_NESTING || nativeStackShort())
            throw LeftToParser {};
        Run r;
        if (atIdent("var") || atIdent("global"))
            nameList(ends, depth);
        for (;;) {
            const Token& k = t_[p_];
            if (k.kind == Tok::End)
                endOfCode();
            if (k.kind == Tok::Error)
                fail(p_, k.text);
            const bool afterItem = !r.items.empty() && isOperand(r.items.back());
            if (k.kind == Tok::Punct) {
                const char c = k.text[0];
                if (ends.find(c) != std::string_view::npos) {
                    r.end = p_;
                    return r;
                }
                if (c == '(' || c == '[' || c == '{') {
                    r.items.push_back(unit(c, afterItem, depth));
                    continue;
                }
                fail(p_, std::string("Unexpected token '") + c + "' found!");
            }
            if (k.kind == Tok::Ident && k.text == "function") {
                r.items.push_back(function(depth));
                continue;
            }
            Item it;
            it.tok = p_;
            if (k.kind == Tok::Op)
                it.kind = Item::Op;
            else if (k.kind == Tok::Ident && (k.text == "new" || k.text == "thread" || k.text == "subthread"))
                it.kind = Item::Prefix;
            ++p_;
            if (k.kind == Tok::Ident && k.text == "map" && punct() == '{') {
                Item m = unit('{', false, depth);
                m.tok = it.tok;
                r.items.push_back(std::move(m));
                continue;
            }
            r.items.push_back(std::move(it));
        }
    }

    // At '(', '[' or '{'.
    Item unit(char open, bool afterItem, int depth)
    {
        if (open == '{')
            return dict(depth);
        Item u;
        u.kind = open == '(' ? Item::Paren : Item::Bracket;
        u.tok = p_;
        u.afterItem = afterItem;
        const char close = open == '(' ? ')' : ']';
        const std::string terms {',', close};
        ++p_;
        if (punct() == close) {
            // `f()` and `[]` are fine; `()` alone holds no expression, which matters only where it
            // is evaluated (not as the dropped operand of `a @ ()`, nor as a statement)
            u.tok = p_;
            ++p_;
            if (open == '[' && afterItem && punct() == '{') {
                u.multiSet = true;
                u.inner = dict(depth).inner;
            }
            return u;
        }
        for (;;) {
            u.inner.push_back(collect(terms, depth + 1));
            if (u.inner.back().items.empty())
                fail(u.inner.back().end, "Empty expression found");
            // each expression is split as soon as it is collected
            splitRun(u.inner.back());
            if (punct() == close)
                break;
            ++p_; // ','
            if (punct() == close && !afterItem)
                break; // a trailing comma, allowed in literals only
        }
        ++p_;
        u.checked = true;
        return u;
    }

    // At `var` or `global` where an expression starts: a name list up to the run's terminator,
    // with the messages of name lists. Even a sound one gives nothing to evaluate.
    void nameList(std::string_view ends, int depth)
    {
        const size_t start = p_;
        const size_t c = ends.find_first_not_of(',');
        const char close = c == std::string_view::npos ? ',' : ends[c];
        const std::string initializerEnds {',', close};
        ++p_;
        if (punct() == close)
            fail(start, "Invalid expression"); // an empty list: nothing either
        for (int argNo = 1;; ++argNo) {
            if (t_[p_].kind != Tok::Ident)
                fail(p_, "Unexpected token while parsing argument " + std::to_string(argNo));
            if (isKeyword(t_[p_].text))
                fail(p_, "Argument name cannot be a reserved keyword");
            ++p_;
            if (atOp("=")) {
                ++p_;
                if (punct() == ',' || punct() == close)
                    fail(p_, "Expected initializing expression");
                const Run r = collect(initializerEnds, depth + 1);
                splitRun(r);
            }
            if (punct() == ',') {
                ++p_;
                continue;
            }
            if (punct() == close)
                fail(start, "Invalid expression");
            fail(p_, std::string("Expected ',' or '") + close + "'");
        }
    }

    // At '{': dict, map and multi-set bodies.
    Item dict(int depth)
    {
        Item u;
        u.kind = Item::Brace;
        u.tok = p_;
        ++p_;
        for (;;) {
            if (punct() == '}')
                break;
            // only a name may stand alone (`{v}`); other keys need their '='
            bool needsValue = t_[p_].kind != Tok::Ident;
            if (t_[p_].kind == Tok::Ident || t_[p_].kind == Tok::String) {
                ++p_;
            } else if (punct() == '[') {
                ++p_;
                u.inner.push_back(collect("]", depth + 1));
                if (u.inner.back().items.empty())
                    fail(u.inner.back().end, "Empty expression found");
                ++p_;
            } else {
                fail(p_, "expected key identifier, string or '[' in dictionary expression");
            }
            if (atOp("=")) {
                ++p_;
                u.inner.push_back(collect(",}", depth + 1));
                if (u.inner.back().items.empty())
                    fail(u.inner.back().end, "Empty expression found");
            } else if (needsValue) {
                fail(p_, "Expected '=' in dictionary expression / missing closing bracket before '{'");
            } else if (punct() != ',' && punct() != '}') {
                fail(p_, "Expected '=', ',' or '}' after dictionary key");
            }
            if (punct() == ',')
                ++p_;
        }
        ++p_;
        return u;
    }

    // At `function`: one unit, read whole where it stands.
    Item function(int depth)
    {
        Item u;
        u.kind = Item::Function;
        u.tok = p_;
        p_ = functions_.readFunction(p_, depth);
        return u;
    }

    // ---- splitting ----
    const std::string& opText(const Item& i) const { return t_[i.tok].text; }

    // The level an operator splits at here: its binary level between two operands, else the prefix
    // level (where only prefix and postfix uses are sound).
    int level(const std::vector<Item>& s, size_t from, size_t to, size_t i) const
    {
        if (isAssignmentOperator(opText(s[i])))
            return 1; // wherever it stands: where it is no binary operator, it is the one refused
        return binaryAt(s, from, to, i) ? binaryLevel(opText(s[i])) : PREFIX_LEVEL;
    }

    bool binaryAt(const std::vector<Item>& s, size_t from, size_t to, size_t i) const
    {
        return i != from && i + 1 != to && endsOperand(s[i - 1]) && binaryLevel(opText(s[i])) != 0;
    }

    bool isStep(const Item& i) const
    {
        return i.kind == Item::Op && (opText(i) == "++" || opText(i) == "--");
    }

    // What may stand before a binary operator: an operand, a postfix step, or `new`, `thread` or
    // `subthread` (their own messages come when the part is split: `a new - 1` lacks an operator)
    bool endsOperand(const Item& i) const
    {
        return isOperand(i) || i.kind == Item::Prefix
            || (i.kind == Item::Op && (opText(i) == "++" || opText(i) == "--"));
    }

    void splitRun(const Run& r)
    {
        const size_t outer = runEnd_;
        runEnd_ = r.end;
        split(r.items, 0, r.items.size());
        runEnd_ = outer;
    }

    void split(const std::vector<Item>& s, size_t from, size_t to)
    {
        // loops over the part that may be long (left-associative chains, prefixes, callees) and
        // recurses only into parts bounded by the operator levels or by bracket nesting
        while (from < to) {
            if (to - from == 1) {
                leaf(s[from]);
                return;
            }
            const Item& last = s[to - 1];
            const bool closingCall
                = (last.kind == Item::Paren || last.kind == Item::Bracket) && last.afterItem;
            int loosest = 99;
            size_t at = to;
            for (size_t i = from; i < to; ++i) {
                if (s[i].kind != Item::Op)
                    continue;
                const int lv = level(s, from, to, i);
                // assignments and prefixes split at the leftmost, the rest at the rightmost
                if (lv < loosest || (lv == loosest && lv != 1 && lv != PREFIX_LEVEL)) {
                    loosest = lv;
                    at = i;
                }
            }
            // `new` and `thread` take an assignment after them too: `new f() = 1` is no plain call
            if (s[from].kind == Item::Prefix && (loosest != 1 || at - from > 1)) {
                prefixKeyword(s, from, to, loosest, closingCall);
                return;
            }
            if (closingCall && loosest > CALL_LEVEL) {
                // every argument list and index closing the part: the operators left bind tighter
                do {
                    const Item& u = s[to - 1];
                    if (u.kind == Item::Bracket && !u.multiSet && u.inner.size() != 1)
                        fail(u.tok, "Invalid number of arguments in an array accessor");
                    for (const Run& r : u.inner)
                        if (!u.checked)
                            splitRun(r);
                    --to;
                } while (to - from > 1 && (s[to - 1].kind == Item::Paren || s[to - 1].kind == Item::Bracket)
                    && s[to - 1].afterItem);
                continue;
            }
            if (at == to)
                fail(s[from + 1].tok, "Missing operators or separators");
            if (binaryAt(s, from, to, at)) {
                if (loosest == 1) { // right-associative: the right side is the long part
                    if (at - from == 1 && s[from].kind == Item::Prefix)
                        fail(s[at].tok, "Invalid expression"); // `thread = f();`
                    split(s, from, at);
                    from = at + 1;
                    continue;
                }
                // left-associative: every operator of this level cuts the part at once (the
                // rightmost first, then what is left of it); the pieces are read left to right, the
                // last one by this loop
                const auto cuts = [&](size_t i) {
                    return s[i].kind == Item::Op && level(s, from, to, i) == loosest
                        && binaryAt(s, from, to, i);
                };
                // the cuts of this level, on a stack the parts split below push above
                const size_t first = cuts_.size();
                for (size_t i = from; i < to; ++i) {
                    if (!cuts(i))
                        continue;
                    // a step right before a cut ends the piece before it, as its postfix step
                    // (`a -- @ b` is `(a--) @ b`): of such a run every other one cuts, from the last
                    size_t last = i;
                    while (isStep(s[last]) && last + 1 < to && cuts(last + 1))
                        ++last;
                    for (size_t j = i; j <= last; ++j)
                        if ((last - j) % 2 == 0)
                            cuts_.push_back(j);
                    i = last;
                }
                const size_t end = cuts_.size();
                // `a ! (...)`, `a ! [...]` (with calls, indexes or steps after it): a call or index
                // of nothing, refused once that piece is read, before any other piece of the level
                for (size_t c = first; c < end; ++c) {
                    const size_t at = cuts_[c], pieceEnd = c + 1 < end ? cuts_[c + 1] : to;
                    if (opText(s[at]) == "!" && calledNothing(s, at + 1, pieceEnd)) {
                        split(s, at + 1, pieceEnd);
                        fail(s[at].tok, "Invalid expression");
                    }
                }
                for (size_t c = first; c < end; ++c) {
                    const size_t at = cuts_[c];
                    split(s, from, at);
                    from = at + 1;
                }
                cuts_.resize(first);
                continue;
            }
            const std::string& o = opText(s[at]);
            if (at == from && isPrefixOp(o)) {
                // a run of prefixes: each would be the loosest in turn
                while (to - from > 1 && s[from].kind == Item::Op && isPrefixOp(opText(s[from])))
                    ++from;
            } else if (at + 1 == to && (o == "++" || o == "--")) {
                --to;
            } else {
                fail(s[at].tok, "Invalid expression");
            }
        }
    }

    // A bracketed operand followed by nothing but argument lists, indexes and steps.
    bool calledNothing(const std::vector<Item>& s, size_t from, size_t to) const
    {
        if (s[from].kind != Item::Paren && s[from].kind != Item::Bracket)
            return false;
        for (size_t i = from + 1; i < to; ++i)
            if (!((s[i].kind == Item::Paren || s[i].kind == Item::Bracket) && s[i].afterItem)
                && !isStep(s[i]))
                return false;
        return true;
    }

    // `new`, `thread` and `subthread` take the whole rest of the operand, which must be a call at
    // its outermost level (`new`: of a plain name).
    void prefixKeyword(const std::vector<Item>& s, size_t from, size_t to, int loosest, bool closingCall)
    {
        // each one nests the check of the next: a run too long is the parser's to refuse
        struct Nested {
            explicit Nested(int& d)
                : d(d)
            {
                if (++d > MAX_CHAIN)
                    throw LeftToParser {};
            }
            ~Nested() { --d; }
            int& d;
        } nested(prefixDepth_);
        const std::string& w = t_[s[from].tok].text;
        if (w != "new" && s[from + 1].kind == Item::Prefix && t_[s[from + 1].tok].text == "new")
            return prefixKeyword(s, from + 1, to, loosest, closingCall); // `thread new F()` is `new F()`
        const Item& last = s[to - 1];
        const bool call = to - from > 2 && closingCall && last.kind == Item::Paren && loosest > CALL_LEVEL;
        // the rest's own shape is read first (`new C global D(1)`: missing operators; `new +`), of
        // a call its callee (`new thread F(1)` calls `thread F`, no call)
        if (to - from > 1)
            split(s, from + 1, call ? to - 1 : to);
        // reported where the run ends, as the whole run is read before it is split
        if (w == "new") {
            // no method call (`new a.b()`, `new a!b()`); any other callee will do (`new F()()`)
            const bool method = call && s[to - 3].kind == Item::Op
                && (opText(s[to - 3]) == "." || opText(s[to - 3]) == "!");
            if (!call || method)
                fail(runEnd_, "expected plain function call after 'new'");
        } else if (!call) {
            fail(runEnd_, "expected function call after '" + w + "'");
        }
    }

    void leaf(const Item& i)
    {
        switch (i.kind) {
        case Item::Op: fail(i.tok, "Invalid expression");
        case Item::Prefix:
            fail(i.tok,
                t_[i.tok].text == "new" ? "expected plain function call after 'new'"
                                        : "expected function call after '" + t_[i.tok].text + "'");
        case Item::Paren:
        case Item::Bracket:
        case Item::Brace:
            for (const Run& r : i.inner)
                if (!i.checked)
                    splitRun(r);
            return;
        default: return;
        }
    }

    const std::vector<Token>& t_;
    size_t p_;
    size_t runEnd_ = 0; // the terminator of the run being split
    int prefixDepth_ = 0; // `new`, `thread` and `subthread` being checked, one inside the other
    std::vector<size_t> cuts_; // where the left-associative levels being split are cut
    FunctionReader& functions_;
};

} // namespace

ShapeCheck checkExpressions(const std::vector<Token>& tokens, size_t pos, std::string_view ends, bool list,
    bool declarations, FunctionReader& functions)
{
    ShapeCheck result;
    try {
        Checker checker(tokens, pos, functions);
        checker.list(ends, list, declarations);
        result.end = checker.position();
    } catch (const Failure& f) {
        result.message = f.text;
    } catch (const LeftToParser&) {
    }
    return result;
}

} // namespace Brivell::sgs
