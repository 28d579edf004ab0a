#include "sgs/Parser.h"

#include "sgs/BinaryOperators.h"
#include "sgs/ExprCheck.h"
#include "sgs/NativeStack.h"
#include "sgs/Opcodes.h"
#include "sgs/StockChunk.h"
#include "sgs/sgscript.h"

#include <cstring>
#include <unordered_map>

namespace Brivell::sgs {

namespace {

struct ParseError { };

const char* const KEYWORDS[] = {"var", "global", "thread", "subthread", "sync", "race", "null", "true",
    "false", "if", "else", "do", "while", "for", "foreach", "break", "continue", "function", "use", "return",
    "this", "new", "defer", "decltree"};

} // namespace

bool isKeyword(const std::string& s)
{
    for (const char* k : KEYWORDS)
        if (s == k)
            return true;
    return false;
}

namespace {

class Parser final : FunctionReader {
public:
    Parser(const std::vector<Token>& t, NodeArena& arena, std::vector<CompileMessage>& msgs)
        : t_(t)
        , arena_(arena)
        , msgs_(msgs)
    {
    }

    // program := { statement } end
    ParseResult run()
    {
        ParseResult r;
        Node* fn = arena_.make(NK::Function, 1);
        fn->str = "<main>";
        Node* body = arena_.make(NK::Block, 1);
        // the first syntax error ends the compilation: later messages would mostly be its echoes
        try {
            while (!at(Tok::End))
                body->kids.push_back(statement());
        } catch (const ParseError&) {
            r.failed = true;
        }
        fn->a = body;
        r.root = fn;
        return r;
    }

private:
    // ---- token helpers ----
    const Token& cur() const { return t_[pos_]; }
    const Token& peek(size_t n = 1) const { return t_[pos_ + n < t_.size() ? pos_ + n : t_.size() - 1]; }
    bool at(Tok k) const { return cur().kind == k; }
    bool atOp(const char* op) const { return cur().kind == Tok::Op && cur().text == op; }
    bool atPunct(char c) const { return cur().kind == Tok::Punct && cur().text[0] == c; }
    bool atIdent(const char* name) const { return cur().kind == Tok::Ident && cur().text == name; }
    bool peekPunct(size_t n, char c) const { return peek(n).kind == Tok::Punct && peek(n).text[0] == c; }
    void next()
    {
        if (!at(Tok::End))
            ++pos_;
    }
    int line() const { return cur().line; }

    [[noreturn]] void fail(const std::string& text)
    {
        msgs_.push_back({SGS_ERROR, text});
        throw ParseError {};
    }
    [[noreturn]] void failLine(const std::string& text)
    {
        if (at(Tok::End))
            fail("Unexpected end of code");
        fail("[line " + std::to_string(line()) + "] " + text);
    }
    // A statement or function header missing a token. Scripts get the header's own message also
    // when the code ends there, at the line the stock reader gives the end: -1.
    [[noreturn]] void failHeader(const std::string& text)
    {
        fail("[line " + std::to_string(at(Tok::End) ? -1 : line()) + "] " + text);
    }

    // The shape check of the expression run (or comma-separated list) starting `at` tokens from
    // here, then `parse` of what it passed. A problem of the shape ends the compilation. What a
    // sound shape means (an operator joining two operands meaninglessly, a keyword read, a constant
    // written, ...) scripts expect only after every syntax error, from code generation: `parse`
    // leaves nodes that report it when code is generated for them. Should `parse` still fail, the
    // run is skipped and the node returned stands for it, reporting the problem when code is
    // generated for it; else null.
    template <typename Parse>
    Node* checked(std::string_view ends, bool list, bool declarations, size_t at, Parse parse)
    {
        const ShapeCheck check = checkExpressions(t_, pos_ + at, ends, list, declarations, *this);
        if (!check.message.empty())
            fail(check.message);
        if (!check.end) { // deeper than the check goes: the parser's messages as they come
            parse();
            return nullptr;
        }
        std::string late;
        try {
            parse();
            return nullptr;
        } catch (const TooDeep&) {
            throw;
        } catch (const ParseError&) {
            late = std::move(msgs_.back().text);
            msgs_.pop_back();
        }
        pos_ = check.end;
        Node* n = make(NK::Invalid, line());
        n->str = std::move(late);
        return n;
    }

    // An expression list that ends at one of `ends`.
    void checkedList(std::vector<Node*>& out, std::string_view ends)
    {
        if (Node* skipped = checked(ends, true, false, 0, [&] { exprList(out); }))
            out = {skipped};
    }

    // The expression list of an expression statement (or of a `for` header's first part), up to its
    // ';'. A lone `sync` or `race` is not evaluated, like a lone name; a `var` or `global` after a
    // ',' declares the names that follow, to the end of the statement.
    Node* statementList(int ln)
    {
        Node* n = make(NK::ExprStmt, ln);
        Node* skipped = checked(";", true, true, 0, [&] {
            for (;;) {
                if ((atIdent("sync") || atIdent("race")) && (peekPunct(1, ',') || peekPunct(1, ';')))
                    next();
                else
                    n->kids.push_back(expression());
                if (!atPunct(','))
                    return;
                next();
                if (atIdent("var") || atIdent("global"))
                    return;
            }
        });
        if (skipped)
            n->kids = {skipped};
        if (!atIdent("var") && !atIdent("global"))
            return n;
        Node* both = make(NK::Block, ln);
        both->kids = {n, declaration(atIdent("var"), false)};
        return both;
    }

    Node* checkedExpression(std::string_view ends)
    {
        Node* e = nullptr;
        Node* skipped = checked(ends, false, false, 0, [&] { e = expression(); });
        return skipped ? skipped : e;
    }

