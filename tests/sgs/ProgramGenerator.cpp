/*
 * Writes random but reproducible script programs whose printed output two engines can be compared
 * on. A Generator turns a 64-bit seed into a splitmix64 sequence, and every random draw goes
 * through next(), so a seed and a set of switches fix the text. program() writes shared functions
 * and classes, then blocks of statements each run under pcall, and it may damage or cut the text
 * and mark the result malformed. Statement writers call the typed expression writers (numeric,
 * text, boolean, plain, any), which recurse on a falling depth down to literals and the block's
 * variables. GeneratorSwitches turn on forms where the engines are known to differ, and
 * setGeneratorSwitch sets them by the names in SWITCHES.
 */
#include "tests/sgs/ProgramGenerator.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <regex>
#include <utility>

namespace Brivell::Testing {

namespace {

using Switch = bool GeneratorSwitches::*;

// Maps each switch name to the GeneratorSwitches member it sets. setGeneratorSwitch searches this
// table and generatorSwitchNames lists it in table order. The declared size of 21 has to match the
// number of entries.
const std::array<std::pair<const char*, Switch>, 21> SWITCHES {{
    {"this_of_index_call", &GeneratorSwitches::thisOfIndexCall},
    {"decltree", &GeneratorSwitches::decltree},
    {"literal_capacity", &GeneratorSwitches::literalCapacity},
    {"cycle_collection", &GeneratorSwitches::cycleCollection},
    {"stock_only_statements", &GeneratorSwitches::stockOnlyStatements},
    {"dotted_numbers", &GeneratorSwitches::dottedNumbers},
    {"array_dot_index", &GeneratorSwitches::arrayDotIndex},
    {"unset_null_key", &GeneratorSwitches::unsetNullKey},
    {"truncated_unserialize", &GeneratorSwitches::truncatedUnserialize},
    {"sys_apply_errors", &GeneratorSwitches::sysApplyErrors},
    {"compile_messages", &GeneratorSwitches::compileMessages},
    {"ended_subthread_state", &GeneratorSwitches::endedSubthreadState},
    {"value_assignment", &GeneratorSwitches::valueAssignment},
    {"keyword_function_name", &GeneratorSwitches::keywordFunctionName},
    {"replace_null_message", &GeneratorSwitches::replaceNullMessage},
    {"explicit_min_int", &GeneratorSwitches::explicitMinInt},
    {"format_item_zero", &GeneratorSwitches::formatItemZero},
    {"utf8_offset_from", &GeneratorSwitches::utf8OffsetFrom},
    {"long_string_dump", &GeneratorSwitches::longStringDump},
    {"deep_mode_two", &GeneratorSwitches::deepModeTwo},
    {"end_of_code_messages", &GeneratorSwitches::endOfCodeMessages},
}};

// Strings no one of which is a prefix of another: the stock engine orders a string before its own
// prefix wrongly (a deliberate difference), so only these are ordered or sorted.
const char* const ORDERED_STRINGS[] = {"\"apple\"", "\"bird\"", "\"cat\"", "\"dog\"", "\"eel\"", "\"fig\"",
    "\"gnu\"", "\"Hen\"", "\"ice\"", "\"jam\""};
// Script string literals kept as source text, escapes included, so that the script's own lexer
// reads them. They include the empty string, strings that look like numbers, keywords and escapes,
// and several quoting forms, so conversions and comparisons meet all of these.
const char* const STRINGS[]
    = {"\"\"", "\"a\"", "\"ab\"", "\"abc\"", "\"Hello\"", "'x y'", "\"12\"", "\"3.5\"", "\"0x1F\"", "\"-7\"",
        "\"1e+3\"", "\" 4\"", "\"a\\tb\"", "\"\\x41\\102\"", "\"\\n\"", "\"\"\"raw\\n\"\"\"", "\"true\"",
        "\"null\"", "\"\\xff\\x80\"", "\"a,b,,c\"", "\"aaa\"", "\"AbC\"", "\"5\"", "\"10\""};
// Integer literals in several bases and forms, including the largest 64-bit value, its negation,
// and character literals with a c suffix. The smallest 64-bit value is not listed because it
// cannot be written as a literal; minIntOr writes it as an expression instead.
const char* const INTS[]
    = {"0", "1", "2", "3", "5", "7", "10", "-1", "-3", "42", "100", "255", "0x1f", "0b101", "0o17",
        "9223372036854775807", "-9223372036854775807", "4294967296", "'a'c", "\"\\n\"c", "1000000"};
// Real literals, among them forms with a trailing dot, an f suffix and exponents, and values with
// no exact binary form, such as 0.1 and 0.3.
const char* const REALS[] = {"0.5", "1.5", "2.25", "0.1", "0.3", "3.", "5f", "12.5e-1", "1.5e+3", "1e+20",
    "0.0", "7.75", "1e-7", "123456.789", "2.5"};
// Field names shared by dict writes, isset checks and dict literals. Because writes and reads draw
// from the same short list, lookups hit existing keys often.
const char* const KEYS[] = {"a", "b", "c", "k", "v", "size", "x1"};
// text with characters of one to three bytes, broken sequences and stray bytes
const char* const UTF8_STRINGS[] = {"\"a\\xc3\\xa9b\\xe2\\x82\\xacz\"", "\"\\xc3\\xa9\\xc3\\xa9\"",
    "\"\\xe2\\x82\"", "\"\\xff\\xfeA\"", "\"abc\"", "\"a\\xc3\"", "\"\\xf0\\x9f\\x98\\x80!\"", "\"x\""};
// Positions for string functions: negative, zero, inside and far past the ends of the UTF8_STRINGS
// texts.
const char* const OFFSETS[] = {"-8", "-3", "-1", "0", "1", "2", "3", "5", "7", "100"};
// constructs cut off where the code ends
const char* const CUT_CONSTRUCTS[] = {"function f", "function f()", "function f() use", "x = function",
    "x = function()", "if", "while", "do x = 1;", "do x = 1; while", "for", "for i", "for i :", "class",
    "class K", "class K :", "class K {"};

// Records one written class K0, K1, … under its name, so classOf can find it, together with the
// flags objectStatement checks before writing an operation that needs a metamethod.
struct ClassInfo {
    std::string name;
    // the metamethods the class has or inherits that decide which operations the generator writes
    bool add = false, compare = false, negate = false, call = false, getter = false, getIndex = false;
};

// Holds the random state and the text written so far. One instance writes one program: out_,
// classes_ and counter_ are never reset, so program() is meant to be called once. generateProgram
// creates a fresh instance for each call.
class Generator {
public:
    // The seed is scaled, offset and mixed once to give the starting state; the comment on mix
    // explains why it is not used as it is.
    Generator(uint64_t seed, const GeneratorSwitches& switches)
        : state_(mix(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull))
        , sw_(switches)
    {
    }

    GeneratedProgram program();

private:
    // splitmix64: the same sequence everywhere (std distributions are not). The seed is mixed
    // first: each step adds the same constant, so seeds taken plainly would be one sequence shifted
    // by a step, and consecutive seeds would write nearly the same program.
    static uint64_t mix(uint64_t z)
    {
        // Each xor with a right shift folds the high bits into the low bits before the multiply
        // carries them back up. This makes nearby inputs, such as consecutive states, give
        // unrelated outputs.
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Adds a fixed step to the state and mixes the sum. The state alone decides each value, so the
    // order of draws fixes the program: adding or moving a single pick changes everything written
    // after it.
    uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ull); }
    // Maps a draw into 0..n-1 by remainder, so n must be positive; for example, a draw of 17 gives
    // pick(5) = 2.
    int pick(int n) { return int(next() % uint64_t(n)); }
    // chance(30) is true when pick(100) gives 0 through 29, that is, for 30 of the 100 possible
    // results.
    bool chance(int percent) { return pick(100) < percent; }
    // The array size N comes from the array's type, so any list can grow without changes here.
    // Each entry is picked with equal weight.
    template <size_t N> const char* one(const char* const (&list)[N]) { return list[pick(int(N))]; }
    std::string num(int n) { return std::to_string(n); }

    // Every writer emits whole lines through this, so out_ always ends with a newline. program()
    // relies on that when it appends more lines.
    void line(const std::string& s) { out_ += s + "\n"; }

    // expressions, by what they may hold
    std::string intLit() { return one(INTS); }
    // The depth argument bounds nesting. At depth 0 or below each writer gives a literal or a
    // variable, and otherwise it recurses with a smaller depth, so generated expressions stay
    // finite.
    std::string numeric(int depth);
    std::string text(int depth);
    std::string plain(int depth);
    std::string any(int depth);
    std::string boolean(int depth);
    std::string array(int depth);
    std::string dict(int depth);
    std::string plainData(int depth);
    std::string sortable();
    // o0 or o1, the two objects that program() creates at the start of each block.
    std::string instance() { return "o" + num(pick(2)); }
    // n0..n2 and s0, s1 are locals declared at the top of every block, so these names exist inside
    // blocks. At the top level, in last(), they read as null.
    std::string numVar() { return "n" + num(pick(3)); }
    std::string strVar() { return "s" + num(pick(2)); }
    std::string key() { return one(KEYS); }
    std::string args(int count, int depth);
    std::string libraryCall(int depth);
    // The stock engine reads past the end of an empty string cut from a negative start (a
    // deliberate difference): such a string is padded to one byte first.
    static std::string nonEmptyBefore(const std::string& s, int from)
    {
        // For example, a text s with from = -2 becomes string_pad(s, 1), while from = 0 leaves s
        // as it is.
        return from < 0 ? "string_pad(" + s + ", 1)" : s;
    }

