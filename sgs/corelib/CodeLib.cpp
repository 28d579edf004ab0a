// Code loading from scripts: eval, compile_sgs, include and the path helpers.
#include "sgs/Call.h"
#include "sgs/CompileSource.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Messages.h"
#include "sgs/StockChunk.h"
#include "sgs/corelib/Support.h"

#include <unistd.h>

namespace Brivell::sgs::corelib {

namespace {

// Lets scripts compile, evaluate and include code and ask where code lives. include first tries
// the built-in libraries by name. It then expands the include path (the global SGS_PATH, set to
// DEFAULT_PATH at registration) into candidate files and runs the first one that exists;
// include_file and include_library each do one of these steps directly. Included libraries and
// files are recorded in the engine's include table, so each runs once unless the caller passes
// override. sgs_Include and sgs_IncludeExt call the script-level include, the latter under a
// temporary SGS_PATH.
const char* const DEFAULT_PATH
    = "|/?;|/?.so;|/lib?.so;|/?.sgc;|/?.sgs;?;?.so;lib?.so;?.sgc;?.sgs;@/?;@/?.so;@/lib?.so;@/?.sgc;@/?.sgs";

std::string dirOf(const std::string& path)
{
    // Both slash kinds separate parts. "a/b/c" gives "a/b", a bare "c" gives ".", and "/c" gives
    // an empty string.
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? "." : path.substr(0, p);
}

std::string processFile()
{
    char buf[4096];
    // Reads the executable's path from the /proc link. readlink adds no terminator, so its
    // returned length bounds the string, and a failure gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The file of the calling script function.
std::string callerFile(sgs_Context* C)
{
    // Walks from the innermost frame outwards to the first script frame. When there is none, the
    // context's current file is used.
    for (size_t i = C->frames.size(); i-- > 0;)
        if (!C->frames[i].native)
            return C->frames[i].func->file;
    return C->curFile;
}

int evalFn(sgs_Context* C)
{
    SGSFN("eval");
    char* code;
    sgs_SizeVal size;
    if (!sgs_LoadArgs(C, "m", &code, &size))
        return 0;
    std::string src(code, size_t(size));
    size_t before = C->stack.size();
    int r = sgs_EvalBuffer(C, src.data(), src.size());
    if (r < 0)
        return 0;
    // The result count is how many values the evaluation left above the stack's earlier height.
    return int(C->stack.size() - before);
}

int evalFile(sgs_Context* C)
{
    SGSFN("eval_file");
    char* path;
    if (!sgs_LoadArgs(C, "s", &path))
        return 0;
    size_t before = C->stack.size();
    int r = sgs_EvalFile(C, path);
    if (r == SGS_ENOTFND) {
        msg(C, SGS_WARNING, "file not found");
        return 0;
    }
    if (r < 0)
        return 0;
    return int(C->stack.size() - before);
}

int compileSgs(sgs_Context* C)
{
    SGSFN("compile_sgs");
    char* code;
    sgs_SizeVal size;
    if (!sgs_LoadArgs(C, "m", &code, &size))
        return 0;
    std::vector<CompileMessage> msgs;
    sgs_iFunc* f = nullptr;
    if (isStockChunk(code, size_t(size))) { // loaded and written out again
        std::string err;
        f = loadStockChunk(C, code, size_t(size), err);
        if (!f)
            msgs.push_back({SGS_ERROR, "Failed to read bytecode file (" + err + ")"});
    } else {
        f = compileSource(C, code, size_t(size), msgs);
    }
    if (f) {
        // The function is written out and then destroyed, so only its bytes are returned.
        std::string blob = stockChunkOf(f);
        destroyFunction(C, f);
        C->stack.push_back(newString(C, blob));
    } else {
        sgs_PushNull(C);
    }
    std::vector<Value> items;
    // Each compile message becomes a dict with its level under "type" and its text under "msg".
    // These dicts form the second return value.
    for (const CompileMessage& m : msgs) {
        sgs_VarObj* d = newDict(C);
        setOwnedField(C, d, "type", makeInt(m.level));
        setOwnedField(C, d, "msg", newString(C, m.text));
        items.push_back(makeObj(d));
    }
    returnArrayOfOwned(C, items);
    return 2; // the code (or null) and the messages
}

// Loads a library by name; false when the name is not a library.
bool loadLibrary(sgs_Context* C, const std::string& name)
{
    SGSRESULT (*loader)(sgs_Context*) = nullptr;
    // Only these five names are libraries. Any other name leaves loader null.
    if (name == "fmt")
        loader = sgs_LoadLib_Fmt;
    else if (name == "math")
        loader = sgs_LoadLib_Math;
    else if (name == "re")
        loader = sgs_LoadLib_RE;
    else if (name == "string")
        loader = sgs_LoadLib_String;
    else if (name == "sgsjson")
        loader = sgs_json_module_entry_point;
    if (!loader)
        return false;
    loader(C);
    return true;
}

// Registry record of what was already included (":name" for libraries, the path for files).
bool alreadyIncluded(sgs_Context* C, const std::string& key)
{
    Value k = newString(C, key);
    bool r = tableOf(engineOf(C).includes).find(k) >= 0;
    release(C, k);
    return r;
}

void markIncluded(sgs_Context* C, const std::string& key)
{
    Value k = newString(C, key);
    tableOf(engineOf(C).includes).set(C, k, makeBool(true));
    release(C, k);
}

// Loads a library unless it is already included (or `override` asks again); false when the name
// is not a library.
bool includeLibraryOnce(sgs_Context* C, const std::string& name, bool override)
{
    // The ':' prefix keeps library entries apart from file paths in the same table.
    const std::string key = ":" + name;
    if (!override && alreadyIncluded(C, key))
        return true;
    if (!loadLibrary(C, name))
        return false;
    markIncluded(C, key);
    return true;
}

int includeLibrary(sgs_Context* C)
{
    SGSFN("include_library");
    char* name;
    sgs_Bool override = 0;
    if (!sgs_LoadArgs(C, "s|b", &name, &override))
        return 0;
    if (!includeLibraryOnce(C, name, override)) {
        msg(C, SGS_WARNING, "library not found");
        return returnOwned(C, makeBool(false));
    }
    return returnOwned(C, makeBool(true));
}

// Runs a file once per path: 1 when it ran and returned no values, 0 when it returned some, else
// the evaluation's error code.
int runFileOnce(sgs_Context* C, const std::string& path, bool override)
{
    // A path already recorded counts as a run that returned no values.
    if (!override && alreadyIncluded(C, path))
        return 1;
    size_t before = C->stack.size();
    int r = sgs_EvalFile(C, path.c_str());
    if (r == SGS_ENOTFND)
        return r;
    // Whatever the file returned is dropped from the stack. Only files that evaluated without
    // error are recorded, so a file that failed is tried again next time.
    trimStack(C, before);
    if (r < 0)
        return r;
    markIncluded(C, path);
    return r == 0 ? 1 : 0;
}

int includeFile(sgs_Context* C)
{
    SGSFN("include_file");
    char* path;
    sgs_Bool override = 0;
    if (!sgs_LoadArgs(C, "s|b", &path, &override))
        return 0;
    const int r = runFileOnce(C, path, override);
    if (r == SGS_ENOTFND)
        msg(C, SGS_WARNING, "file '%s' was not found", path);
    // True only for a file that ran now or earlier and returned nothing.
    return returnOwned(C, makeBool(r == 1));
}

// SGS_PATH when it is a string, else the default list.
std::string includePath(sgs_Context* C)
{
    Value pv;
    std::string path = DEFAULT_PATH;
    // A missing or non-string SGS_PATH falls back to the default list.
    if (sgs_GetGlobalByName(C, "SGS_PATH", &pv) && pv.type == SGS_VT_STRING)
        path = std::string(strView(pv));
    release(C, pv);
    return path;
}

std::vector<std::string> candidates(sgs_Context* C, const std::string& name)
{
    std::vector<std::string> out;
    // Names starting with "./" or "/" are used as given, with no search.
    if (name.rfind("./", 0) == 0 || name.rfind("/", 0) == 0) {
        out.push_back(name);
        return out;
    }
    const std::string path = includePath(C);
    std::string callerDir = dirOf(callerFile(C));
    std::string exeDir = dirOf(processFile());
    size_t start = 0;
    // Patterns are separated by ';'. A leading '|' stands for the calling script's directory, a
    // leading '@' for the executable's, and every '?' becomes the name: with name "m" and the
    // caller in "/a", "|/?.sgs" gives "/a/m.sgs". The loop runs while start <= size so the piece
    // after the last ';' is read, and empty pieces are skipped.
    while (start <= path.size()) {
        size_t end = path.find(';', start);
        std::string pat = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? path.size() + 1 : end + 1;
        if (pat.empty())
            continue;
        std::string p;
        size_t i = 0;
        if (pat[0] == '|') {
            p = callerDir;
            i = 1;
        } else if (pat[0] == '@') {
            p = exeDir;
            i = 1;
        }
        for (; i < pat.size(); ++i)
            p += pat[i] == '?' ? name : std::string(1, pat[i]);
        out.push_back(p);
    }
    return out;
}

bool fileExists(sgs_Context* C, const std::string& path)
{
    sgs_ScriptFSFunc fs;
    void* ud;
    sgs_GetScriptFSFunc(C, &fs, &ud);
    sgs_ScriptFSData d {};
    d.filename = path.c_str();
    // The script file-system callback answers the query. A non-negative result means the file
    // exists.
    return fs(ud, C, SGS_SFS_FILE_EXISTS, &d) >= 0;
}

bool isNativeModule(const std::string& path)
{
    // Only names longer than ".so" that end with it count as native modules.
    return path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0;
}

int includeFn(sgs_Context* C)
{
    SGSFN("include");
    char* name;
    sgs_Bool override = 0;
    if (!sgs_LoadArgs(C, "s|b", &name, &override))
        return 0;
    // A library name wins over any file of the same name.
    if (includeLibraryOnce(C, name, override))
        return returnOwned(C, makeBool(true));
    for (const std::string& p : candidates(C, name)) {
        // .so candidates are skipped. The first candidate that exists decides the result, and
        // later candidates are not tried.
        if (isNativeModule(p) || !fileExists(C, p))
            continue;
        // messages of the file's compilation and run name the path that was found
        const std::string fnName = p + " - include";
        sgs_FuncName(C, fnName.c_str());
        const int r = runFileOnce(C, p, override);
        // Restores this function's own name for the warnings below.
        SGSFN("include");
        if (r == SGS_ECOMP)
            return returnOwned(C, makeBool(false)); // the compile error was reported
        // Any other result, including 0 for a file that returned values, warns and gives false. A
        // file that was no longer found at run time gives false without a warning.
        if (r != 1 && r != SGS_ENOTFND) {
            msg(C, SGS_WARNING, "could not load '%s'", name);
            return returnOwned(C, makeBool(false));
        }
        return returnOwned(C, makeBool(r == 1));
    }
    msg(C, SGS_WARNING, "could not find '%s' with include path '%s'", name, includePath(C).c_str());
    return returnOwned(C, makeBool(false));
}

int findIncludeFile(sgs_Context* C)
{
    SGSFN("find_include_file");
    char* name;
    if (!sgs_LoadArgs(C, "s", &name))
        return 0;
    // The same search as include, but with no library names and nothing run. It returns nothing
    // when no candidate exists.
    for (const std::string& p : candidates(C, name))
        if (!isNativeModule(p) && fileExists(C, p))
            return returnOwned(C, newString(C, p));
    return 0;
}

int unsupported(sgs_Context* C)
{
    msg(C, SGS_WARNING, "feature is not supported on this platform");
    return 0;
}

int includeShared(sgs_Context* C)
{
    SGSFN("include_shared");
    return unsupported(C);
}
int importCfunc(sgs_Context* C)
{
    SGSFN("import_cfunc");
    return unsupported(C);
}

enum class FilePart { Path, Directory };

// Returns the calling script's file or its directory; nothing when the code came from no file.
int returnCallerFile(sgs_Context* C, FilePart part)
{
    // Any argument is rejected.
    if (argc(C)) {
        msg(C, SGS_WARNING, "function expects 0 arguments");
        return 0;
    }
    const std::string f = callerFile(C);
    // Code that came from a buffer has no file name, so nothing is returned.
    if (f.empty())
        return 0;
    return returnOwned(C, newString(C, part == FilePart::Directory ? dirOf(f) : f));
}

int sysCurfile(sgs_Context* C)
{
    SGSFN("sys_curfile");
    return returnCallerFile(C, FilePart::Path);
}

int sysCurfiledir(sgs_Context* C)
{
    SGSFN("sys_curfiledir");
    return returnCallerFile(C, FilePart::Directory);
}

int sysCurprocfile(sgs_Context* C) { return returnOwned(C, newString(C, processFile())); }
int sysCurprocdir(sgs_Context* C) { return returnOwned(C, newString(C, dirOf(processFile()))); }

std::vector<std::string> splitList(const std::string& s)
{
    // Unlike the include path, empty pieces are kept here: "" gives one empty string, and "a;"
    // gives "a" and "".
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(';', start);
        out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

int multiplyPathExtLists(sgs_Context* C)
{
    SGSFN("multiply_path_ext_lists");
    char* prefixes;
    char* join = const_cast<char*>("/");
    char* suffixes = const_cast<char*>("");
    if (!sgs_LoadArgs(C, "s|ss", &prefixes, &join, &suffixes))
        return 0;
    std::string j = join;
    // Every prefix is joined with every suffix, in order. "a;b" with "/" and "x;y" gives a/x, a/y,
    // b/x and b/y. The default suffix list holds one empty suffix, so each prefix is then followed
    // only by the join.
    std::vector<std::string> pre = splitList(prefixes), suf = splitList(suffixes);
    std::vector<Value> items;
    for (const std::string& p : pre)
        for (const std::string& s : suf)
            items.push_back(newString(C, p + j + s));
    return returnArrayOfOwned(C, items);
}

} // namespace

void registerCodeLib(sgs_Context* C)
{
    static const sgs_RegFuncConst funcs[] = {
        {"eval", evalFn},
        {"eval_file", evalFile},
        {"compile_sgs", compileSgs},
        {"include_library", includeLibrary},
        {"include_file", includeFile},
        {"include", includeFn},
        {"find_include_file", findIncludeFile},
        {"include_shared", includeShared},
        {"import_cfunc", importCfunc},
        {"sys_curfile", sysCurfile},
        {"sys_curfiledir", sysCurfiledir},
        {"sys_curprocfile", sysCurprocfile},
        {"sys_curprocdir", sysCurprocdir},
        {"multiply_path_ext_lists", multiplyPathExtLists},
    };
    sgs_RegFuncConsts(C, funcs, int(sizeof funcs / sizeof funcs[0]));
    // SGS_PATH starts as the default list, and scripts may replace it with another string.
    Value p = newString(C, DEFAULT_PATH);
    sgs_SetGlobalByName(C, "SGS_PATH", p);
    release(C, p);
}

} // namespace Brivell::sgs::corelib

extern "C" SGSBOOL sgs_IncludeExt(sgs_Context* C, const char* name, const char* searchpath)
{
    Brivell::sgs::Value saved;
    // The previous SGS_PATH is kept so a given search path applies only to this call.
    bool had = sgs_GetGlobalByName(C, "SGS_PATH", &saved);
    if (searchpath) {
        Brivell::sgs::Value p = Brivell::sgs::newString(C, searchpath);
        sgs_SetGlobalByName(C, "SGS_PATH", p);
        Brivell::sgs::release(C, p);
    }
    sgs_PushGlobalByName(C, "include");
    sgs_PushString(C, name);
    // The result is true only when include returned at least one value and the top one is truthy.
    // All returned values are popped.
    int n = sgs_XCall(C, 1);
    bool r = n > 0 && sgs_GetBool(C, -1);
    sgs_Pop(C, n > 0 ? n : 0);
    // The old value is put back only when a search path replaced one that existed.
    if (searchpath && had)
        sgs_SetGlobalByName(C, "SGS_PATH", saved);
    Brivell::sgs::release(C, saved);
    return r;
}

// Includes with whatever SGS_PATH currently holds.
extern "C" SGSBOOL sgs_Include(sgs_Context* C, const char* name) { return sgs_IncludeExt(C, name, nullptr); }