    void expectPunct(char c, const char* text)
    {
        if (!atPunct(c))
            failLine(text);
        next();
    }

    void endStatement()
    {
        if (atPunct(';')) {
            next();
            return;
        }
        if (at(Tok::End))
            fail("Unexpected end of code");
        failLine("Missing operators or separators");
    }

    // Too deep a nesting ends the compilation wherever it is met.
    struct TooDeep : ParseError { };
    [[noreturn]] void tooDeep()
    {
        msgs_.push_back({SGS_ERROR,
            at(Tok::End) ? std::string("Unexpected end of code")
                         : "[line " + std::to_string(line()) + "] Max. nesting depth exceeded"});
        throw TooDeep {};
    }

    // One level of nesting: a statement in another, a bracket, a function, a prefix, the value of
    // an assignment.
    struct DepthGuard {
        DepthGuard(Parser& p, int add = 1)
            : p(p)
            , add(add)
        {
            if (p.depth_ + add > MAX_NESTING || nativeStackShort())
                p.tooDeep();
            p.depth_ += add;
        }
        ~DepthGuard() { p.depth_ -= add; }
        Parser& p;
        int add;
    };

    // A function inside the ones being read: no deeper than a compiled chunk may nest them.
    struct FunctionLevel {
        explicit FunctionLevel(Parser& p)
            : p(p)
        {
            if (p.functionDepth_ == MAX_FUNCTION_NESTING)
                p.tooDeep();
            ++p.functionDepth_;
        }
        ~FunctionLevel() { --p.functionDepth_; }
        Parser& p;
    };

    Node* make(NK k, int ln) { return arena_.make(k, ln); }

    // ---- statements ----
    // statement := ';' | block | if | while | do | for | foreach | break | continue | return
    //   | defer | function | var | global | class | print/println/yield/include list ';' | decltree
    //   | expression-list ';'
    Node* statement()
    {
        DepthGuard g(*this);
        int ln = line();
        if (atPunct(';')) {
            next();
            return make(NK::Empty, ln);
        }
        if (atPunct('{'))
            return block();
        if (at(Tok::Ident)) {
            const std::string& w = cur().text;
            if (w == "if")
                return ifStatement();
            if (w == "while")
                return whileStatement();
            if (w == "do")
                return doStatement();
            if (w == "for")
                return forStatement();
            if (w == "foreach")
                return foreachStatement();
            if (w == "break" || w == "continue")
                return jumpStatement(w == "break");
            if (w == "return") {
                next();
                Node* n = make(NK::Return, ln);
                if (!atPunct(';'))
                    checkedList(n->kids, ";");
                endStatement();
                return n;
            }
            if (w == "defer") {
                next();
                Node* n = make(NK::Defer, ln);
                n->a = statement();
                return n;
            }
            if (w == "function")
                return functionStatement();
            if (w == "var" || w == "global")
                return declaration(w == "var");
            if (w == "else")
                failLine("Found 'else' without matching 'if'");
            if (w == "class" && !peekPunct(1, '('))
                return classStatement();
            if ((w == "print" || w == "println" || w == "yield" || w == "include") && !peekPunct(1, '(')) {
                Node* n = make(w == "include" ? NK::Include : NK::Command, ln);
                n->str = w;
                next();
                if (!atPunct(';'))
                    checkedList(n->kids, ";");
                endStatement();
                return n;
            }
            if (w == "decltree")
                return decltreeStatement();
        }
        Node* n = statementList(ln);
        endStatement();
        return n;
    }

    // block := '{' { statement } '}'
    Node* block()
    {
        Node* n = make(NK::Block, line());
        next();
        while (!atPunct('}')) {
            if (at(Tok::End))
                fail("Unexpected end of code");
            n->kids.push_back(statement());
        }
        next();
        return n;
    }

    // condition := '(' expression ')'
    Node* parenCondition(const char* what)
    {
        if (!atPunct('('))
            failHeader(std::string("Expected '(' after '") + what + "'");
        next();
        Node* e = checkedExpression(")");
        expectPunct(')', "Expected ')'");
        return e;
    }

    // if := 'if' condition statement [ 'else' statement ]
    Node* ifStatement()
    {
        Node* n = make(NK::If, line());
        next();
        n->a = parenCondition("if");
        n->b = statement();
        if (atIdent("else")) {
            next();
            n->c = statement();
        }
        return n;
    }

    // while := 'while' condition statement
    Node* whileStatement()
    {
        Node* n = make(NK::While, line());
        next();
        n->a = parenCondition("while");
        n->b = statement();
        return n;
    }

    // do := 'do' statement 'while' condition ';'
    Node* doStatement()
    {
        Node* n = make(NK::DoWhile, line());
        next();
        n->b = statement();
        if (!atIdent("while"))
            failHeader("Expected 'while' after statement in do/while");
        next();
        n->a = parenCondition("while");
        if (atPunct(';'))
            next();
        return n;
    }