    // statements of a block (the body of a function run under pcall)
    void statement(int depth);
    void block(int depth);
    void loop(int depth);
    // Statement writers append whole lines to out_ rather than returning text, and several of them
    // use counter_ to name their locals.
    void arrayStatement();
    void dictStatement();
    void objectStatement();
    void closureStatement();
    void serializationStatement();
    void sortStatement();
    void threadStatement();
    void messageStatement();
    void switchedStatement();
    void captureStatement();
    void hierarchyStatement();
    void stringEdgeStatement();
    void deepDataStatement();
    std::string utf8Text() { return one(UTF8_STRINGS); }
    std::string offset() { return one(OFFSETS); }
    // the smallest integer as a count or an end, given as an expression (a literal cannot hold it)
    std::string minIntOr(const std::string& other)
    {
        // chance(15) is drawn only when the switch is on. Turning the switch on therefore shifts
        // every later draw, and with it the rest of the program, not just this one value.
        return sw_.explicitMinInt && chance(15) ? "(-0x7fffffffffffffff - 1)" : other;
    }

    void classes();
    void hierarchy();
    void functions();
    std::string mutate(const std::string& source);
    bool addsAvoidedForm(const std::string& original, const std::string& damaged) const;

    // The splitmix64 state, advanced by next(). No other member changes it.
    uint64_t state_;
    // Held by reference, so the switches must outlive the Generator. generateProgram keeps them
    // alive for its whole call.
    const GeneratorSwitches& sw_;
    std::string out_;
    // Filled by classes() with at least one entry before any block is written. program() picks the
    // classes of o0 and o1 from it, and objectStatement reads their flags through classOf.
    std::vector<ClassInfo> classes_;
    // Set by program() at the start of each block. objectStatement uses it to know which
    // metamethods o0 and o1 have.
    std::string blockClass_[2]; // the class of o0 and o1 in the current block
    bool hierarchy_ = false; // the classes GB : GD : GE were written
    // Filled by hierarchy() with the names its __getindex returns. hierarchyStatement writes
    // comparisons and calls only for names listed here.
    std::vector<std::string> hierarchyAnswers_; // the metamethods GB's __getindex gives
    bool answers(const std::string& name) const
    {
        return std::find(hierarchyAnswers_.begin(), hierarchyAnswers_.end(), name) != hierarchyAnswers_.end();
    }
    // The nesting level of the loop being written. loop() raises it before writing the body and
    // lowers it after the closing brace, and program() resets it for each block.
    int loopDepth_ = 0;
    // Raised each time a fresh name is made (i0, oc1, t2, cap3, …). Because all kinds of names
    // share one counter, no two generated locals get the same number.
    int counter_ = 0; // fresh names
};

// Finds a class by name with a linear search. If the name is missing it returns the first class,
// so classes must not be empty. Names from blockClass_ come from classes_, so in practice every
// lookup hits.
const ClassInfo& classOf(const std::vector<ClassInfo>& classes, const std::string& name)
{
    for (const ClassInfo& c : classes)
        if (c.name == name)
            return c;
    return classes.front();
}

// At depth 0 or below, half of the draws give an integer literal, a quarter a real literal and a
// quarter a variable n0..n2.
std::string Generator::numeric(int depth)
{
    if (depth <= 0)
        return chance(50) ? intLit() : chance(50) ? std::string(one(REALS)) : numVar();
    // Fourteen cases. The variable has two of them, cases 2 and 3, so it comes up twice as often,
    // and the default covers only case 13.
    switch (pick(14)) {
    case 0: return intLit();
    case 1: return one(REALS);
    case 2:
    case 3: return numVar();
    case 4: {
        static const char* const OPS[] = {"+", "-", "*", "/", "%", "&", "|", "^"};
        return "(" + numeric(depth - 1) + " " + one(OPS) + " " + numeric(depth - 1) + ")";
    }
    // The shift count is a literal from 0 to 63, not a generated expression.
    case 5: return "(" + numeric(depth - 1) + (chance(50) ? " << " : " >> ") + num(pick(64)) + ")";
    case 6: return (chance(50) ? "-(" : "~(") + numeric(depth - 1) + ")";
    case 7: {
        static const char* const MATH[] = {"abs", "floor", "ceil", "round", "sqrt", "sin", "cos", "atan",
            "exp", "deg2rad", "toint", "toreal"};
        return std::string(one(MATH)) + "(" + numeric(depth - 1) + ")";
    }
    case 8: {
        static const char* const MATH2[] = {"pow", "atan2", "log"};
        return std::string(one(MATH2)) + "(" + numeric(depth - 1) + ", " + numeric(depth - 1) + ")";
    }
    case 9: {
        static const char* const CONV[] = {"toint", "toreal", "parseint", "parsereal", "typeid"};
        // Conversions take a plain value of any type, so strings, null and booleans reach toint
        // and parsereal as well as numbers.
        return std::string(one(CONV)) + "(" + plain(depth - 1) + ")";
    }
    case 10: {
        static const char* const SIZES[] = {".length", "[0]", "[-1]", "[2]", ".first"};
        return text(depth - 1) + one(SIZES);
    }
    // a0 and a1 exist in every block. find takes an integer literal that may or may not be in the
    // array.
    case 11: return "a" + num(pick(2)) + (chance(50) ? ".size" : ".find(" + intLit() + ")");
    case 12: return "if(" + boolean(depth - 1) + ", " + intLit() + ", " + std::string(one(REALS)) + ")";
    default: return "(" + numeric(depth - 1) + (chance(50) ? " ?? " : " || ") + numeric(depth - 1) + ")";
    }
}

std::string Generator::text(int depth)
{
    // At depth 0 or below, 60 of 100 draws give a string literal and the rest give s0 or s1.
    if (depth <= 0)
        return chance(60) ? std::string(one(STRINGS)) : strVar();
    switch (pick(12)) {
    case 0:
    case 1: return one(STRINGS);
    case 2: return strVar();
    // $ joins two plain values of any type into a string.
    case 3: return "(" + plain(depth - 1) + " $ " + plain(depth - 1) + ")";
    case 4: return "(" + any(depth - 1) + " .. " + text(depth - 1) + ")";
    case 5: return "tostring(" + any(depth - 1) + ")";
    case 6: return "typeof(" + any(depth - 1) + ")";
    case 7: {
        static const char* const ONE[]
            = {"string_reverse", "string_toupper", "string_tolower", "string_trim"};
        return std::string(one(ONE)) + "(" + text(depth - 1) + ")";
    }
    case 8: {
        const std::string s = text(depth - 1);
        // The start runs from -3 to 3. Negative starts go through nonEmptyBefore, and half the
        // calls also pass a length from 0 to 5.
        const int from = pick(7) - 3;
        return "string_cut(" + nonEmptyBefore(s, from) + ", " + num(from)
            + (chance(50) ? ", " + num(pick(6)) : "") + ")";
    }
    case 9: return "string_repeat(" + text(depth - 1) + ", " + num(pick(4)) + ")";
    case 10: {
        // a variable the top level does not have is null there
        const std::string to = text(depth - 1);
        return "string_replace(" + text(depth - 1) + ", " + one(STRINGS) + ", "
            + (sw_.replaceNullMessage ? to : "(" + to + " ?? \"\")") + ")";
    }
    default:
        return "fmt_text(\"{d}|{s}|{x}\", " + numeric(depth - 1) + ", " + plain(depth - 1) + ", "
            + numeric(depth - 1) + ")";
    }
}

// At depth 0 or below this gives true or false evenly. Case 7, the default, gives the same literal
// at higher depths.
std::string Generator::boolean(int depth)
{
    if (depth <= 0)
        return chance(50) ? "true" : "false";
    switch (pick(8)) {
    case 0: {
        static const char* const CMP[] = {"<", "<=", ">", ">="};
        return "(" + numeric(depth - 1) + " " + one(CMP) + " " + numeric(depth - 1) + ")";
    }
    case 1: {
        static const char* const EQ[] = {"==", "!=", "===", "!=="};
        return "(" + plain(depth - 1) + " " + one(EQ) + " " + plain(depth - 1) + ")";
    }
    case 2:
        // Only ORDERED_STRINGS are ordered here, for the reason given beside that list.
        return "(" + std::string(one(ORDERED_STRINGS)) + (chance(50) ? " < " : " >= ") + one(ORDERED_STRINGS)
            + ")";
    case 3: return "!" + any(depth - 1);
    case 4: {
        static const char* const IS[]
            = {"is_numeric", "is_callable", "is_array", "is_dict", "is_map", "tobool"};
        return std::string(one(IS)) + "(" + any(depth - 1) + ")";
    }
    // d0 starts with keys a, b and c, so about three in seven of these checks find a key.
    case 5: return "isset(d0, \"" + key() + "\")";
    case 6: return "(" + boolean(depth - 1) + (chance(50) ? " && " : " || ") + boolean(depth - 1) + ")";
    default: return chance(50) ? "true" : "false";
    }
}

// values of any type but objects with metamethods (which take only objects as the other operand)
std::string Generator::plain(int depth)
{
    // At depth 0 or below only cases 0 to 3 can come up. Each of them gives a leaf, since numeric
    // and text at depth 0 give literals or variables.
    switch (pick(depth <= 0 ? 4 : 9)) {
    case 0: return numeric(depth);
    case 1: return text(depth);
    case 2: return chance(50) ? "null" : boolean(0);
    // Half of the draws give a0 or a1, a quarter d0 and a quarter m0.
    case 3: return chance(50) ? "a" + num(pick(2)) : chance(50) ? "d0" : "m0";
    case 4: return boolean(depth - 1);
    case 5: {
        static const char* const OPS[]
            = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", "$", "&&", "||", "??"};
        return "(" + plain(depth - 1) + " " + one(OPS) + " " + plain(depth - 1) + ")";
    }
    case 6: return (chance(50) ? "-(" : "~(") + plain(depth - 1) + ")";
    // F0..F2 each take two parameters, and they are called with 0 to 2 arguments.
    case 7: return "F" + num(pick(3)) + "(" + args(pick(3), depth - 1) + ")";
    default: return libraryCall(depth - 1);
    }
}

// Adds what plain leaves out: arrays, dicts, objects, calls to the variadic V0, field and map
// lookups, and the closure c0. Cases 7 to 9 fall back to plain at the same depth.
std::string Generator::any(int depth)
{
    if (depth <= 0)
        return plain(0);
    switch (pick(10)) {
    case 0: return array(depth - 1);
    case 1: return dict(depth - 1);
    case 2: return instance();
    case 3: return "V0(" + args(pick(4), depth - 1) + ")";
    // The key may be one d0 lacks, in which case the read gives a missing field.
    case 4: return "d0." + key();
    case 5: return "m0[" + plain(0) + "]";
    case 6: return "c0";
    default: return plain(depth);
    }
}

// Gives count plain values separated by commas; a count of 0 gives an empty string.
std::string Generator::args(int count, int depth)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += (i ? ", " : "") + plain(depth);
    return s;
}

