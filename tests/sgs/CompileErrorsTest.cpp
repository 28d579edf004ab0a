// Compile-time diagnostics: each bad source fails with its message (and good ones compile).
#include "sgs/sgscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void captureErr(void* ud, sgs_Context*, const void* p, size_t n)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
}

struct Case {
    const char* source;
    int result; // of sgs_Compile
    const char* message; // expected in the error output ("" = none)
};

TEST(CompileErrors, SourcesFailWithTheirMessages)
{
    const Case cases[] = {
        {"x = 1e5;", SGS_ECOMP, "[line 1] Missing operators or separators"},
        {"a +++++ b;", SGS_ECOMP, "[line 1] invalid operator found: \"+++...\", size=5"},
        {"x = `;", SGS_ECOMP, "[line 1], unexpected symbol: `"},
        {"s = \"open", SGS_ECOMP, "[line 1] end of string not found"},
        {"c = \"ab\"c;", SGS_ECOMP, "[line 1] expected 1 character in character literal"},
        {"x = 1; /* never closed", SGS_SUCCESS, "[line 1] Comment has no end"},
        {"x = if(1, 2);", SGS_ECOMP, "[line 1] 'if' pseudo-function requires exactly 3 arguments"},
        {"5 = x;", SGS_ECOMP, "[line 1] Cannot write to constants"},
        {"this = 1;", SGS_ECOMP, "[line 1] Cannot write to reserved keywords"},
        {"(a, b) = 5;", SGS_ECOMP, "[line 1] Expression writes only allowed with function call reads"},
        {"break;", SGS_ECOMP, "[line 1] Attempted to break while not in a loop"},
        {"while (1) { continue 2; }", SGS_ECOMP, "[line 1] Continue level too high"},
        {"while (1) break 0;", SGS_ECOMP, "[line 1] Invalid break level (can be between 1 and 255)"},
        {"else x;", SGS_ECOMP, "[line 1] Found 'else' without matching 'if'"},
        {"function f(a, a) {}", SGS_ECOMP, "[line 1] Cannot redeclare arguments with the same name"},
        {"function f(if) {}", SGS_ECOMP, "[line 1] Argument name cannot be a reserved keyword"},
        {"x = function() use(a, a) {};", SGS_ECOMP,
            "[line 1] Cannot redeclare used variables with the same name"},
        {"function f() { var g; global g; }", SGS_ECOMP,
            "[line 1] Variable storage redefined: local -> global"},
        {"function f() { global g; var g; }", SGS_ECOMP,
            "[line 1] Variable storage redefined: global -> local"},
        {"global k; foreach (k : []) {}", SGS_ECOMP,
            "[line 1] Variable storage redefined (foreach key variable cannot be global): global -> local"},
        {"global i; for i : (3) {}", SGS_ECOMP,
            "[line 1] Variable storage redefined (numeric for index variable cannot be global): global -> "
            "local"},
        {"class A { var x; }", SGS_ECOMP, "[line 1] Unexpected token in class"},
        {"x = new a.b();", SGS_ECOMP, "[line 1] expected plain function call after 'new'"},
        {"x = thread 5;", SGS_ECOMP, "[line 1] expected function call after 'thread'"},
        {"foreach (x) {}", SGS_ECOMP, "[line 1] Expected ':' or ',' after identifier in 'foreach'"},
        {"for i : 3 {}", SGS_ECOMP, "[line 1] Expected '(' after ':'/':.' in 'numeric for'"},
        {"x = {1 = 2};", SGS_ECOMP,
            "[line 1] expected key identifier, string or '[' in dictionary expression"},
        {"x = a[];", SGS_ECOMP, "[line 1] Invalid number of arguments in an array accessor"},
        {"x = var;", SGS_ECOMP, "[line 1] Cannot read from specified keyword"},
        {"x = sync();", SGS_ECOMP, "[line 1] 'sync' pseudo-function requires [1;255] arguments"},
        {"x = race();", SGS_ECOMP, "[line 1] 'sync' pseudo-function requires [1;255] arguments"},
        {"f(1,", SGS_ECOMP, "Unexpected end of code"},
        {"\n\nx = (1 +);", SGS_ECOMP, "[line 3] Invalid expression"},
        {"x = "
         "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1))))"
         "))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))));",
            SGS_SUCCESS, ""},
        {"function f(){ return 1; } x = [1, 2, {a = f()}];", SGS_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        sgs_Context* C = sgs_CreateEngine();
        std::string err;
        sgs_SetErrOutputFunc(C, captureErr, &err);
        char* buf = nullptr;
        size_t size = 0;
        int r = sgs_Compile(C, c.source, std::strlen(c.source), &buf, &size);
        EXPECT_EQ(r, c.result);
        if (*c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        if (buf)
            sgs_Free(C, buf);
        sgs_DestroyEngine(C);
    }
}

} // namespace

namespace {

// The message scripts get for each malformed form: collecting the expression (end of code,
// stray tokens, empty runs), then splitting it (missing operators, misplaced operators).
TEST(CompileErrors, ExpressionShapesGiveTheCollectAndSplitMessages)
{
    struct Shape {
        const char* source;
        const char* message; // the only message printed
    };
    const Shape cases[] = {
        {"x = (1, 2", "Unexpected end of code"},
        {"if (1 {}", "Unexpected end of code"},
        {"f(1;", "[line 1] Unexpected token ';' found!"},
        {"x = (1;", "[line 1] Unexpected token ';' found!"},
        {"x = [1, 2;", "[line 1] Unexpected token ';' found!"},
        {"if (a, b) {}", "[line 1] Unexpected token ',' found!"},
        {"x = 1:2;", "[line 1] Unexpected token ':' found!"},
        {"x = 5 # 3;", "[line 1] Unexpected token '#' found!"},
        {"if (c) }", "[line 1] Unexpected token '}' found!"},
        {"{ while (c) }", "[line 1] Unexpected token '}' found!"},
        {"x = 1; }", "[line 1] Unexpected token '}' found!"},
        {"f(1,,2);", "[line 1] Empty expression found"},
        {"x = ();", "[line 1] Empty expression found"},
        {"x = [,];", "[line 1] Empty expression found"},
        {"if () {}", "[line 1] Empty expression found"},
        {"x = {a = };", "[line 1] Empty expression found"},
        {"x = 5 + ();", "[line 1] Empty expression found"},
        {"x = @();", "[line 1] Empty expression found"},
        {"x = a @ (1,,2);", "[line 1] Empty expression found"},
        {"x = () 5;", "[line 1] Missing operators or separators"},
        {"x = 1.2.3;", "[line 1] Missing operators or separators"},
        {"x = 1..2;", "[line 1] Missing operators or separators"},
        {"x = 1.5.a;", "[line 1] Missing operators or separators"},
        {"x = a ++ (5 6);", "[line 1] Missing operators or separators"},
        {"x = sync;", "[line 1] Cannot read from specified keyword"},
        {"return race;", "[line 1] Cannot read from specified keyword"},
        {"f(1), var r f(3);", "[line 1] Expected ',' or ';'"},
        {"return ,;", "[line 1] Empty expression found"},
        {"f(1,);", "[line 1] Empty expression found"},
        {"x = a[1,];", "[line 1] Empty expression found"},
        {", x;", "[line 1] Empty expression found"},
        {"x = 5\n6;", "[line 2] Missing operators or separators"},
        {"a(1) b;", "[line 1] Missing operators or separators"},
        {"f(1 2);", "[line 1] Missing operators or separators"},
        {"x = [1 2];", "[line 1] Missing operators or separators"},
        {"x = {a = 1 2};", "[line 1] Missing operators or separators"},
        {"if (1 2) {}", "[line 1] Missing operators or separators"},
        {"return 1 2;", "[line 1] Missing operators or separators"},
        {"x = (function(){} name);", "[line 1] Missing operators or separators"},
        {"y = 2 /;", "[line 1] Invalid expression"},
        {"y = / 2;", "[line 1] Invalid expression"},
        {"x = 6 + ;", "[line 1] Invalid expression"},
        {"x = !;", "[line 1] Invalid expression"},
        {"x = -;", "[line 1] Invalid expression"},
        {"x = @;", "[line 1] Invalid expression"},
        {"x = 5 = ;", "[line 1] Invalid expression"},
        {"++;", "[line 1] Invalid expression"},
        {"y = 1 -\n/ 2;", "[line 2] Invalid expression"},
        {"x = a ~ b;", "[line 1] Invalid expression"},
        {"a ! f;", "[line 1] Invalid expression"},
        {"x = 5 ! a.b;", "[line 1] Invalid expression"},
        {"x = ?a;", "[line 1] Invalid expression"},
        {"x = a ? ? b;", "[line 1] Invalid expression"},
        // a `++`, `--` or `@` between operands binds looser than a prefix, so one right after a
        // prefix `++` leaves that with no operand
        {"x = ++ ++n; y = (;", "[line 1] Invalid expression"},
        {"x = -- @n;", "[line 1] Invalid expression"},
        {"x = ++ ~n; y = (;", "[line 1] Invalid expression"},
        // an assignment operator splits first wherever it stands, and is refused where it joins
        // no two operands
        {"x = --\n~\n= a;", "[line 3] Invalid expression"},
        // `new` and `thread` are refused where their operand ends, whose own shape is read first
        {"x = new a.b\n(1,\n2);", "[line 3] expected plain function call after 'new'"},
        {"x = new\nF\n+ 1;", "[line 3] expected plain function call after 'new'"},
        {"x = thread F()\n.x;", "[line 2] expected function call after 'thread'"},
        {"x = i + new +;", "[line 1] Invalid expression"},
        {"y = 1 +\n new F\n- 1;", "[line 3] expected plain function call after 'new'"},
        {"x = ~ new\nF() -- @ ++ o!f ?;", "[line 2] expected plain function call after 'new'"},
        {"x = new thread K0(1);", "[line 1] expected function call after 'thread'"},
        // a step right before another operator of its level is the postfix step of what precedes
        {"x = f()\no!f() -- --;", "[line 1] Missing operators or separators"},
        {"x = b --\n++ - ~;", "[line 2] Invalid expression"},
        {"x =\n-- --\n++\n*;", "[line 2] Invalid expression"},
        {"x = a[];", "[line 1] Invalid number of arguments in an array accessor"},
        {"thread (f());", "[line 1] expected function call after 'thread'"},
        {"x = thread (f());", "[line 1] expected function call after 'thread'"},
        {"thread f() + 1;", "[line 1] expected function call after 'thread'"},
        {"x = new (F());", "[line 1] expected plain function call after 'new'"},
        {"x = 5 6; y = 7 8;", "[line 1] Missing operators or separators"},
        {"break x;", "Unexpected end of code"},
        {"while (1) break 2 3;", "Unexpected end of code"},
        // name lists
        {"var a b;", "[line 1] Expected ',' or ';'"},
        {"function f(a b){}", "[line 1] Expected ',' or ')'"},
        {"var null;", "[line 1] Argument name cannot be a reserved keyword"},
        {"var 5;", "[line 1] Unexpected token while parsing argument 1"},
        {"global a, 7;", "[line 1] Unexpected token while parsing argument 2"},
        {"function f(a,){}", "[line 1] Unexpected token while parsing argument 2"},
        {"var a = 1, b = ;", "[line 1] Expected initializing expression"},
        {"global n = , m;", "[line 1] Expected initializing expression"},
        {"function f(a = ){}", "[line 1] Expected initializing expression"},
        // what a bracket holds is read as it closes; a function's header as it is met; a name
        // list where a value belongs
        {"f(a\"p\", 1));", "[line 1] Missing operators or separators"},
        {"f(a.b[1, 2]));", "[line 1] Invalid number of arguments in an array accessor"},
        {"f(g(\"b\",  == h(1));", "[line 1] Invalid expression"},
        {"x = [o.get ( (), 1];", "[line 1] Unexpected token ']' found!"},
        {"f(g function h(1));", "[line 1] Unexpected token while parsing argument 1"},
        {"f(1, var 3);", "[line 1] Unexpected token while parsing argument 1"},
        {"x = [1, global 2];", "[line 1] Unexpected token while parsing argument 1"},
        {"o function .h = 1;", "[line 1] Expected '(' after 'function'"},
        {"funct function ion f(){}", "[line 1] Expected '(' after 'function' and its name"},
        {"var d = {k = true = 1.5};", "[line 1] Cannot write to reserved keywords"},
        {"a.sort => ();", "[line 1] Invalid expression"},
        {"thread = worker(0);", "[line 1] Invalid expression"},
        {"x = new C global D(1);", "[line 1] Missing operators or separators"},
        {"v ? ar a2 = 0.3;", "[line 1] Missing operators or separators"},
        {"x = a ? b ? c d;", "[line 1] Missing operators or separators"},
        {"f( { 'a', 1 });",
            "[line 1] Expected '=' in dictionary expression / missing closing bracket before '{'"},
        {"m = map{[1.0] \"r\"};",
            "[line 1] Expected '=' in dictionary expression / missing closing bracket before '{'"},
        {"println(\"END\"); function", "[line -1] Expected identifier after 'function'"},
        // an `o!f` no call ends fails only when compiled, after the whole source has parsed
        {"x = o!f().v;", "[line 1] Invalid expression"},
        {"x = o!f().v; y = 1 2;", "[line 1] Missing operators or separators"},
        // function forms
        {"function(){};", "[line 1] Expected identifier after 'function'"},
        {"sq = function(x) = x * x; print(1);", "[line 1] Missing operators or separators"},
        // a bracketed group is stepped by no `++` or `--`; keywords and constants name themselves
        {"x = ++(1 + 2);", "[line 1] Expression writes only allowed with function call reads"},
        {"x = ++(a);", "[line 1] Expression writes only allowed with function call reads"},
        {"x = (a)++ + 1;", "[line 1] Expression writes only allowed with function call reads"},
        {"x = (a) ++ b;", "[line 1] Expression writes only allowed with function call reads"},
        {"x = ++(f());", "[line 1] Expression writes only allowed with function call reads"},
        {"x = ++-(5);", "[line 1] Invalid expression"},
        {"x = ++null;", "[line 1] Cannot write to reserved keywords"},
        {"x = --true;", "[line 1] Cannot write to reserved keywords"},
        {"x = false--;", "[line 1] Cannot write to reserved keywords"},
        {"x = ++5;", "[line 1] Cannot write to constants"},
        // a keyword is no function name
        {"f = function if(){}; println(1);", "[line 1] Expected '(' after 'function'"},
        {"x = [function return(){}];", "[line 1] Expected '(' after 'function'"},
        {"println(typeof(function null(){}));", "[line 1] Expected '(' after 'function'"},
        {"class K0 {\nfunction 1.stwice(){} }", "[line 2] Expected '(' after 'function'"},
        {"class K { function if(){} }", "[line 1] Expected '(' after 'function'"},
        {"class K { function", "[line -1] Expected '(' after 'function'"},
        // a function expression is read whole where it stands, its body's errors first
        {"(function(){var b[]};", "[line 1] Expected ',' or ';'"},
        {"(function(){(();\n});", "[line 1] Unexpected token ';' found!"},
        {"(function(){((null,[])));", "[line 1] Unexpected token ')' found!"},
        {"(function(){={[3]}[()});",
            "[line 1] Expected '=' in dictionary expression / missing closing bracket before '{'"},
        // each expression of a list is split before the next is collected
        {"()v,(;", "[line 1] Missing operators or separators"},
        {"x = 1, a b, (;", "[line 1] Missing operators or separators"},
        {"a[1,2], (;", "[line 1] Invalid number of arguments in an array accessor"},
        {"x = 6 + , (;", "[line 1] Invalid expression"},
        // decltree values and argument lists are expressions like any other
        {"decltree T : N { a(1 2) {} }", "[line 1] Missing operators or separators"},
        {"decltree T : N { a(1,) {} }", "[line 1] Empty expression found"},
        {"decltree T : N { a = 1, 2; }", "[line 1] Unexpected token ',' found!"},
        {"decltree T : N { a = 1 }", "[line 1] Unexpected token '}' found!"},
        {"class K0 {} decltree Tree : Node { size(\"red\";", "[line 1] Unexpected token ';' found!"},
        // a character literal of the wrong size is an error where the parser meets it, at the line
        // its string starts on
        {"x = \"ab\"c \"", "[line 1] end of string not found"},
        {"x = 5 6; x = \"ab\"c;", "[line 1] Missing operators or separators"},
        {"x = \"a\nb\"c;", "[line 1] expected 1 character in character literal"},
        {"var \"ab\"c;", "[line 1] Unexpected token while parsing argument 1"},
        {"x = {\"ab\"c = 1};",
            "[line 1] Expected '=' in dictionary expression / missing closing bracket before '{'"},
        {"x = \"ab\"c; /* open",
            "[line 1] Comment has no end\nError: [line 1] expected 1 character in character literal"},
        // the first token error ends the reading
        {"x = 1 +++++ 2; y = `;", "[line 1] invalid operator found: \"+++...\", size=5"},
        // the parts of a split are read left to right
        {"x = a b\n+ c d;", "[line 1] Missing operators or separators"},
        {"x = a\n? b c\n? d e;", "[line 2] Missing operators or separators"},
        {"x = a + b ~\n c d;", "[line 2] Missing operators or separators"},
        {"x = a ~ b\n ~;", "[line 2] Invalid expression"},
        // `var` or `global` where an expression starts reads a name list up to the run's end
        {"f(var a b);", "[line 1] Expected ',' or ')'"},
        {"x = {a = var b c};", "[line 1] Expected ',' or '}'"},
        {"print global ln();", "[line 1] Expected ',' or ';'"},
        {"x = {a = \"two\", c = global[3]};", "[line 1] Unexpected token while parsing argument 1"},
        {"var c0 = global if;", "[line 1] Argument name cannot be a reserved keyword"},
        {"f(var);", "[line 1] Invalid expression"}, // stock: an internal compiler error
        // what a run means is reported by code generation, after every syntax error
        {"x = a ~ b; y = (;", "[line 1] Unexpected token ';' found!"},
        {"x = 1 ? 2; y = (;", "[line 1] Unexpected token ';' found!"},
        {"x = (); y = 5 6;", "[line 1] Missing operators or separators"},
        {"x = var;\ny = 5 6;", "[line 2] Missing operators or separators"},
        {"x = if(1, 2); y = (;", "[line 1] Unexpected token ';' found!"},
        {"5 = x; y = (;", "[line 1] Unexpected token ';' found!"},
        {"for (;; i = 4++) 1.2.3;", "[line 1] Missing operators or separators"},
        {"x = 5 ~ 3; function f(){ while (1) { continue 2; } }", "[line 1] Continue level too high"},
        {"x = var; y = 1 ? 2;", "[line 1] Cannot read from specified keyword"},
        // `a ? b` is refused once its operands are read (stock: an operation with no reliable value)
        {"print(0 ? f());", "[line 1] Invalid expression"},
        {"x = var ? 2;", "[line 1] Cannot read from specified keyword"},
        {"a ! 5; y = (;", "[line 1] Unexpected token ';' found!"},
        // but a call or index of nothing, `a ! (...)`, fails once the piece after it is read, before
        // any other piece of its level; a bracketed callee with a property after it is a callee
        {"a ! (1); y = (;", "[line 1] Invalid expression"},
        {"x = o ! (1, 2) 5;", "[line 1] Missing operators or separators"},
        {"x = @ a new F() ! [1];", "[line 1] Invalid expression"},
        {"x = a ! (1) c ! [2];", "[line 1] Invalid expression"},
        {"x = a b ! (1)++;", "[line 1] Invalid expression"},
        {"x = a ! (1) 5 ! b c;", "[line 1] Missing operators or separators"},
        {"x = o ! (1).a; y = (;", "[line 1] Unexpected token ';' found!"},
        {"x = o ! [1].a;", "[line 1] Invalid expression"},
        // each `new` takes a plain call from the end of what follows
        {"x = new new F(1);", "[line 1] expected plain function call after 'new'"},
        {"x = new new a.F(1)(2);", "[line 1] expected plain function call after 'new'"},
        {"x = new new F(1)[0](2);", "[line 1] expected plain function call after 'new'"},
        // `new`, `thread` and `subthread` end an operand for the operator after them
        {"x = a new - 1;", "[line 1] Missing operators or separators"},
        {"x = a thread + f();", "[line 1] Missing operators or separators"},
        // which of the meaningless operators is reported first: the outermost `~` or `o!f` without
        // a call, before its operands; nothing in a dropped operand
        {"a ! b\n ~ c;", "[line 2] Invalid expression"},
        {"a ~ b\n ~ c\n ~ d;", "[line 3] Invalid expression"},
        {"a ! b\n ! c (1);", "[line 1] Invalid expression"},
        {"a ! b\n + c ~ d;", "[line 1] Invalid expression"},
        {"x = (a ! b,\n c ~ d);", "[line 1] Invalid expression"},
        {"a ! b\n ? c;", "[line 1] Invalid expression"},
        {"a ? b\n ! c;", "[line 2] Invalid expression"},
        {"a ? b\n ~ c;", "[line 2] Invalid expression"},
        {"a @ b ! c\n ~ d;", "[line 2] Invalid expression"},
        {"x = (a ~ b)\n ~ c;", "[line 2] Invalid expression"},
        {"x = f(a ~ b)\n ~ c;", "[line 2] Invalid expression"},
        {"x = a ~ (b\n ~ c);", "[line 1] Invalid expression"},
        {"x = a @ (b ~ c)\n ~ d;", "[line 2] Invalid expression"},
        {"x = a ~ b ? c;", "[line 1] Invalid expression"},
        // code generation reports what it meets first: a plain write's value before its target, a
        // compound write's target first; a bracketed list without a call is refused before either
        {"a ~ b\n = c ~ d;", "[line 2] Invalid expression"},
        {"a[b ~ c]\n = d ~ e;", "[line 2] Invalid expression"},
        {"a ~ b\n = 5 = 6;", "[line 2] Cannot write to constants"},
        {"a ~ b\n = if(1, 2);", "[line 2] 'if' pseudo-function requires exactly 3 arguments"},
        {"a ~ b\n = x\n ~ d;", "[line 3] Invalid expression"},
        {"5\n = c ~ d;", "[line 2] Invalid expression"},
        {"a ~ b\n += c ~ d;", "[line 1] Invalid expression"},
        {"(a ~ b)\n = c ~ d;", "[line 2] Expression writes only allowed with function call reads"},
        {"()\n = a ~ b;", "[line 2] Expression writes only allowed with function call reads"},
        {"((a), b)\n = f(1 ~ 2);", "[line 2] Invalid expression"},
        {"() += 1;", "[line 1] Empty expression found"},
        {"x = ((), 1);", "[line 1] Empty expression found"},
        {"(a,\n b)\n += f(1 ~ 2);", "[line 3] Invalid expression"},
        {"(a ~ b,\n c)\n += 5;", "[line 1] Invalid expression"},
        {"(a, b)\n ||= f(1 ~ 2);", "[line 1] Expression writes only allowed with function call reads"},
        // storage classes are decided before any code: a write in a skipped or dropped operand counts
        {"x = a ~ b; global x;", "[line 1] Variable storage redefined: local -> global"},
        {"x = (); global x;", "[line 1] Variable storage redefined: local -> global"},
        {"x = a @ (y = 1); global y;", "[line 1] Variable storage redefined: local -> global"},
        {"x = (y = 1) ~ b; global y;", "[line 1] Variable storage redefined: local -> global"},
        // after `!` a pseudo-function's name is a keyword read
        {"o!sync();", "[line 1] Cannot read from specified keyword"},
        {"x = o!if(1, 2, 3);", "[line 1] Cannot read from specified keyword"},
        // a dictionary cut off by the end of the source
        {"x = {a", "[line -1] Expected '=', ',' or '}' after dictionary key"},
        {"x = {b = 1, map{[1] = 2}};", "[line 1] Expected '=', ',' or '}' after dictionary key"},
        {"x = {\"a\"",
            "[line -1] Expected '=' in dictionary expression / missing closing bracket before '{'"},
        {"x = {a = 1,", "[line -1] expected key identifier, string or '[' in dictionary expression"},
        {"r = (); ({kt1", "[line -1] Expected '=', ',' or '}' after dictionary key"},
        // a keyword is no base class
        {"class K1 : else K0 {}", "[line 1] Expected identifier after ':' in class"},
        {"decltree T : N { a() b }",
            "[line 1] expected '{' after subnode argument list in 'decltree'\nError: [line 1] Unexpected "
            "token '}' "
            "found!"},
    };
    for (const Shape& c : cases) {
        SCOPED_TRACE(c.source);
        sgs_Context* C = sgs_CreateEngine();
        std::string err;
        sgs_SetErrOutputFunc(C, captureErr, &err);
        char* buf = nullptr;
        size_t size = 0;
        EXPECT_EQ(sgs_Compile(C, c.source, std::strlen(c.source), &buf, &size), SGS_ECOMP);
        EXPECT_EQ(err, std::string("Error: ") + c.message + "\n");
        sgs_DestroyEngine(C);
    }
    // and what compiles
    for (const char* good : {"thread (f)();", "x = 5 @ print(\"z\");", "var;", "global;", "o!A.m();",
             "x = (1, 2,);", "x = [1, 2,];", "x = {a = 1,};", "d.1 = 3; d.\"k\" = d.(1 + 1);",
             "g = function(x) = x * x;;", "x = [function(a) = a;, 5];", "x = function a.b(){};", "@x = 5;",
             "@d.a = f();", "x = \"a\" c;", "sq = function sq(x) use(y) { return x; };", "x = a ++ b;",
             "a++ print(1);", "x = a -- (1) + 2;", "++f();", "x = o!A.m()--;", "a.clear @ ();",
             "x = a ++ ();", "x = a @ (b ~ c);", "x = a ++ (b ~ c);", "x = a @ [o!f];",
             "x = a -- {k = 1 ? ()};", "x = a @ if(1, 2) @ sync();", "();", "@();", "((), 1);", "() = f();",
             "--n@();", "x = -n ++ 7;", "x = 1 + new F()() + new a[0]() + new a.b()();", "x = a -- @ -- b;",
             "a++ ++b;", "a++ @b;", "subthread new worker(1);", "class K { function(){} }",
             "f(1), var r = null;", "for (f(), global g = 1; g;) {}", "sync;", "race, sync;",
             "f = function class(){};", "x = new new F()();", "x = new new new F(1)(2)(3);",
             "x = new new a[1](2)(3);", "x = o!(f).a(2);"}) {
        SCOPED_TRACE(good);
        sgs_Context* C = sgs_CreateEngine();
        std::string err;
        sgs_SetErrOutputFunc(C, captureErr, &err);
        char* buf = nullptr;
        size_t size = 0;
        EXPECT_EQ(sgs_Compile(C, good, std::strlen(good), &buf, &size), SGS_SUCCESS);
        EXPECT_EQ(err, "");
        if (buf)
            sgs_Free(C, buf);
        sgs_DestroyEngine(C);
    }
}

} // namespace