    // for := 'for' '(' [var | list] ';' [expression] ';' [list] ')' statement
    //   | 'for' name ':' ['.'] '(' expression{1,3} ')' statement
    Node* forStatement()
    {
        int ln = line();
        next();
        // a reserved word names no counter; the word after the name must be ':'
        if (at(Tok::Ident) && !isKeyword(cur().text)) {
            if (!peekPunct(1, ':')) {
                next();
                failHeader("Expected ':' after identifier in 'numeric for'");
            }
            Node* n = make(NK::NumFor, ln);
            n->str = cur().text;
            next();
            next();
            if (atOp(".")) {
                n->flag = true;
                next();
            }
            if (!atPunct('('))
                failHeader("Expected '(' after ':'/':.' in 'numeric for'");
            next();
            if (!atPunct(')'))
                checkedList(n->kids, ")");
            if (n->kids.empty() || n->kids.size() > 3)
                failLine("Expected 1-3 values in 'numeric for'");
            expectPunct(')', "Expected ')'");
            n->a = statement();
            return n;
        }
        if (!atPunct('('))
            failHeader("Expected '(' or identifier after 'for'");
        next();
        Node* n = make(NK::For, ln);
        if (atIdent("var")) {
            n->a = declaration(true, false);
        } else if (atPunct(';')) {
            n->a = make(NK::ExprStmt, line());
        } else {
            n->a = statementList(line());
        }
        expectPunct(';', "Expected ';'");
        if (!atPunct(';')) {
            // a list: all are evaluated, the last decides
            Node* cond = make(NK::ExprList, line());
            checkedList(cond->kids, ";");
            n->b = cond->kids.size() == 1 ? cond->kids[0] : cond;
        }
        expectPunct(';', "Expected ';'");
        n->c = make(NK::ExprStmt, line());
        if (!atPunct(')'))
            checkedList(n->c->kids, ")");
        expectPunct(')', "Expected ')'");
        n->d = statement();
        return n;
    }

    // foreach := 'foreach' '(' ( value | key ',' [value] ) ':' expression ')' statement
    Node* foreachStatement()
    {
        Node* n = make(NK::Foreach, line());
        next();
        if (!atPunct('('))
            failHeader("Expected '(' after 'foreach'");
        next();
        if (!at(Tok::Ident))
            failHeader("Expected identifier after '(' in 'foreach'");
        std::string first = cur().text;
        next();
        if (atPunct(':')) {
            n->names = {"", first};
        } else if (atPunct(',')) {
            next();
            if (atPunct(':')) {
                n->names = {first, ""};
            } else if (at(Tok::Ident)) {
                n->names = {first, cur().text};
                next();
                if (!atPunct(':'))
                    failHeader("Expected ':' after identifier #2 or ',' in 'foreach'");
            } else {
                failHeader("Expected identifier or ':' after ',' in 'foreach'");
            }
        } else {
            failHeader("Expected ':' or ',' after identifier in 'foreach'");
        }
        next();
        n->a = checkedExpression(")");
        expectPunct(')', "Expected ')'");
        n->b = statement();
        return n;
    }

    // break/continue := ( 'break' | 'continue' ) [ int ] ';'
    Node* jumpStatement(bool isBreak)
    {
        Node* n = make(isBreak ? NK::Break : NK::Continue, line());
        next();
        n->i = 1;
        if (at(Tok::Int)) {
            if (cur().i < 1 || cur().i > 255)
                failLine(std::string("Invalid ") + (isBreak ? "break" : "continue")
                    + " level (can be between 1 and 255)");
            n->i = cur().i;
            next();
        }
        if (!atPunct(';'))
            fail("Unexpected end of code"); // what scripts get for `break x;`
        next();
        return n;
    }

    // declaration := ( 'var' | 'global' ) name [ '=' expression ] { ',' name [ '=' expression ] } ';'
    Node* declaration(bool isVar, bool needEnd = true)
    {
        Node* n = make(isVar ? NK::Var : NK::Global, line());
        next();
        nameList(';', true, [&](const std::string& name, int ln, Node* init) {
            Node* item = make(NK::Name, ln);
            item->str = name;
            item->a = init;
            n->kids.push_back(item);
        });
        if (needEnd)
            endStatement();
        return n;
    }

    // `var`/`global` lists, parameter lists and `use` lists, up to `close` (not consumed); names may
    // have `= expr` where `initializers` allows it.
    template <typename OnName> void nameList(char close, bool initializers, OnName onName)
    {
        if (atPunct(close))
            return;
        for (int argNo = 1;; ++argNo) {
            if (!at(Tok::Ident))
                failLine("Unexpected token while parsing argument " + std::to_string(argNo));
            if (isKeyword(cur().text))
                failLine("Argument name cannot be a reserved keyword");
            const std::string name = cur().text;
            const int ln = line();
            next();
            Node* init = nullptr;
            if (initializers && atOp("=")) {
                next();
                if (atPunct(',') || atPunct(close))
                    failLine("Expected initializing expression");
                init = checkedExpression(std::string {',', close});
            }
            onName(name, ln, init);
            if (atPunct(',')) {
                next();
                continue;
            }
            if (atPunct(close))
                return;
            failLine(std::string("Expected ',' or '") + close + "'");
        }
    }

    // function-statement := 'function' name { '.' name } function-rest
    Node* functionStatement()
    {
        Node* n = make(NK::FuncStmt, line());
        next();
        if (!at(Tok::Ident) || isKeyword(cur().text))
            failHeader("Expected identifier after 'function'");
        n->names.push_back(cur().text);
        next();
        while (atOp(".")) {
            next();
            if (!at(Tok::Ident))
                failHeader("Expected identifier after 'function', identifier and '.'");
            n->names.push_back(cur().text);
            next();
        }
        if (!atPunct('('))
            failHeader("Expected '(' after 'function' and its name");
        std::string full;
        for (const std::string& s : n->names)
            full += (full.empty() ? "" : ".") + s;
        n->a = functionRest(n->line, full);
        return n;
    }