// Zero to four items. A trailing comma is added in 20 of 100 draws, and only when there is at
// least one item, so "[,]" is never written.
std::string Generator::array(int depth)
{
    const int n = pick(5);
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += (i ? ", " : "") + plain(depth);
    return s + (n && chance(20) ? ",]" : "]");
}

std::string Generator::dict(int depth)
{
    // Thirty of 100 dicts are maps. In a map, half the entries use a bracketed key of any plain
    // value. Other entries use a quoted key with a space in 20 of 100 draws, and a bare name
    // otherwise.
    const bool isMap = chance(30);
    std::string s = isMap ? "map{" : "{";
    const int n = pick(4);
    for (int i = 0; i < n; ++i) {
        s += i ? ", " : "";
        if (isMap && chance(50))
            s += "[" + plain(0) + "] = " + plain(depth);
        else if (chance(20))
            s += "\"" + key() + " k\" = " + plain(depth);
        else
            s += key() + " = " + plain(depth);
    }
    return s + "}";
}

// values every serialization mode writes the same on both engines: no -0.0, no functions, no cycles
std::string Generator::plainData(int depth)
{
    // At depth 0 or below only scalars come out, in cases 0 to 3. Higher depths add arrays, dicts
    // and maps, each one level shallower.
    switch (pick(depth <= 0 ? 4 : 7)) {
    case 0: return intLit();
    // 30 of 100 draws give null; the other 70 are split evenly between true and 2.5.
    case 1: return chance(30) ? "null" : chance(50) ? "true" : "2.5";
    case 2: return one(STRINGS);
    case 3: return one(REALS);
    case 4: {
        std::string s = "[";
        for (int i = 0, n = pick(4); i < n; ++i)
            s += (i ? ", " : "") + plainData(depth - 1);
        return s + "]";
    }
    case 5: {
        std::string s = "{";
        for (int i = 0, n = pick(4); i < n; ++i)
            s += std::string(i ? ", " : "") + one(KEYS) + " = " + plainData(depth - 1);
        return s + "}";
    }
    default: {
        std::string s = "map{";
        for (int i = 0, n = pick(3); i < n; ++i)
            s += (i ? ", [" : "[") + plainData(0) + "] = " + plainData(depth - 1);
        return s + "}";
    }
    }
}

// an array of distinct ints or of distinct prefix-free strings: their sorted order is defined
std::string Generator::sortable()
{
    // Forty of 100 arrays hold strings. A string value picks an index from 0 to 9 into
    // ORDERED_STRINGS, and an int value lies in -20..19.
    const bool strings = chance(40);
    std::vector<int> values;
    // One to seven draws, with duplicates dropped. For example, the draws 4, 4, -7 give [4, -7].
    // The result always has at least one item, because the first draw can never be a duplicate.
    for (int i = 0, n = 1 + pick(7); i < n; ++i) {
        int v = strings ? pick(10) : pick(40) - 20;
        bool seen = false;
        for (int w : values)
            seen = seen || w == v;
        if (!seen)
            values.push_back(v);
    }
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i)
        s += (i ? ", " : "") + (strings ? std::string(ORDERED_STRINGS[values[i]]) : num(values[i]));
    return s + "]";
}

std::string Generator::libraryCall(int depth)
{
    // Sixteen library calls on generated texts. Regex patterns are written with their own
    // delimiters, such as / and #, inside script strings.
    switch (pick(16)) {
    case 0: return "string_find(" + text(depth) + ", " + text(0) + ")";
    case 1: return "string_count(" + text(depth) + ", \"a\")";
    case 2: return "string_pad(" + text(depth) + ", " + num(pick(8)) + ", \"*\", " + num(pick(4)) + ")";
    case 3: return "string_explode(" + text(depth) + ", \",\")";
    case 4: return "string_implode(a" + num(pick(2)) + ", \"-\")";
    case 5: {
        const std::string s = text(depth);
        // The start runs from -1 to 3, and a start of -1 goes through nonEmptyBefore.
        const int from = pick(5) - 1;
        return "string_part(" + nonEmptyBefore(s, from) + ", " + num(from) + ", " + num(pick(4)) + ")";
    }
    case 6: return "re_match(" + text(depth) + ", \"/[a-c]+/\")";
    case 7: return "re_replace(" + text(depth) + ", \"/([a-z])b/\", \"<$1>\")";
    case 8: return "re_match_all(" + text(depth) + ", \"#\\\\w+#\", RE_RETURN_CAPTURED)";
    case 9: return "string_compare(" + text(depth) + ", " + text(depth) + ")";
    case 10: return "hash_fnv(" + text(depth) + ")";
    case 11: return "string_utf8_decode(" + text(depth) + ")";
    case 12: return "fmt_base64_decode(\"QUJD\")";
    case 13: return "dict_size(d0)";
    case 14: return "get_keys(" + (chance(50) ? std::string("d0") : "m0") + ")";
    default: return "chr(" + numeric(depth) + ")";
    }
}

// Writes one to three classes, K0 onward. Every class has a constructor that stores v and counts
// instances in made, together with get, add and twice. Metamethods are drawn at random, and their
// flags are stored in classes_.
void Generator::classes()
{
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) {
        ClassInfo c;
        c.name = "K" + num(i);
        std::string head = "class " + c.name;
        // Each class after the first derives, in 60 of 100 cases, from a random earlier class in
        // 0..i-1. It takes a copy of the base's flags, renamed, because the metamethods it
        // inherits still decide which operations are valid.
        if (i > 0 && chance(60)) {
            const ClassInfo& base = classes_[size_t(pick(i))];
            head += " : " + base.name;
            ClassInfo inherited = base;
            inherited.name = c.name;
            c = inherited;
        }
        line(head + " {");
        line("global made = 0;");
        line("function __construct(v){ this.v = v; " + c.name + ".made += 1; }");
        line("function get(){ return this.v; }");
        line("function add(x){ this.v += x; return this; }");
        // In a derived class, 60 of 100 draws make twice call the base's get through this!Base.
        // The base name is read back out of the head, after ": ".
        if (head.find(':') != std::string::npos && chance(60)) {
            const std::string base = head.substr(head.find(':') + 2);
            line("function twice(){ return this!" + base + ".get() * 2; }");
        } else
            line("function twice(){ return this.get() * 2; }");
        if (chance(40))
            line("function __inherited(n){ println(\"inherited \", this.__name, \" by \", n); }");
        // The inherited flag short-circuits the draw. A class whose base has __add keeps the flag,
        // writes its own __add, and makes no chance() draw for it.
        if ((c.add = c.add || chance(40)))
            line("function __add(a, b){ return new " + c.name + "(a.v + b.v); }");
        if (chance(30)) {
            c.compare = true;
            line("function __compare(a, b){ return a.v - b.v; }");
        }
        if ((c.negate = c.negate || chance(30)))
            line("function __negate(){ return new " + c.name + "(-this.v); }");
        if (chance(30))
            line("function __tobool(){ return this.v > 2; }");
        if (chance(40))
            line("function __tostring(){ return \"" + c.name + "<\" $ this.v $ \">\"; }");
        if ((c.call = c.call || chance(30)))
            line("function __call(t, x){ return [typeof(t), this.v, x]; }");
        // Drawing __getindex clears getter, so objectStatement reads .zz rather than .double for
        // this class. A getter is drawn only when no __getindex was inherited.
        if (chance(30)) {
            c.getIndex = true;
            c.getter = false;
            line("function __getindex(k){ if (k == \"zz\") return \"virtual\"; }");
        } else if (!c.getIndex && chance(50)) {
            c.getter = true;
            line("function __get_double(){ return this.v * 2; }");
            line("function __set_double(x){ this.v = x / 2; }");
        }
        if (chance(20))
            line("function __typeof(){ return \"" + c.name + "\"; }");
        if (chance(20))
            line("function __clone(){ return new " + c.name + "(this.v + 1); }");
        line("}");
        classes_.push_back(c);
    }
    // The decltree sample is written only under its switch. It builds a Tree whose children the
    // Node metamethods collect into kids.
    if (sw_.decltree && chance(30)) {
        line("class Node { function __construct(){ this.kids = []; }");
        line("function __add_child(p, k, a){ var n = { name = k, arg = a }; p.kids.push(n); n.kids = []; "
             "return n; }");
        line("function __set_attrib(p, k, v){ p[k] = v; } }");
        line("decltree Tree : Node { size = 3; leaf(1) { color = \"red\"; } leaf(2) {} }");
        line("t = new Tree(); println(t.size, \" \", t.kids.size, \" \", t.kids[0].color);");
    }
}

// H is the handler that every block's pcall uses, and it prints each message. V0 reports its
// variadic arguments, M0 returns three values for multiple assignment, and R0 recurses n levels.
// F0..F2 each get one of four bodies.
void Generator::functions()
{
    line("function H(level, text){ println(\"msg \", level, \": \", text); return 0; }");
    line("function V0(){ return va_arg_count() $ \":\" $ va_get_args() $ \":\" $ (@va_get_arg(1)); }");
    line("function M0(x){ return x, [x], \"third\"; }");
    line("function R0(n){ if (n <= 0) return 0; return n + R0(n - 1); }");
    for (int i = 0; i < 3; ++i) {
        switch (pick(4)) {
        case 0: line("function F" + num(i) + "(a, b){ return a + b; }"); break;
        case 1: line("function F" + num(i) + "(a, b){ return a $ \"/\" $ b; }"); break;
        case 2: line("function F" + num(i) + "(a, b) = if(a, b, a);"); break;
        default:
            line("function F" + num(i)
                + "(a, b){ var r = 0; for (var i = 0; i < 3; i++) r += toint(a) * i; "
                  "defer println(\"defer F\"); return r; }");
        }
    }
}

// The braces hold one to three statements at the same depth. The if branches of statement() use
// this.
void Generator::block(int depth)
{
    line("{");
    for (int i = 0, n = 1 + pick(3); i < n; ++i)
        statement(depth);
    line("}");
}

// Writes one of five loop shapes with a fresh counter name. Each pass prints "pass" and runs one
// or two statements one level shallower. The loop may end with a conditional break or continue.
void Generator::loop(int depth)
{
    const std::string i = "i" + num(counter_++);
    ++loopDepth_;
    switch (pick(5)) {
    case 0:
        line("var " + i + " = 0;");
        // In the while form the counter is raised at the top of the body, so "pass" prints 1
        // through the bound.
        line("while (" + i + " < " + num(1 + pick(4)) + ") {");
        line(i + "++;");
        break;
    case 1: line("for (var " + i + " = 0; " + i + " < " + num(1 + pick(4)) + "; " + i + "++) {"); break;
    case 2:
        // A range for with a start from 0 to 2, an end from 0 to 5 and a step of 1 or 2. Some
        // ranges therefore run no passes at all.
        line("for " + i + " : (" + num(pick(3)) + ", " + num(pick(6)) + ", " + num(1 + pick(2)) + ") {");
        break;
    case 3: line("for " + i + " :. (0, 1, 0.25) {"); break;
    default: {
        static const char* const OVER[] = {"a0", "a1", "d0", "m0"};
        line("foreach (" + i + ", v" + i + " : " + one(OVER) + ") {");
        line("println(\"each \", " + i + ", \" \", v" + i + ");");
    }
    }
    line("println(\"pass \", " + i + ");");
    for (int k = 0, n = 1 + pick(2); k < n; ++k)
        statement(depth - 1);
    if (chance(30))
        line("if (" + boolean(1) + ") " + (chance(50) ? "break;" : "continue;"));
    // break 2 and continue 2 are written only when this loop sits inside another generated loop,
    // so there is always an outer loop for them to reach.
    if (loopDepth_ > 1 && chance(20))
        line(chance(50) ? "break 2;" : "continue 2;");
    line("}");
    --loopDepth_;
}

// Changes or reads a0 or a1 in one of fourteen ways, then prints the array, so every change shows
// up in the output.
void Generator::arrayStatement()
{
    const std::string a = "a" + num(pick(2));
    switch (pick(14)) {
    case 0: line(a + ".push(" + plain(1) + (chance(50) ? ", " + plain(0) : "") + ");"); break;
    case 1: line("println(" + a + ".pop(), " + a + ".shift());"); break;
    // The insert position runs from -2 to 2, so negative positions and positions past the end both
    // occur.
    case 2: line(a + ".unshift(" + plain(1) + ").insert(" + num(pick(5) - 2) + ", " + plain(0) + ");"); break;
    case 3: line(a + ".erase(" + num(pick(3)) + (chance(50) ? ", " + num(pick(3)) : "") + ");"); break;
    case 4: line("println(" + a + ".part(" + num(pick(4) - 1) + ", " + num(pick(3)) + "));"); break;
    case 5: line(a + ".reverse(); " + a + ".resize(" + num(pick(5)) + ");"); break;
    case 6:
        line("println(" + a + ".find(" + plain(0) + "), " + a + ".remove(" + plain(0) + ", false, true));");
        break;
    case 7: line("println(" + a + ".unique(), " + a + ".first, " + a + ".last);"); break;
    case 8: line(a + "[" + num(pick(4)) + "] = " + plain(1) + ";"); break;
    case 9:
        line("println(array_filter(" + a + "), array_process(clone(" + a
            + "), function(v, i){ return i $ v; }));");
        break;
    case 10: line("println(get_concat(" + a + ", d0), get_merged(d0, {z = 1}), " + a + ".size);"); break;
    case 11: line(a + "[]{ [0] = " + plain(0) + ", [1] = " + plain(0) + " };"); break;
    case 12: line(a + ".clear().push(1, 2, 3);"); break;
    default: line(a + ".reserve(" + num(pick(9)) + "); println(" + a + ".size);"); break;
    }
    line("println(" + a + ");");
}

void Generator::dictStatement()
{
    switch (pick(9)) {
    case 0: line("d0." + key() + " = " + plain(1) + ";"); break;
    case 1: line("d0[\"" + key() + "\"] = " + plain(1) + ";"); break;
    case 2: line("unset(d0, \"" + key() + "\");"); break;
    case 3: line("d0.{ a = " + plain(0) + ", q = " + plain(0) + " };"); break;
    case 4: line("m0[" + plain(0) + "] = " + plain(1) + ";"); break;
    case 5: line("unset(m0, " + plain(0) + ");"); break;
    case 6: line("println(get_values(d0), dict_filter(d0, function(v, k){ return k != \"a\"; }));"); break;
    case 7: line("println(map_process(m0, function(v, k){ return typeof(v); }));"); break;
    default: line("d0." + key() + " += " + numeric(1) + ";"); break;
    }
    // Both containers and their sizes are printed after every change, so each change is visible.
    line("println(d0, \" \", m0, \" \", dict_size(d0), \" \", map_size(m0));");
}

void Generator::objectStatement()
{
    const int k = pick(2);
    const std::string o = "o" + num(k);
    // c and other describe the classes of the chosen object and the other one. Each operation
    // below is written only if the metamethods it needs are present.
    const ClassInfo& c = classOf(classes_, blockClass_[k]);
    const ClassInfo& other = classOf(classes_, blockClass_[1 - k]);
    switch (pick(12)) {
    case 0:
        line("println(" + o + ".get(), \" \", " + o + ".twice(), \" \", " + o + ".add(" + numeric(1)
            + ").v);");
        break;
    case 1: line("println(" + o + ", \" \", typeof(" + o + "), \" \", " + c.name + ".made);"); break;
    case 2:
        // With __add, the two objects are added and .v is read from the result. Without it, the
        // object is added to a plain value.
        if (c.add)
            line("println((" + o + " + o" + num(1 - k) + ").v);");
        else
            line("println(" + o + " + " + plain(0) + ");");
        break;
    case 3:
        // Comparisons are written only when both classes have __compare or neither does. In the
        // mixed case nothing is written.
        if (c.compare && other.compare)
            line("println(o0 < o1, o0 == o1, o0 <=> o1, o1 >= o0);");
        else if (!c.compare && !other.compare)
            line("println(o0 == o1, o0 != " + plain(0) + ", o0 === o0);");
        break;
    // .v is read only when __negate returns a new object. Otherwise the result of negation is
    // printed as it is.
    case 4: line("println((-" + o + ")" + (c.negate ? ".v" : "") + ");"); break;
    case 5: line("println(if(" + o + ", \"yes\", \"no\"), !" + o + ");"); break;
    case 6:
        if (c.call)
            line("println(" + o + "(" + plain(0) + "), d0.{ f = " + o + " }.f(1));");
        break;
    case 7:
        // With the getter, double is set and read back, and v is printed to show that the setter
        // halved the value. Otherwise the missing fields zz and nothing are read, and __getindex
        // answers for zz.
        if (c.getter)
            line(o + ".double = " + numeric(1) + "; println(" + o + ".double, " + o + ".v);");
        else
            line("println(" + o + ".zz, " + o + ".nothing);");
        break;
    // a copy apart (without __clone it is a plain dict, which only the stock engine calls through
    // its own entries); the class's name, not a comparison with it: a class may have __compare,
    // which the stock engine crashes on when the other operand is not an object
    case 8: {
        // A fresh name, so that several copies in one block do not clash.
        const std::string copy = "oc" + num(counter_++);
        line("var " + copy + " = clone(" + o + "); println(" + copy + ".v, (metaobj_get(" + copy
            + ") ?? {}).__name);");
        break;
    }
    case 9: line(o + ".v " + (chance(50) ? "+= " : "*= ") + numeric(1) + "; println(" + o + ".v);"); break;
    case 10:
        if (sw_.thisOfIndexCall)
            line("println(" + o + "[\"get\"](), (" + o + ".get)());");
        else
            line("println(" + o + "!" + c.name + ".get(), " + c.name + ".get.apply(" + o + ", []));");
        break;
    default:
        line("println(new F0(" + plain(0) + ", " + plain(0) + "), (new " + c.name + "(" + numeric(0)
            + ")).v);");
    }
}