    // function-rest := '(' [ param [ '=' expression ] { ',' ... } ] ')' [ 'use' '(' names ')' ]
    //   ( block | '=' expression-list ';' ) -- after `function [name]`, at '('
    Node* functionRest(int ln, const std::string& name)
    {
        DepthGuard g(*this);
        FunctionLevel level(*this);
        Node* fn = make(NK::Function, ln);
        fn->str = name;
        next();
        // parameter defaults parse but are ignored
        nameList(')', true, [&](const std::string& name, int ln, Node*) {
            for (const std::string& p : fn->names)
                if (p == name)
                    fail("[line " + std::to_string(ln) + "] Cannot redeclare arguments with the same name");
            fn->names.push_back(name);
            if (fn->names.size() > 255)
                fail("[line " + std::to_string(ln) + "] Argument count exceeded (max. 255 arguments)");
        });
        next();
        if (atIdent("use")) {
            next();
            if (!atPunct('('))
                failHeader("Expected '(' after 'use' in 'function'");
            next();
            nameList(')', false, [&](const std::string& name, int ln, Node*) {
                for (const std::string& u : fn->uses)
                    if (u == name)
                        fail("[line " + std::to_string(ln)
                            + "] Cannot redeclare used variables with the same name");
                fn->uses.push_back(name);
            });
            next();
        }
        if (atPunct('{')) {
            fn->a = block();
        } else if (atOp("=")) {
            // the body runs up to and including its own ';', also inside an expression
            next();
            Node* ret = make(NK::Return, line());
            checkedList(ret->kids, ";");
            endStatement();
            Node* body = make(NK::Block, ret->line);
            body->kids.push_back(ret);
            fn->a = body;
            fn->flag = true;
        } else {
            failHeader("Expected '{', '=' or 'use'");
        }
        return fn;
    }

    // type-header := ( 'class' | 'decltree' ) name [ ':' base ] '{'
    void typeHeader(Node* n, const std::string& keyword)
    {
        next();
        if (!at(Tok::Ident) || isKeyword(cur().text))
            failHeader("Expected identifier after '" + keyword + "'");
        n->str = cur().text;
        next();
        if (atPunct(':')) {
            next();
            if (!at(Tok::Ident) || isKeyword(cur().text))
                failHeader("Expected identifier after ':' in " + keyword);
            n->names.push_back(cur().text);
            next();
        }
        if (!atPunct('{'))
            failHeader("Expected '{' after (inherited) " + keyword + " name");
        next();
    }

    // class := 'class' name [ ':' base ] '{' { 'function' name function-rest | global } '}'
    Node* classStatement()
    {
        Node* n = make(NK::Class, line());
        typeHeader(n, "class");
        while (!atPunct('}')) {
            if (atIdent("function") && peek().kind == Tok::Ident && !isKeyword(peek().text)) {
                Node* m = make(NK::FuncStmt, line());
                next();
                m->names = {cur().text};
                next();
                if (!atPunct('('))
                    failHeader("Expected '(' after 'function' and its name");
                m->a = functionRest(m->line, n->str + "." + m->names[0]);
                n->kids.push_back(m);
            } else if (atIdent("global")) {
                n->kids.push_back(declaration(false));
            } else if (atIdent("function") && peekPunct(1, '(')) {
                // a method without a name defines nothing
                next();
                functionRest(line(), "<anonymous function>");
            } else if (atIdent("function")) {
                next();
                failHeader("Expected '(' after 'function'");
            } else {
                failHeader("Unexpected token in class");
            }
        }
        next();
        return n;
    }

    // `decltree Name : Base { key = expr; child(args) { ... } }` is a class whose generated
    // `__construct` first runs the base constructor (without arguments), then builds the tree through
    // the methods __add_child(parent, key, args...), __set_attrib(parent, key, value) and, when
    // present, __close_node(parent, node); entries at the top level have null as parent. The
    // constructor's argument is not used, as in the stock compiler.
    // A malformed header or entry is reported and the decltree dropped; parsing goes on from the
    // token that broke it, as scripts written for the stock compiler expect, so the compilation
    // fails only when what follows does.
    Node* decltreeStatement()
    {
        int ln = line();
        try {
            return decltree(ln);
        } catch (const BrokenTree&) {
            return make(NK::Empty, ln);
        }
    }

    struct BrokenTree { };
    [[noreturn]] void breakTree(const char* text)
    {
        msgs_.push_back({SGS_ERROR, "[line " + std::to_string(at(Tok::End) ? -1 : line()) + "] " + text});
        throw BrokenTree {};
    }
    bool atTreeName() const { return at(Tok::Ident) && !isKeyword(cur().text); }

    Node* decltree(int ln)
    {
        const char* const header = "Expected 'decltree <treename> : <classname> { ... }'";
        Node* cls = make(NK::Class, ln);
        next();
        if (!atTreeName())
            breakTree(header);
        cls->str = cur().text;
        next();
        if (!atPunct(':'))
            breakTree(header);
        next();
        if (!atTreeName())
            breakTree(header);
        const std::string base = cur().text;
        cls->names.push_back(base);
        next();
        if (!atPunct('{'))
            breakTree(header);
        next();
        Node* fn = make(NK::Function, ln);
        fn->str = cls->str + ".__construct";
        fn->names = {"#root"};
        fn->a = make(NK::Block, ln);
        Node* tree = make(NK::Tree, ln);
        tree->str = base;
        fn->a->kids.push_back(tree);
        treeEntries(tree->kids, ln);
        next();
        Node* ctor = make(NK::FuncStmt, ln);
        ctor->names = {"__construct"};
        ctor->a = fn;
        cls->kids.push_back(ctor);
        return cls;
    }