void Generator::closureStatement()
{
    // n is one of n0..n2, so a closure that captures it shares a name with later statements in the
    // block.
    const std::string n = numVar();
    const std::string c = "cl" + num(counter_++);
    switch (pick(5)) {
    case 0:
        // The closure changes its captured copy. The print of n after the calls shows whether the
        // local itself changed.
        line("var " + c + " = function(x) use(" + n + "){ " + n + " += x; return " + n + "; };");
        line("println(" + c + "(" + numeric(0) + "), " + c + "(1), " + n + ");");
        line(n + " = " + numeric(1) + "; println(" + c + "(0), \" \", typeof(" + c + "));");
        break;
    case 1:
        line("var " + c + " = [];");
        line("for (var j = 0; j < 3; j++) " + c + ".push(function() use(j){ return j; });");
        line("println(" + c + "[0](), " + c + "[2]());");
        break;
    case 2:
        // Replaces the block's c0, which any() and serializationStatement also use.
        line("c0 = function(a, b) use(s0){ s0 $= a; return s0 $ b $ va_arg_count(); };");
        line("println(c0(" + plain(0) + ", " + plain(0) + ", 3), s0, c0.apply(null, [1, 2]));");
        break;
    case 3:
        // Assigns M0's three return values to two targets, n and s1.
        line("(" + n + ", s1) = M0(" + numeric(1) + ");");
        line("println(" + n + ", s1, sys_apply(V0, null, [" + args(pick(3), 0) + "]));");
        break;
    default: line("println(R0(" + num(pick(30)) + "), V0(), V0(" + args(1 + pick(4), 1) + "));");
    }
}

void Generator::serializationStatement()
{
    // One data text drawn once and written into every call below, so that serializing and
    // unserializing handle the same value.
    const std::string v = plainData(2);
    switch (pick(7)) {
    case 0: line("println(hash_fnv(serialize(" + v + ")), \" \", hash_fnv(serialize(" + v + ", 1)));"); break;
    case 1: line("printvar(unserialize(serialize(" + v + ")));"); break;
    case 2: line("printvar(unserialize(serialize(" + v + ", 1), 1));"); break;
    case 3: line("println(serialize(" + v + ", 3), \" \", sgson_encode(" + v + ", \"  \"));"); break;
    case 4: line("printvar(sgson_decode(sgson_encode(" + v + ")));"); break;
    case 5:
        // Functions and the closure c0 go through serialize and come back out callable.
        line("println(unserialize(serialize(function(x){ return x * 3; }))(" + numeric(0) + "), "
            + "unserialize(serialize(c0))(1, 2));");
        break;
    default: line("println(dumpvar(" + v + "), sgson_decode(\"{a=[1,2],b=\\\"x\\\"}\"));");
    }
    // Under its switch, 20 of 100 statements also unserialize a short garbage string.
    if (sw_.truncatedUnserialize && chance(20))
        line("println(unserialize(\"garba\"));");
}

void Generator::sortStatement()
{
    // A fresh name, so that several sorted arrays in one block do not clash.
    const std::string s = "t" + num(counter_++);
    line("var " + s + " = " + sortable() + ";");
    switch (pick(4)) {
    case 0: line(s + ".sort(" + (chance(50) ? "true" : "") + ");"); break;
    case 1:
        line(s + ".sort_custom(function(a, b){ return a <=> b; }, " + (chance(50) ? "true" : "false") + ");");
        break;
    case 2: line(s + ".sort_custom(function(a, b){ return b <=> a; });"); break;
    default: {
        // Builds a key array of negated indexes, one for each item, to pass to sort_mapped.
        line("var k" + s + " = []; foreach (i, v : " + s + ") k" + s + ".push(-i);");
        line(s + ".sort_mapped(k" + s + ");");
    }
    }
    line("println(" + s + ");");
}

void Generator::threadStatement()
{
    const std::string t = "th" + num(counter_++);
    switch (pick(5)) {
    case 0:
        // The coroutine yields twice and then returns. The following lines resume it with new
        // values and print running, can_resume and not_started along the way.
        line("var " + t
            + " = co_create(function(a){ var r = yield(a, 2); println(\"got \", r); r = yield(3); return "
              "\"done \" $ r; });");
        line("println(co_resume(" + t + ", " + plain(0) + "), \" \", " + t + ".running);");
        line("println(" + t + ".resume(\"B\"), \" \", co_resume(" + t + ", \"C\"), \" \", " + t
            + ".can_resume);");
        line("println(co_resume(" + t + "), " + t + ".not_started);");
        break;
    case 1:
        line("var " + t
            + " = thread_create(function(n){ for (var i = 0; i < n; i++) { println(\"tick \", i); "
              "yield(0.5); } return 1; }, null, "
            + num(1 + pick(3)) + ");");
        line(
            "var w" + t + " = thread_create(function(t){ sync(t); println(\"joined\"); }, null, " + t + ");");
        // The scheduler loop stops after eight steps even if threads remain, so a thread that
        // never ends cannot hang the program.
        line("for (var q = 0; q < 8 && process_threads(0.5) > 0; q++) println(\"step \", q);");
        break;
    case 2:
        line("var e" + t + " = event();");
        line("var " + t
            + " = subthread_create(function(){ while (true) { println(\"loop\"); yield(); } }, null);");
        line(t + ".end_on(e" + t + ");");
        // The event is signaled between two scheduler runs, so the subthread has run at least once
        // before it is ended.
        line("process_threads(0); e" + t + ".signaled = true; process_threads(0);");
        // Without the switch only was_aborted is printed. The running and can_resume state, and
        // resuming an ended subthread, are left out.
        line("println(" + t + ".was_aborted"
            + (sw_.endedSubthreadState ? ", \" \", " + t + ".running, \" \", " + t + ".can_resume"
                                       : std::string())
            + ");");
        if (sw_.endedSubthreadState)
            line("println(" + t + ".resume(1), \" \", " + t + ".running, \" \", " + t + ".was_aborted);");
        break;
    case 3:
        line("var " + t + " = thread_create(function(){ race(2, 5); println(\"raced\"); }, null);");
        line("process_threads(1); process_threads(1.5); println(" + t + ".running);");
        break;
    default:
        line("var " + t + " = thread_create(function(){ yield(); println(\"never\"); }, null);");
        // The thread is aborted before it is ever scheduled, so "never" should not print.
        line("println(abort(" + t + "), \" \", " + t + ".was_aborted); process_threads(1);");
    }
}

void Generator::messageStatement()
{
    switch (pick(8)) {
    case 0: line("WARNING(\"careful \" $ " + plain(0) + ");"); break;
    // The error inside pcall goes to H, and the line after the error shows whether the function
    // went on.
    case 1: line("pcall(function(){ ERROR(\"inner\"); println(\"after error\"); }, H);"); break;
    case 2: line("pcall(function(){ println(1 / 0); undefined_fn(); });"); break;
    case 3: line("assert(" + boolean(1) + ", \"checked\");"); break;
    // @ suppresses the messages from a missing key and from a modulo by zero.
    case 4: line("println(@d0.nokey, @(" + plain(1) + " % 0));"); break;
    case 5: line("println(eval(\"return 1 + \" $ " + numeric(0) + " $ \";\"));"); break;
    // eval is given code that does not compile, so a compile error is reported at run time.
    case 6: line("println(eval(\"x = (\"));"); break;
    // Calls a number and then prints, which shows that the block goes on after the call error.
    default: line("println(" + numeric(1) + "()); println(\"go on\");");
    }
}