    // tree-entries := { key '=' expression ';' | key [ args ] '{' tree-entries '}' }; the keys are
    // passed on the decltree's line
    void treeEntries(std::vector<Node*>& out, int treeLine)
    {
        DepthGuard g(*this);
        while (!atPunct('}')) {
            int ln = line();
            if (!atTreeName())
                breakTree("expected key identifier in 'decltree'");
            Node* entry = make(NK::TreeEntry, ln);
            entry->c = make(NK::Str, treeLine);
            entry->c->str = cur().text;
            out.push_back(entry);
            next();
            if (atOp("=")) {
                next();
                entry->a = checkedExpression(";");
                endStatement();
                continue;
            }
            if (atPunct('(')) {
                if (peekPunct(1, ')')) {
                    args(entry->kids);
                } else if (Node* skipped = checked(")", true, false, 1, [&] { args(entry->kids); })) {
                    entry->kids.push_back(skipped); // the list inside the '('
                    next();
                }
                if (!atPunct('{'))
                    breakTree("expected '{' after subnode argument list in 'decltree'");
            } else if (!atPunct('{')) {
                breakTree("expected '=', '(' or '{' after key identifier in 'decltree'");
            }
            next();
            entry->b = make(NK::Block, ln);
            treeEntries(entry->b->kids, treeLine);
            next();
        }
    }

    // ---- expressions ----
    // expression-list := expression { ',' expression }
    void exprList(std::vector<Node*>& out)
    {
        for (;;) {
            out.push_back(expression());
            if (!atPunct(','))
                break;
            next();
        }
    }

    // expression := binary [ assign-operator expression ]
    // Any expression parses as a target; what it may be is the code generator's to say, so a later
    // syntax error is reported first.
    Node* expression()
    {
        const bool grouped = atPunct('(');
        const int groupLine = line();
        Node* lhs = binary(LOWEST_BINARY_LEVEL);
        if (at(Tok::Op) && isAssignmentOperator(cur().text)) {
            int ln = line();
            std::string op = cur().text;
            const bool group = lhs->kind == NK::ExprList || (grouped && lhs == group_);
            next();
            DepthGuard g(*this);
            Node* rhs = expression();
            if (group) {
                // a bracketed target receives a call's results
                Node* n = make(NK::MultiAssign, ln);
                n->str = op;
                n->i = groupLine;
                if (lhs->kind == NK::ExprList)
                    n->kids = lhs->kids;
                else
                    n->kids = {lhs};
                n->a = rhs;
                // a target bracketed again (or the whole list) takes no results: refused at its
                // '(' (a compound write is refused at the list's own '(' whatever it holds)
                if (op == "=") {
                    for (Node* t : n->kids)
                        if (auto it = brackets_.find(t); lhs->kind == NK::ExprList && it != brackets_.end())
                            markBracketed(n, it->second.line);
                    if (auto it = brackets_.find(lhs); it != brackets_.end() && it->second.count > 1)
                        markBracketed(n, it->second.line);
                }
                return n;
            }
            Node* n = make(NK::Assign, ln);
            n->str = op;
            n->a = lhs;
            n->b = rhs;
            return n;
        }
        return lhs;
    }

    // `++` and `--` step any expression but a signed or inverted one; a bracketed group is refused
    // when compiled.
    void checkStepTarget(Node* t, int ln)
    {
        if ((t->kind == NK::Unary && t->str != "!") || t->kind == NK::ErrSup)
            fail("[line " + std::to_string(ln) + "] Invalid expression");
    }

    // `n` becomes a node refused with `text` at its line when compiled; what it holds stays for the
    // scope pass.
    static void refuse(Node* n, const std::string& text)
    {
        n->kind = NK::Invalid;
        n->str = "[line " + std::to_string(n->line) + "] " + text;
    }

    // A write to a bracketed group is refused when compiled, at the line of its '('.
    static void markBracketed(Node* n, int line)
    {
        if (!n->flag) {
            n->flag = true;
            n->i = line;
        }
    }

    // The level of the binary operator at the current token, 0 when there is none. After an
    // operand, `@`, `~` and a `++` or `--` the operand has not taken as its postfix step are binary.
    int binaryLevel() const
    {
        if (!at(Tok::Op))
            return 0;
        const std::string& o = cur().text;
        if (const BinaryOperator* b = findBinaryOperator(o))
            return b->level;
        return o == "@" || o == "~" || o == "++" || o == "--" ? DROP_LEVEL : 0;
    }

    // binary(level) := unary { operator-of-this-level-or-tighter binary(its level + 1) }: every
    // operator is left-associative
    Node* binary(int level)
    {
        Node* lhs = unary();
        int chain = 0;
        for (int lv = binaryLevel(); lv >= level; lv = binaryLevel()) {
            if (++chain > MAX_CHAIN)
                tooDeep();
            const int ln = line();
            const std::string op = cur().text;
            next();
            if (lv == DROP_LEVEL && op != "?") {
                lhs = dropOperation(lhs, op, ln);
                continue;
            }
            Node* rhs = binary(lv + 1);
            const OperatorKind kind = findBinaryOperator(op)->kind;
            if (kind == OperatorKind::Concat) {
                if (lhs->kind != NK::Concat || lhs->flag2) {
                    Node* c = make(NK::Concat, ln);
                    c->kids.push_back(lhs);
                    lhs = c;
                }
                lhs->kids.push_back(rhs);
                continue;
            }
            if (lhs->kind == NK::Concat)
                lhs->flag2 = true;
            Node* n = make(kind == OperatorKind::Logical ? NK::Logical : NK::Binary, ln);
            n->str = op;
            n->a = lhs;
            n->b = rhs;
            lhs = n;
        }
        if (lhs->kind == NK::Concat)
            lhs->flag2 = true; // closed: a parenthesised concat is one operand
        return lhs;
    }

    // `a @ b` reads `a` quietly and `a ++ b` steps it as `++a` does (a bracketed `a` is refused
    // when compiled); `b` is parsed and dropped unevaluated, kept in the node only for the scope
    // pass. `a ~ b` means nothing: refused when compiled, before its operands.
    Node* dropOperation(Node* lhs, const std::string& op, int ln)
    {
        Node* n;
        if (op == "@") {
            n = make(NK::ErrSup, ln);
        } else if (op == "~") {
            n = make(NK::Invalid, ln);
            n->str = "[line " + std::to_string(ln) + "] Invalid expression";
        } else {
            n = make(op == "++" ? NK::PreInc : NK::PreDec, ln);
            if (const auto it = brackets_.find(lhs); it != brackets_.end())
                markBracketed(n, it->second.line);
        }
        n->a = lhs;
        n->b = unary();
        return n;
    }

    // unary := ( '-' | '+' | '!' | '~' | '++' | '--' | '@' ) unary | 'new' call
    //   | ( 'thread' | 'subthread' ) call | postfix
    Node* unary()
    {
        DepthGuard g(*this, at(Tok::Op) ? 1 : 0); // a prefix: its operand is nested
        int ln = line();
        if (at(Tok::Op)) {
            const std::string& o = cur().text;
            if (o == "-" || o == "+" || o == "!" || o == "~") {
                std::string op = o;
                next();
                Node* operand = unary();
                // a signed operand an assignment follows stays an operation: a value, not a target
                if (!(at(Tok::Op) && isAssignmentOperator(cur().text))) {
                    if (op == "+")
                        return operand;
                    if (op == "-" && operand->kind == NK::Int) {
                        operand->i = int64_t(0 - uint64_t(operand->i));
                        return operand;
                    }
                    if (op == "-" && operand->kind == NK::Real) {
                        operand->r = -operand->r;
                        return operand;
                    }
                }
                Node* n = make(NK::Unary, ln);
                n->str = op;
                n->a = operand;
                return n;
            }
            if (o == "++" || o == "--") {
                bool inc = o == "++";
                next();
                const bool grouped = atPunct('(');
                Node* operand = unary();
                checkStepTarget(operand, ln);
                Node* n = make(inc ? NK::PreInc : NK::PreDec, ln);
                n->a = operand;
                if (grouped && operand == group_)
                    markBracketed(n, brackets_[operand].line);
                return n;
            }
            if (o == "@") {
                next();
                Node* n = make(NK::ErrSup, ln);
                n->a = unary();
                return n;
            }
        }
        if (atIdent("new")) {
            // `new new F(1)(2)` is `new (new F(1))(2)`: each `new` takes a call from the end of
            // what follows, the first `new` the last one
            std::vector<int> lines;
            while (atIdent("new")) {
                if (int(lines.size()) > MAX_CHAIN)
                    tooDeep();
                lines.push_back(line());
                next();
            }
            Node* e = postfix();
            std::vector<Node*> calls;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (e->kind != NK::Call || e->flag)
                    fail("[line " + std::to_string(lines[i]) + "] expected plain function call after 'new'");
                calls.push_back(e);
                e = e->a;
            }
            for (size_t i = calls.size(); i-- > 0;) {
                calls[i]->a = e;
                Node* n = make(NK::New, lines[i]);
                n->a = calls[i];
                e = n;
            }
            return e;
        }
        if (atIdent("thread") || atIdent("subthread")) {
            bool sub = atIdent("subthread");
            next();
            if (atIdent("new"))
                return unary(); // `thread new F()` is `new F()`: no thread is made
            Node* call = postfix();
            if (call->kind != NK::Call && call->kind != NK::CompatCall)
                fail("[line " + std::to_string(ln) + "] expected function call after '"
                    + (sub ? "subthread" : "thread") + "'");
            Node* n = make(sub ? NK::Subthread : NK::Thread, ln);
            n->a = call;
            return n;
        }
        return postfix();
    }

    // postfix := primary { '.' name | '.' dict-body | '[' expression ']' | '[' ']' dict-body | args
    //   | '!' compat-callee | '++' | '--' }; a compat callee takes only the steps before '!'
    Node* postfix(bool compatCallee = false)
    {
        const bool grouped = atPunct('(');
        Node* e;
        if (compatCallee && (atIdent("if") || atIdent("sync") || atIdent("race"))) {
            // after `!` the callee is read as a name: these are keywords there, not pseudo-functions
            e = make(NK::Keyword, line());
            e->str = cur().text;
            next();
        } else {
            e = primary();
        }
        Node* const group = grouped ? e : nullptr;
        group_ = group;
        int chain = 0;
        for (;;) {
            if (++chain > MAX_CHAIN)
                tooDeep();
            int ln = line();
            if (compatCallee
                && ((!atOp(".") && !atPunct('[') && !atPunct('(')) || (atPunct('[') && peekPunct(1, ']'))))
                return e;
            if (atOp(".")) {
                next();
                if (atPunct('{')) {
                    Node* n = make(NK::MultiSetProp, ln);
                    n->a = e;
                    dictBody(n, false);
                    e = n;
                    continue;
                }
                Node* key;
                if (at(Tok::Ident) && !isKeyword(cur().text)) {
                    key = make(NK::Str, ln);
                    key->str = cur().text;
                    next();
                } else {
                    key = primary(); // `d.1`, `d."a b"`, `d.(i + 1)`: the operand's value is the key
                }
                Node* n = make(NK::Prop, ln);
                n->a = e;
                n->b = key;
                e = n;
            } else if (atPunct('[')) {
                next();
                if (atPunct(']') && peekPunct(1, '{')) {
                    next();
                    Node* n = make(NK::MultiSetIndex, ln);
                    n->a = e;
                    dictBody(n, false);
                    e = n;
                    continue;
                }
                if (atPunct(']'))
                    failLine("Invalid number of arguments in an array accessor");
                Node* n = make(NK::Index, ln);
                n->a = e;
                DepthGuard g(*this);
                n->b = expression();
                if (!atPunct(']'))
                    failLine("Invalid number of arguments in an array accessor");
                next();
                e = n;
            } else if (atPunct('(')) {
                Node* n = make(NK::Call, ln);
                n->a = e;
                n->flag = e->kind == NK::Prop && !e->flag2; // method call: passes the object
                args(n->kids);
                e = n;
            } else if (atOp("!")) {
                next();
                e = compatCall(e, ln);
            } else if ((atOp("++") || atOp("--")) && !startsOperand(peek())
                && !(peek().kind == Tok::Op && peek().text == "!")) {
                // before an operand (or `!`) the step is the binary `a ++ b` instead
                checkStepTarget(e, ln);
                Node* n = make(atOp("++") ? NK::PostInc : NK::PostDec, ln);
                next();
                n->a = e;
                if (e == group)
                    markBracketed(n, brackets_[e].line);
                e = n;
            } else {
                return e;
            }
        }
    }