// stock behaviour we do not match yet, one switch each
void Generator::switchedStatement()
{
    // Each case writes something only under its switch. The draw for the case happens either way,
    // but draws inside the case only happen when its switch is on.
    switch (pick(5)) {
    case 0:
        if (sw_.stockOnlyStatements) {
            static const char* const FORMS[] = {"x = n0 ++ n1;", "++F0(1, 2);", "sync;",
                "f(1), var r = null;", "n0++ println(1);", "a0.clear @ ();", "--n0 @ ();",
                "++n0 ++ (); println(n0);", "n0++ ++n1; n1++ @n0; println(n0, n1);",
                "println(-n0 ++ n1 @ s0);", "println(n0 @ (n1 ~ n2), n0 ++ (n2 ~ s0), n0, s0 -- [o0!s1]);"};
            line(one(FORMS));
            line("println(\"stock only\");");
        }
        break;
    case 1:
        if (sw_.arrayDotIndex)
            line("println(a0.1, a0.0);");
        break;
    case 2:
        if (sw_.valueAssignment) {
            static const char* const FORMS[] = {"F0(1, 2) = 3; n0 + n1 = 2; -n2 = 1; println(n0, n1, n2);",
                "println(F0(1, 2) += 1, -n0 = 5, !n1 ||= n2, n0 $ n1 $= \"x\", n0, n1);",
                "(n0, F0(3, 4)) = F0(5, 6); println(n0, (n1 * 2, F0(1, 1)) = F0(2, 2), n1);"};
            line(one(FORMS));
        }
        if (sw_.unsetNullKey)
            line("unset(d0, null);");
        break;
    case 3:
        if (sw_.sysApplyErrors)
            line("println(sys_apply(null, null, []), sys_apply(V0, null, 5));");
        break;
    default:
        if (sw_.literalCapacity)
            line("println([1, 2, 3, 4, 5].capacity, a0.capacity);");
        if (sw_.cycleCollection)
            line("println((function(){ var x = [], y = [x]; x.push(y); x = null; y = null; return "
                 "gc_collect(); })());");
    }
}

// Closures over loop variables and functions that return functions. A numeric `for` counter is
// never captured: the stock engine reads it as null there, a fault ours mends.
void Generator::captureStatement()
{
    // Each case captures values in closures and calls them later. The name cap<n> is fresh for
    // each statement.
    const std::string c = "cap" + num(counter_++);
    switch (pick(6)) {
    case 0: {
        static const char* const OVER[] = {"a0", "a1", "d0", "m0"};
        line("var " + c + " = []; foreach (k, v : " + one(OVER) + ") " + c
            + ".push(function() use(k, v){ return k $ \"=\" $ v; });");
        line("foreach (f : " + c + ") print(f(), \" \"); println(" + c + ".size);");
        break;
    }
    case 1: {
        const std::string w = "w" + c;
        line("var " + w + " = 0, " + c + " = [];");
        // A while counter, not a for counter, is captured. Each closure adds 10 to its own copy,
        // and the print of w afterwards shows whether the loop's variable changed.
        line("while (" + w + " < " + num(1 + pick(4)) + ") { " + w + "++; " + c + ".push(function() use(" + w
            + "){ " + w + " += 10; return " + w + "; }); }");
        line("println(" + c + "[0](), " + c + "[" + c + ".size - 1](), " + w + ");");
        break;
    }
    case 2:
        line("var " + c + " = [];");
        line("for (var j = 0; j < " + num(1 + pick(4)) + "; j++) { var t = j * " + numeric(0) + "; " + c
            + ".push(function() use(t, j){ t $= \"+\"; return t $ \":\" $ j; }); }");
        line("foreach (f : " + c + ") print(f(), \" \"); println(" + c + "[0]());");
        break;
    case 3:
        // A function that returns a closure over its argument. Calling it twice gives closures
        // with separate captured values.
        line("var " + c + " = function(x){ return function(y) use(x){ x += y; return x; }; };");
        line("var f" + c + " = " + c + "(" + numeric(0) + "); println(f" + c + "(1), f" + c + "(" + numeric(0)
            + "), " + c + "(3)(4));");
        break;
    case 4:
        // Two closures capture the same n. The print shows whether inc's change is seen by get.
        line("var " + c + " = function(){ var n = " + intLit()
            + "; return function() use(n){ n++; return n; }, function() use(n){ return n; }; };");
        line("var inc" + c + ", get" + c + "; (inc" + c + ", get" + c + ") = " + c + "(); inc" + c
            + "(); println(inc" + c + "(), get" + c + "());");
        break;
    default:
        line("var " + c
            + " = function(a){ return function(b) use(a){ return function(c) use(a, b){ return a $ b $ c; }; "
              "}; };");
        line("println(" + c + "(" + plain(0) + ")(" + plain(0) + ")(" + plain(0) + "));");
    }
}

// GB answers through its __getindex for metamethods its derived classes GD and GE lack.
void Generator::hierarchy()
{
    // Each answer is included in __getindex with a 50 percent chance, so GB provides a random
    // subset of these metamethods by name.
    static const std::pair<const char*, const char*> ANSWERS[] = {
        {"__tostring", "function(){ return \"GB-text \" $ this.w; }"},
        {"__typeof", "function(){ return \"GB-type\"; }"},
        {"__tobool", "function(){ return this.w > 2; }"},
        {"__compare", "function(a, b){ return a.w - b.w; }"},
        {"__add", "function(a, b){ return a.w + b.w; }"},
        {"__negate", "function(){ return -this.w; }"},
        {"__clone", "function(){ return \"copy of \" $ this.w; }"},
        {"__call", "function(t, x){ return [typeof(t), this.w, x]; }"},
    };
    std::string getIndex = "function __getindex(k){ println(\"GB asked for \", k); ";
    // Cleared so that the list matches the __getindex written by this call.
    hierarchyAnswers_.clear();
    for (const auto& [name, body] : ANSWERS)
        if (chance(50)) {
            hierarchyAnswers_.emplace_back(name);
            getIndex += std::string("if (k == \"") + name + "\") return " + body + "; ";
        }
    // The text in getIndex leaves the method body open; the first closing brace ends __getindex
    // and the second ends GB.
    line("class GB { function __construct(w){ this.w = w; } " + getIndex + "} }");
    // GD may define its own __tostring and __negate, which would take precedence over GB's answers
    // for GD and GE.
    line(std::string("class GD : GB { ") + (chance(40) ? "function __tostring(){ return \"GD-text\"; } " : "")
        + (chance(30) ? "function __negate(){ return \"GD-neg\"; } " : "") + "}");
    line("class GE : GD { }");
    // From here on, statement() may write hierarchyStatement in place of a capture.
    hierarchy_ = true;
}

void Generator::hierarchyStatement()
{
    static const char* const CLASSES[] = {"GB", "GD", "GE"};
    const std::string g = "g" + num(counter_++), h = "h" + g;
    // g and h are each an instance of GB, GD or GE, with w from 0 to 4.
    line("var " + g + " = new " + one(CLASSES) + "(" + num(pick(5)) + "), " + h + " = new " + one(CLASSES)
        + "(" + num(pick(5)) + ");");
    switch (pick(7)) {
    case 0: line("println(" + g + ", \" \", tostring(" + h + "));"); break;
    case 1:
        line("println(typeof(" + g + "), \" \", if(" + g + ", \"yes\", \"no\"), \" \", !" + h + ");");
        break;
    // objects without __compare are ordered by address, which differs between engines
    case 2:
        // Written only when __getindex answers __compare. The comment above this case gives the
        // reason.
        if (answers("__compare"))
            line("println((new GD(" + num(pick(5)) + ")) < (new GE(" + num(pick(5)) + ")), (new GE("
                + num(pick(5)) + ")) <=> (new GD(" + num(pick(5)) + ")));");
        break;
    case 3: line("println(" + g + " + " + h + ");"); break;
    case 4: line("println(-" + g + ", \" \", clone(" + h + "));"); break;
    // a derived class's instance: the stock engine also asks an object's own __getindex for __call,
    // and it names the missing one otherwise
    case 5:
        // Written only when __getindex answers __call. The called object is a GD or GE instance,
        // as the comment above this case explains.
        if (answers("__call"))
            line("println((new " + std::string(chance(50) ? "GD" : "GE") + "(" + num(pick(5)) + "))("
                + plain(0) + "), " + g + ".w, " + g + ".nothing);");
        break;
    default: line("println(" + g + ".w, \" \", metaobj_get(" + g + ").__name);");
    }
}

// utf8 and string functions at the edges of their offsets, counts and input. Never an empty pad,
// needle or translation key, nor a count past 32 bits (stock faults ours mends).
void Generator::stringEdgeStatement()
{
    // One UTF-8 text from UTF8_STRINGS, used by whichever case is drawn.
    const std::string s = utf8Text();
    switch (pick(12)) {
    case 0:
        // The optional second position may be the smallest integer, by way of minIntOr.
        line("println(string_utf8_length(" + s + ", " + offset()
            + (chance(50) ? ", " + minIntOr(offset()) : "") + "));");
        break;
    case 1: {
        static const char* const CODES[]
            = {"97", "233", "8364", "0x1F600", "0x10FFFF", "0x110000", "-1", "0xD800", "0x7f"};
        line("println(string_utf8_decode(" + s + "), \" \", string_utf8_encode(" + one(CODES) + ", "
            + one(CODES) + "));");
        break;
    }
    case 2:
        // Without the switch, the start is either left out or 0. With it, any of OFFSETS can be
        // the start.
        line("println(string_utf8_offset(" + s + ", " + num(pick(6))
            + (sw_.utf8OffsetFrom ? ", " + offset() : std::string(chance(50) ? ", 0" : "")) + "));");
        break;
    case 3:
        // from a start outside the string the loop's variables differ on purpose
        line("foreach (i, c : string_utf8_iterator(" + s + (chance(50) ? ", 0" : "")
            + ")) print(i, \":\", c, \" \"); println();");
        break;
    case 4:
        line("println(string_part(" + s + ", " + offset() + (chance(70) ? ", " + minIntOr(offset()) : "")
            + "), \"|\", string_cut(" + s + ", " + offset() + (chance(70) ? ", " + minIntOr(offset()) : "")
            + "));");
        break;
    case 5: {
        static const char* const NEEDLES[] = {"\"b\"", "\"\\xc3\\xa9\"", "\"z\"", "\"ab\"", "\"\\xff\""};
        line("println(string_find(" + s + ", " + one(NEEDLES) + ", " + offset() + "), \" \", string_find_rev("
            + s + ", " + one(NEEDLES) + ", " + offset() + "), \" \", string_count(" + s + ", " + one(NEEDLES)
            + ", " + (chance(50) ? "true" : "false") + "));");
        break;
    }
    case 6: {
        static const char* const PADS[] = {"\"*\"", "\"xy\"", "\"\\xc3\\xa9\""};
        line("println(string_pad(" + s + ", " + num(pick(12)) + ", " + one(PADS) + ", " + num(pick(4))
            + "));");
        break;
    }
    case 7: {
        static const char* const CHARS[] = {"\" \"", "\"ax\"", "\"\\xc3\"", "\"!z\""};
        line("println(string_trim(" + s + ", " + one(CHARS) + ", " + num(1 + pick(3)) + "));");
        break;
    }
    case 8:
        line("println(string_translate(" + s
            + ", {a = \"A\", \"\\xc3\" = \"<\", bz = \"!\"}), \" \", string_replace(" + s
            + ", [\"a\", \"\\xa9\"], [\"1\", \"22\"]));");
        break;
    case 9:
        line("println(string_format(\""
            + std::string(sw_.formatItemZero && chance(50) ? "[{0}|{1}]" : "{1}|{2}|{1}") + "\", " + s + ", "
            + plain(0) + "));");
        break;
    case 10:
        line("println(string_repeat(" + s + ", " + num(pick(4)) + "), \" \", string_reverse(" + s
            + "), \" \", string_toupper(" + s + "), \" \", string_utf8_decode(string_reverse(" + s + ")));");
        break;
    default: {
        const std::string l = "long" + num(counter_++);
        // Repeats the text 100 to 2099 times, so the results of length, find, cut and hash on long
        // strings reach the output.
        line("var " + l + " = string_repeat(" + s + ", " + num(100 + pick(2000)) + ");");
        line("println(" + l + ".length, \" \", string_utf8_length(" + l + "), \" \", string_find(" + l
            + ", \"z\", -5), \" \", string_cut(" + l + ", -7), \" \", hash_fnv(" + l + "));");
        if (sw_.longStringDump)
            line("println(dumpvar(" + l + ").length, \" \", dumpvar_ext(" + l + ", 2).length);");
    }
    }
}

// Data nested deep, through every serialization mode and back (modes 1 and 3 refuse 256 levels on
// purpose).
void Generator::deepDataStatement()
{
    // Builds data nested depth levels deep, sends it through one serialization mode and back, and
    // counts the levels it gets back.
    const std::string d = "dd" + num(counter_++), u = "u" + d, e = "e" + d;
    const int mode = 1 + pick(3);
    // The depth is usually 1 to 250. Under the switch, half of the mode 2 round trips use 256 to
    // 3255 levels instead.
    const int depth = sw_.deepModeTwo && mode == 2 && chance(50) ? 256 + pick(3000) : 1 + pick(250);
    const std::string trip = "unserialize(serialize(" + d + ", " + num(mode) + "), " + num(mode) + ")";
    if (chance(50)) {
        // Each pass wraps the previous value in a new array. Depth 3 gives [[[x]]], and the unwrap
        // loop below then counts e = 3 before reaching the scalar x.
        line("var " + d + " = [" + plainData(0) + "]; for (var q = 1; q < " + num(depth)
            + "; q++) { var nx = [" + d + "]; " + d + " = nx; }");
        line("var " + u + " = " + trip + ", " + e + " = 0; while (is_array(" + u + ")) { " + u + " = " + u
            + "[0]; " + e + "++; } println(" + e + ", \" \", " + u + ");");
    } else {
        // Each pass wraps the previous dict under n. Depth 3 gives three dicts, and the loop below
        // counts e = 2, stopping at {leaf = x}.
        line("var " + d + " = {leaf = " + plainData(0) + "}; for (var q = 1; q < " + num(depth)
            + "; q++) { var nx = {n = " + d + ", q = q}; " + d + " = nx; }");
        line("var " + u + " = " + trip + ", " + e + " = 0; while (isset(" + u + ", \"n\")) { " + u + " = " + u
            + ".n; " + e + "++; } println(" + e + ", \" \", " + u + ");");
    }
}

void Generator::statement(int depth)
{
    // At depth 0 or below, the statement is a single print of a shallow value.
    if (depth <= 0) {
        line("println(" + any(1) + ");");
        return;
    }
    // 26 values. Printing and objectStatement each have two cases. Value 21 has no label and falls
    // to the default string assignment, as do 26 and above.
    switch (pick(26)) {
    case 0:
    case 1: line("println(" + any(depth) + ");"); break;
    case 2: line("println(" + any(depth) + ", \" \", " + boolean(depth) + ");"); break;
    case 3: line(numVar() + " = " + numeric(depth) + ";"); break;
    case 4: {
        static const char* const OPS[]
            = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "&&=", "||=", "?\?="};
        const std::string n = numVar();
        const std::string op = one(OPS);
        // Shift-assignments get a literal count from 0 to 63; the other operators get a generated
        // number.
        line(n + " " + op + " " + (op == "<<=" || op == ">>=" ? num(pick(64)) : numeric(depth - 1)) + ";");
        line("println(" + n + ");");
        break;
    }
    case 5: line(strVar() + " $= " + plain(depth - 1) + "; println(s0, s1);"); break;
    case 6:
        // The condition may be any value, so the truthiness of arrays, objects and null is
        // exercised too.
        line("if (" + any(depth - 1) + ")");
        block(depth - 1);
        if (chance(50)) {
            line("else");
            block(depth - 1);
        }
        break;
    case 7: loop(depth); break;
    case 8: arrayStatement(); break;
    case 9: dictStatement(); break;
    case 10:
    case 11: objectStatement(); break;
    case 12: closureStatement(); break;
    case 13: serializationStatement(); break;
    case 14: sortStatement(); break;
    case 15: threadStatement(); break;
    case 16: messageStatement(); break;
    case 17: line("{ defer println(\"deferred \", " + plain(0) + "); println(" + plain(1) + "); }"); break;
    case 18: line(numVar() + "++; --" + numVar() + "; println(n0, n1, n2);"); break;
    case 19: line("printvar(" + plain(depth - 1) + ");"); break;
    case 20: switchedStatement(); break;
    case 22: captureStatement(); break;
    case 23:
        // Until hierarchy() has run, this case writes a capture statement instead, which gives
        // captures extra weight.
        if (hierarchy_)
            hierarchyStatement();
        else
            captureStatement();
        break;
    case 24: stringEdgeStatement(); break;
    case 25: deepDataStatement(); break;
    default: line(strVar() + " = " + text(depth) + ";"); break;
    }
}

// `f(x) = 1`: assignments to a call, outside the short function form `function f(x) = 1;` (multiple
// assignments `(a, b) = f();` count too: only a rise in the count matters)
int assignmentsToCalls(const std::string& s)
{
    // Counts each ')' followed, after spaces, by a single '='. For example, "F0(1, 2) = 3;" counts
    // 1, while "a) == b" and "function f(x) = 1;" count 0.
    int count = 0;
    for (size_t at = s.find(')'); at != std::string::npos; at = s.find(')', at + 1)) {
        size_t next = s.find_first_not_of(' ', at + 1);
        if (next == std::string::npos || s[next] != '=' || s.compare(next, 2, "==") == 0)
            continue;
        // Only the text between the line's start and this ')' is searched. A ')' on a line with
        // "function" anywhere before it is therefore never counted.
        const size_t lineStart = s.rfind('\n', at);
        if (s.substr(lineStart == std::string::npos ? 0 : lineStart, at - lineStart).find("function")
            == std::string::npos)
            ++count;
    }
    return count;
}

// `1.2.3` or `1..2`
int dottedNumbers(const std::string& s)
{
    int count = 0;
    const auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    // i starts at 1 so s[i - 1] is readable. digit() checks bounds itself for the indexes read
    // after i.
    for (size_t i = 1; i + 2 < s.size(); ++i) {
        if (s[i] != '.' || !digit(i - 1))
            continue;
        size_t j = i + 1;
        while (digit(j))
            ++j;
        // For "1.2.3", the first dot is followed by the digits up to a second dot with a digit
        // after it, so it counts 1. For "1..2", the dot right after the first one and the digit
        // after that also count 1.
        if ((s[i + 1] == '.' && digit(i + 2)) || (j > i + 1 && j < s.size() && s[j] == '.' && digit(j + 1)))
            ++count;
    }
    return count;
}