    static bool startsOperand(const Token& t)
    {
        return t.kind == Tok::Ident || t.kind == Tok::Int || t.kind == Tok::Real || t.kind == Tok::Ptr
            || t.kind == Tok::String
            || (t.kind == Tok::Punct && (t.text == "(" || t.text == "[" || t.text == "{"));
    }

    // `obj ! callee steps`: the callee takes every property, index and call step after it but the
    // calls and indexes that end the operand; the first of those calls the callee with `this` =
    // obj, so `o!f().v(1)` calls `f().v`. Without such a call the pair is refused when compiled.
    Node* compatCall(Node* self, int ln)
    {
        if (!at(Tok::Ident) && !at(Tok::Int) && !at(Tok::Real) && !at(Tok::String) && !at(Tok::Ptr)
            && !atPunct('{') && !atPunct('(') && !atPunct('['))
            failLine("Invalid expression");
        Node* callee = postfix(true);
        // the trailing calls and indexes, innermost last
        std::vector<Node*> tail;
        while (callee->kind == NK::Call || callee->kind == NK::Index) {
            tail.push_back(callee);
            callee = callee->a;
        }
        Node* inner;
        if (!tail.empty() && tail.back()->kind == NK::Call) {
            inner = make(NK::CompatCall, ln);
            inner->kids = std::move(tail.back()->kids);
            tail.pop_back();
        } else {
            inner = make(NK::CompatRef, ln);
        }
        inner->a = self;
        inner->b = callee;
        for (size_t i = tail.size(); i-- > 0;) {
            tail[i]->a = inner;
            inner = tail[i];
        }
        return inner;
    }

    // args := '(' [ expression { ',' expression } ] ')'; how many a call may pass is bounded by
    // the registers its code takes
    void args(std::vector<Node*>& out)
    {
        DepthGuard g(*this);
        next();
        while (!atPunct(')')) {
            out.push_back(expression());
            if (atPunct(','))
                next();
            else if (!atPunct(')'))
                failLine("Expected ',' or ')'");
        }
        next();
    }

    // dict-body := '{' [ entry { ',' entry } [','] ] '}', entry := ( name | string | '[' expression ']' )
    //   [ '=' expression ] (the short form `name` only in dict and map literals)
    void dictBody(Node* n, bool allowShorthand)
    {
        DepthGuard g(*this);
        next();
        while (!atPunct('}')) {
            int ln = line();
            Node* key;
            bool bracket = false;
            if (at(Tok::Ident) || at(Tok::String)) {
                key = make(NK::Str, ln);
                key->str = cur().text;
                next();
            } else if (atPunct('[')) {
                next();
                key = expression();
                expectPunct(']', "Expected ']'");
                bracket = true;
            } else {
                failLine("expected key identifier, string or '[' in dictionary expression");
            }
            Node* value;
            if (atOp("=")) {
                next();
                value = expression();
            } else if (allowShorthand && !bracket && (atPunct(',') || atPunct('}'))) {
                value = make(NK::Name, ln);
                value->str = key->str;
            } else if (atPunct('{')) {
                failLine("Expected '=' in dictionary expression / missing closing bracket before '{'");
            } else {
                failLine("Expected '=', ',' or '}' after dictionary key");
            }
            Node* pair = make(NK::ExprList, ln);
            pair->a = key;
            pair->b = value;
            pair->flag = bracket;
            n->kids.push_back(pair);
            if (atPunct(','))
                next();
            else if (!atPunct('}'))
                failLine("Expected '=', ',' or '}' after dictionary key");
        }
        next();
    }