// Forms damage can make that the stock compiler crashes on (a deliberate difference for `defer
// return`; `new`, `thread` or `subthread` with no operand after them; a name list where a value
// belongs, an internal error there), that it reads wrongly on purpose
// (a malformed foreach header: stock reports it and compiles on from the broken token) or where ours
// differs while the switch is off; the rest are compared.
bool Generator::addsAvoidedForm(const std::string& original, const std::string& damaged) const
{
    // Keywords that keywordName looks for after "function" as a function name.
    static const char* const KEYWORDS
        = "(var|global|thread|subthread|sync|race|null|true|false|if|else|do|while|"
          "for|foreach|break|continue|function|use|return|this|new|defer|decltree)";
    struct Form {
        bool avoided;
        std::regex pattern;
    };
    // The patterns are static, so each is compiled only once per process rather than on every
    // redraw.
    static const std::regex deferReturn("defer\\s+return"), threadWrite("\\bthread\\s*=(?!=)"),
        prefixCall("(\\+\\+|--)\\s*[A-Za-z_]\\w*\\s*\\("),
        operandAfterPostfix("[\\w)\\]]\\s*(\\+\\+|--)\\s*[\\w(]"), bareSync("\\bsync\\s*;"),
        subthreadNew("\\bsubthread\\s+new\\b"), suppressedCall("@\\s*\\(\\s*\\)"),
        varAfterComma(",\\s*var\\b"), unnamedMethod("(^|\\n)function\\s*\\("),
        operationAssignment("[-+*/%!~&|^<>=]\\s*[\\w.]+\\s*[-+*/%&|^$]?=(?!=)"),
        keywordName(std::string("\\bfunction\\s+") + KEYWORDS + "\\s*\\("),
        bareCallKeyword("\\b(new|thread|subthread)\\s*[^\\s\\w(]"),
        valueNameList("(\\(|\\[|=|\\breturn|\\bprint|\\bprintln)\\s*(var|global)(\\s+\\w+)?\\s*[,;)\\]}]"),
        brokenForeach("\\bforeach\\b(?!\\s*\\(\\s*\\w+\\s*(,\\s*\\w*\\s*)?:)");
    // The first five forms are avoided whatever the switches. Each of the others is avoided only
    // while the switch that allows it is off.
    const Form forms[] = {{true, deferReturn}, {true, threadWrite}, {true, bareCallKeyword},
        {true, valueNameList}, {true, brokenForeach}, {!sw_.stockOnlyStatements, prefixCall},
        {!sw_.stockOnlyStatements, operandAfterPostfix}, {!sw_.stockOnlyStatements, bareSync},
        {!sw_.stockOnlyStatements, subthreadNew}, {!sw_.stockOnlyStatements, suppressedCall},
        {!sw_.stockOnlyStatements, varAfterComma}, {!sw_.stockOnlyStatements, unnamedMethod},
        {!sw_.keywordFunctionName, keywordName}, {!sw_.valueAssignment, operationAssignment}};
    // Counts the non-overlapping matches of r in s.
    const auto count = [](const std::string& s, const std::regex& r) {
        return std::distance(std::sregex_iterator(s.begin(), s.end(), r), std::sregex_iterator());
    };
    // Only a rise over the original's count rejects the damage. Forms that switched statements
    // already wrote do not make every mutation fail.
    for (const Form& f : forms)
        if (f.avoided && count(damaged, f.pattern) > count(original, f.pattern))
            return true;
    // The two hand-written counters work the same way, each tied to its own switch.
    return (!sw_.valueAssignment && assignmentsToCalls(damaged) > assignmentsToCalls(original))
        || (!sw_.dottedNumbers && dottedNumbers(damaged) > dottedNumbers(original));
}

// Damages a program with a few token-level changes. Never makes forms the stock compiler crashes on
// or reads wrongly on purpose (`defer return`, a lone `?`, foreach headers).
std::string Generator::mutate(const std::string& source)
{
    // Tokens that are inserted with spaces around them: brackets, operators and keywords, so the
    // damage reaches the parser's handling of each construct.
    static const char* const TOKENS[] = {"(", ")", "[", "]", "{", "}", ",", ";", "=", "+", ".", "1", "\"s\"",
        "function", "var", "if", "!", "@", "x", ":", "else", "new", "return", "global", "++", "class", "$",
        "==", "use", "thread", "map", "~", "--"};
    std::string s = source;
    // One to three edits, each at a random position in the current text.
    for (int i = 0, n = 1 + pick(3); i < n; ++i) {
        size_t at = size_t(pick(int(s.size())));
        switch (pick(3)) {
        // Removes 1 to 4 characters. erase stops at the end of the string.
        case 0: s.erase(at, size_t(1 + pick(4))); break;
        case 1: s.insert(at, std::string(" ") + one(TOKENS) + " "); break;
        default: {
            size_t from = size_t(pick(int(s.size())));
            // Copies up to 8 characters from elsewhere in the text, which repeats a real fragment,
            // such as half a token or a bracket, at a new position.
            s.insert(at, s.substr(from, size_t(1 + pick(8))));
        }
        }
    }
    return s;
}

// Order matters: functions and classes are written first, since blocks call F0..F2, V0 and R0 and
// create K instances. Each block is wrapped in pcall with H, so an error ends only that block.
GeneratedProgram Generator::program()
{
    line("include \"math\", \"string\", \"fmt\", \"re\";");
    functions();
    classes();
    if (chance(50))
        hierarchy();
    // Two to five blocks, each starting with the same locals, so every statement writer can name
    // n0..n2, s0, s1, a0, a1, d0, m0, c0, o0 and o1.
    const int blocks = 2 + pick(4);
    for (int b = 0; b < blocks; ++b) {
        line("pcall(function(){");
        line("var n0 = " + intLit() + ", n1 = " + std::string(one(REALS)) + ", n2 = null;");
        line("var s0 = " + std::string(one(STRINGS)) + ", s1 = " + one(STRINGS) + ";");
        line("var a0 = [" + numeric(0) + ", " + text(0) + ", " + numeric(0) + "], a1 = [" + intLit() + ", "
            + one(STRINGS) + "];");
        line("var d0 = {a = 1, b = \"two\", c = [3]}, m0 = map{[1] = \"one\", [\"1\"] = 1, [true] = 3.5};");
        line("var c0 = function(x) = x;;");
        for (int k = 0; k < 2; ++k) {
            // The objects' classes are stored for objectStatement, which looks them up through
            // classOf.
            blockClass_[k] = classes_[size_t(pick(int(classes_.size())))].name;
            line("var o" + num(k) + " = new " + blockClass_[k] + "(" + num(pick(5)) + ");");
        }
        // Reset per block, so a loop count left over from a previous block cannot allow break 2
        // here.
        loopDepth_ = 0;
        // Three to twelve statements, each with a depth budget from 1 to 3.
        for (int i = 0, n = 3 + pick(10); i < n; ++i)
            statement(1 + pick(3));
        line("}, H);");
    }
    // messages with their call frames on the error output; an error here ends the program
    line("function last(){ println(\"last \", " + plain(1) + "); }");
    // last() runs at the top level, outside any pcall.
    line("last();");
    GeneratedProgram p;
    p.source = out_;
    // Twelve of 100 programs are damaged by mutate. p.source starts out as the intact text, and it
    // stays that way when no damage is drawn.
    if (chance(12)) {
        p.malformed = true;
        // damage that adds a form of a switch that is off, or one the stock compiler crashes on, is
        // drawn again
        do
            p.source = mutate(out_);
        while (addsAvoidedForm(out_, p.source));
    }
    // Six of 100 programs that have not already been damaged are cut short instead, and cutShort
    // is set for them.
    if (!p.malformed && chance(6)) {
        // the code ends inside a construct: appended, or the program cut anywhere
        p.malformed = true;
        p.cutShort = true;
        if (chance(50))
            p.source = out_ + one(CUT_CONSTRUCTS);
        else
            do
                p.source = out_.substr(0, size_t(pick(int(out_.size()))));
            while (addsAvoidedForm(out_, p.source));
    }
    // Under the switch, 5 of 100 programs also get a dotted number appended. This can happen on
    // top of a damaged or cut program.
    if (sw_.dottedNumbers && chance(5)) {
        p.malformed = true;
        p.source += chance(50) ? "x = 1.2.3;\n" : "x = 1..2;\n";
    }
    return p;
}

} // namespace

// Looks the name up in SWITCHES by exact match and sets that member to true. It returns false, and
// changes nothing, for an unknown name. It never sets a switch to false.
bool setGeneratorSwitch(GeneratorSwitches& switches, std::string_view name)
{
    for (const auto& [n, member] : SWITCHES)
        if (name == n) {
            switches.*member = true;
            return true;
        }
    return false;
}

// Gives the switch names in SWITCHES order.
std::vector<std::string> generatorSwitchNames()
{
    std::vector<std::string> names;
    for (const auto& s : SWITCHES)
        names.emplace_back(s.first);
    return names;
}

// A new Generator is made for each call, so the same seed and switches give the same program each
// time.
GeneratedProgram generateProgram(uint64_t seed, const GeneratorSwitches& switches)
{
    return Generator(seed, switches).program();
}

} // namespace Brivell::Testing