    // primary := int | real | pointer | string | identifier-primary | '(' expression-list [','] ')'
    //   | '[' [ expression { ',' expression } ] ']' | dict-body
    Node* primary()
    {
        const Token& t = cur();
        int ln = t.line;
        switch (t.kind) {
        case Tok::Int: {
            Node* n = make(NK::Int, ln);
            n->i = t.i;
            next();
            return n;
        }
        case Tok::Real: {
            Node* n = make(NK::Real, ln);
            n->r = t.r;
            next();
            return n;
        }
        case Tok::Ptr: {
            Node* n = make(NK::Ptr, ln);
            n->i = t.i;
            next();
            return n;
        }
        case Tok::String: {
            Node* n = make(NK::Str, ln);
            n->str = t.text;
            next();
            return n;
        }
        case Tok::Ident: return identPrimary();
        case Tok::Punct:
            if (t.text == "(") {
                DepthGuard g(*this);
                next();
                Node* n = make(NK::ExprList, ln);
                bool trailingComma = false;
                while (!atPunct(')')) {
                    n->kids.push_back(expression());
                    trailingComma = false;
                    if (atPunct(',')) {
                        next();
                        trailingComma = true;
                    } else if (!atPunct(')')) {
                        failLine("Expected ',' or ')'");
                    }
                }
                next();
                // `()` stays an empty list: an error only where its value is used
                if (n->kids.size() == 1 && !trailingComma) {
                    if (n->kids[0]->kind == NK::Prop)
                        n->kids[0]->flag2 = true; // `(o.m)()` passes no `this`
                    n = n->kids[0];
                }
                Bracketed& b = brackets_[n];
                if (b.count++ == 0)
                    b.line = ln;
                return n;
            }
            if (t.text == "[") {
                DepthGuard g(*this);
                next();
                Node* n = make(NK::ArrayLit, ln);
                while (!atPunct(']')) {
                    n->kids.push_back(expression());
                    if (atPunct(','))
                        next();
                    else if (!atPunct(']'))
                        failLine("Expected ',' or ']'");
                }
                next();
                return n;
            }
            if (t.text == "{") {
                Node* n = make(NK::DictLit, ln);
                dictBody(n, true);
                return n;
            }
            if (t.text == ")" || t.text == "]" || t.text == "}" || t.text == ";" || t.text == ",")
                failLine("Empty expression found");
            failLine(std::string("Unexpected token '") + t.text + "' found!");
        case Tok::Op: failLine("Invalid expression");
        case Tok::End: fail("Unexpected end of code");
        case Tok::Error: failLine(t.text);
        }
        failLine("Invalid expression");
    }

    // The shape check reads a function expression whole where it meets it; the parser takes the
    // function read there when it gets to it.
    size_t readFunction(size_t pos, int depth) override
    {
        const size_t resume = pos_;
        pos_ = pos;
        DepthGuard g(*this, depth);
        Node* fn = functionExpression();
        readFunctions_.emplace(pos, ReadFunction {fn, pos_});
        const size_t after = pos_;
        pos_ = resume;
        return after;
    }

    // function-expression := 'function' [ name { '.' name } ] function-rest
    Node* functionExpression()
    {
        if (!readFunctions_.empty()) {
            if (const auto read = readFunctions_.find(pos_); read != readFunctions_.end()) {
                Node* fn = read->second.node;
                pos_ = read->second.after;
                readFunctions_.erase(read);
                return fn;
            }
        }
        const int ln = line();
        // a name here is only the debug name: nothing is bound to it
        next();
        std::string name = "<anonymous function>";
        if (at(Tok::Ident) && !isKeyword(cur().text)) {
            name = cur().text;
            next();
            while (atOp(".")) {
                next();
                if (!at(Tok::Ident))
                    failHeader("Expected identifier after 'function', identifier and '.'");
                name += "." + cur().text;
                next();
            }
            if (!atPunct('('))
                failHeader("Expected '(' after 'function' and its name");
        } else if (!atPunct('(')) {
            failHeader("Expected '(' after 'function'");
        }
        return functionRest(ln, name);
    }

    // identifier-primary := null | true | false | this | __LINE__ | _G | _R | _F | _T
    //   | 'function' function-rest | 'map' dict-body | 'if' args | ( 'sync' | 'race' ) args | name
    Node* identPrimary()
    {
        const Token& t = cur();
        int ln = t.line;
        const std::string& w = t.text;
        if (w == "null") {
            next();
            return make(NK::Null, ln);
        }
        if (w == "true") {
            next();
            return make(NK::True, ln);
        }
        if (w == "false") {
            next();
            return make(NK::False, ln);
        }
        if (w == "this") {
            next();
            return make(NK::This, ln);
        }
        if (w == "__LINE__") {
            Node* n = make(NK::Int, ln);
            n->i = ln;
            next();
            return n;
        }
        if (w == "_G") { // always the globals table; _R, _F and _T are names that may be local
            Node* n = make(NK::Builtin, ln);
            n->i = int64_t(BuiltinName::Globals);
            n->str = w;
            next();
            return n;
        }
        if (w == "function")
            return functionExpression();
        if (w == "map" && peekPunct(1, '{')) {
            next();
            Node* n = make(NK::MapLit, ln);
            dictBody(n, true);
            return n;
        }
        if (w == "if" && peekPunct(1, '(')) {
            next();
            Node* n = make(NK::InlineIf, ln);
            args(n->kids);
            if (n->kids.size() != 3)
                refuse(n, "'if' pseudo-function requires exactly 3 arguments");
            return n;
        }
        if ((w == "sync" || w == "race") && peekPunct(1, '(')) {
            Node* n = make(NK::Wait, ln);
            n->i = w == "race";
            next();
            args(n->kids);
            // any count past the first compiles; `race()` is refused with the message of `sync()`
            if (n->kids.empty())
                refuse(n, "'sync' pseudo-function requires [1;255] arguments");
            return n;
        }
        Node* n = make(isKeyword(w) ? NK::Keyword : NK::Name, ln);
        n->str = w;
        next();
        return n;
    }

    const std::vector<Token>& t_;
    NodeArena& arena_;
    std::vector<CompileMessage>& msgs_;
    size_t pos_ = 0;
    int depth_ = 0;
    int functionDepth_ = 0; // functions around the one being read
    Node* group_ = nullptr; // the bracketed group the latest postfix chain began with, if any
    struct Bracketed {
        int count = 0; // brackets around it
        int line = 0; // of the innermost '('
    };
    std::unordered_map<const Node*, Bracketed> brackets_;
    struct ReadFunction {
        Node* node;
        size_t after;
    };
    std::unordered_map<size_t, ReadFunction> readFunctions_; // by the position of their `function`
};

} // namespace

ParseResult parse(const std::vector<Token>& tokens, NodeArena& arena, std::vector<CompileMessage>& messages)
{
    return Parser(tokens, arena, messages).run();
}

} // namespace Brivell::sgs
