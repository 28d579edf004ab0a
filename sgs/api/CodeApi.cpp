// Loading, compiling and running code; the script file system; serializer services for functions
// and closures.
#include "sgs/Call.h"
#include "sgs/CompileSource.h"
#include "sgs/Containers.h"
#include "sgs/Disassembler.h"
#include "sgs/Messages.h"
#include "sgs/StockChunk.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brivell::sgs;

namespace {

// Only regular files are script files: a directory would report a bogus size, and opening a FIFO
// without a writer would block.
FILE* openRegularFile(const char* path)
{
    // O_CLOEXEC keeps the descriptor out of programs started by exec; checking the type on the
    // opened descriptor rather than on the path means the file checked is the file read.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
    if (!f)
        ::close(fd);
    return f;
}

SGSRESULT defaultFS(void*, sgs_Context*, int op, sgs_ScriptFSData* data)
{
    switch (op) {
    case SGS_SFS_FILE_EXISTS: {
        struct stat st;
        return ::stat(data->filename, &st) == 0 && S_ISREG(st.st_mode) ? SGS_SUCCESS : SGS_ENOTFND;
    }
    case SGS_SFS_FILE_OPEN: {
        FILE* f = openRegularFile(data->filename);
        if (!f)
            return SGS_ENOTFND;
        // The size is found by seeking to the end; ftell gives -1 on failure, and the position
        // left at the end is why READ seeks back to the start.
        if (std::fseek(f, 0, SEEK_END) != 0) {
            std::fclose(f);
            return SGS_EINPROC;
        }
        long n = std::ftell(f);
        if (n < 0) {
            std::fclose(f);
            return SGS_EINPROC;
        }
        data->userhandle = f;
        data->size = size_t(n);
        return SGS_SUCCESS;
    }
    case SGS_SFS_FILE_READ: {
        FILE* f = static_cast<FILE*>(data->userhandle);
        // A short read, such as from a file that shrank since OPEN, counts as failure because
        // exactly `size` bytes are required.
        if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(data->output, 1, data->size, f) != data->size)
            return SGS_EINPROC;
        return SGS_SUCCESS;
    }
    case SGS_SFS_FILE_CLOSE: std::fclose(static_cast<FILE*>(data->userhandle)); return SGS_SUCCESS;
    default: return SGS_ENOTSUP;
    }
}

void printCompileMessages(sgs_Context* C, const std::vector<CompileMessage>& msgs)
{
    for (const CompileMessage& m : msgs)
        msgText(C, m.level, m.text);
}

bool isExecutable(const std::string& data)
{
    // Inputs of four bytes or fewer are never flagged, which also keeps every index below within
    // range.
    if (data.size() <= 4)
        return false;
    const auto* b = reinterpret_cast<const uint8_t*>(data.data());
    // The leading bytes are compared with executable file signatures, so a binary passed as a
    // script is refused before it reaches the compiler.
    return (b[0] == 0x7f && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') || (b[0] == 'M' && b[1] == 'Z')
        || (b[0] == 0xca && b[1] == 0xfe && b[2] == 0xba && b[3] == 0xbe)
        || (b[0] == 0xce && b[1] == 0xfa && b[2] == 0xed && b[3] == 0xfe)
        || (b[0] == 0xcf && b[1] == 0xfa && b[2] == 0xed && b[3] == 0xfe);
}

} // namespace

namespace Brivell::sgs {

namespace {

// Loads a compiled chunk or compiles source, printing the messages; SGS_SUCCESS with `out` set
// (and owned by the caller), else the error.
int functionFromBuffer(sgs_Context* C, const char* buf, size_t size, sgs_iFunc*& out)
{
    // Any buffer without the chunk header is treated as source text.
    if (isStockChunk(buf, size)) {
        std::string err;
        out = loadStockChunk(C, buf, size, err);
        if (!out) {
            msg(C, SGS_ERROR, "Failed to read bytecode file (%s)", err.c_str());
            return SGS_EINVAL;
        }
        return SGS_SUCCESS;
    }
    std::vector<CompileMessage> msgs;
    out = compileSource(C, buf, size, msgs);
    // Compiler messages are printed whether or not compilation succeeded.
    printCompileMessages(C, msgs);
    return out ? SGS_SUCCESS : SGS_ECOMP;
}

// Compiles or loads `buf` and pushes the function; messages printed; SGS_* result.
int pushFunctionFromBuffer(sgs_Context* C, const char* buf, size_t size)
{
    // Sizes that do not fit a positive 32-bit int are refused before any loading or compiling.
    if (size > 0x7fffffff)
        return SGS_EINVAL;
    sgs_iFunc* f = nullptr;
    const int r = functionFromBuffer(C, buf, size, f);
    if (r != SGS_SUCCESS)
        return r;
    // The stack takes over the reference the caller got from functionFromBuffer, so no acquire is
    // made.
    C->stack.push_back(makeFunc(f));
    return SGS_SUCCESS;
}

// Reads a file through the script file system; SGS_ENOTFND when missing.
int readScriptFile(sgs_Context* C, const char* path, std::string& out)
{
    Engine& E = engineOf(C);
    // With no host file system set, the stat and stdio based defaultFS above is used.
    sgs_ScriptFSFunc fs = E.fsFunc ? E.fsFunc : defaultFS;
    sgs_ScriptFSData d {};
    d.filename = path;
    // A failed existence check reports SGS_ENOTFND, while any later failure reports SGS_EINPROC,
    // whatever code the handler returned.
    if (fs(E.fsUd, C, SGS_SFS_FILE_EXISTS, &d) < 0)
        return SGS_ENOTFND;
    if (fs(E.fsUd, C, SGS_SFS_FILE_OPEN, &d) < 0)
        return SGS_EINPROC;
    if (d.size > 0x7fffffff) { // more than any code buffer may hold
        fs(E.fsUd, C, SGS_SFS_FILE_CLOSE, &d);
        return SGS_EINPROC;
    }
    // The buffer is sized before READ so that `output` points at exactly `size` writable bytes.
    out.assign(d.size, '\0');
    d.output = out.data();
    int r = fs(E.fsUd, C, SGS_SFS_FILE_READ, &d);
    // CLOSE runs after every successful OPEN, even when READ failed.
    fs(E.fsUd, C, SGS_SFS_FILE_CLOSE, &d);
    return r < 0 ? SGS_EINPROC : SGS_SUCCESS;
}

} // namespace

} // namespace Brivell::sgs

extern "C" {

SGSRESULT sgs_PushSGSFunctionBuf(sgs_Context* C, const char* buf, size_t size)
{
    return pushFunctionFromBuffer(C, buf, size);
}

SGSRESULT sgs_PushSGSFunction(sgs_Context* C, const char* str)
{
    return pushFunctionFromBuffer(C, str, std::strlen(str));
}

SGSRESULT sgs_EvalBuffer(sgs_Context* C, const char* buf, size_t size)
{
    int r = pushFunctionFromBuffer(C, buf, size);
    if (r < 0)
        return r;
    // Errors come back negative; otherwise the result is the number of values the call left on the
    // stack.
    return callOnStack(C, 0, false, -1);
}

SGSRESULT sgs_EvalString(sgs_Context* C, const char* str) { return sgs_EvalBuffer(C, str, std::strlen(str)); }

SGSRESULT sgs_EvalFile(sgs_Context* C, const char* path)
{
    std::string data;
    int r = readScriptFile(C, path, data);
    if (r < 0)
        return r;
    if (isExecutable(data))
        return SGS_ENOTSUP;
    // The current file name is swapped in for the evaluation and put back once it returns,
    // whatever the result, so nested evaluations of other files restore their caller's name.
    std::string saved = C->curFile;
    C->curFile = path;
    r = sgs_EvalBuffer(C, data.data(), data.size());
    C->curFile = saved;
    return r;
}

SGSRESULT sgs_ExecBuffer(sgs_Context* C, const char* buf, size_t size)
{
    int r = sgs_EvalBuffer(C, buf, size);
    // Results are popped but their count is still returned, so a call that left two values pops
    // them and returns 2.
    if (r > 0)
        sgs_Pop(C, r);
    return r;
}

SGSRESULT sgs_ExecString(sgs_Context* C, const char* str) { return sgs_ExecBuffer(C, str, std::strlen(str)); }

SGSRESULT sgs_ExecFile(sgs_Context* C, const char* path)
{
    int r = sgs_EvalFile(C, path);
    if (r > 0)
        sgs_Pop(C, r);
    return r;
}

SGSRESULT sgs_Compile(sgs_Context* C, const char* buf, size_t size, char** outbuf, size_t* outsize)
{
    sgs_iFunc* f = nullptr;
    const int r = functionFromBuffer(C, buf, size, f);
    if (r != SGS_SUCCESS)
        return r;
    const std::string blob = stockChunkOf(f); // a loaded chunk is written out as it came
    // The function from functionFromBuffer belongs to this caller, so it is destroyed once its
    // blob is built and nothing here keeps it.
    destroyFunction(C, f);
    *outbuf = static_cast<char*>(sgs_Malloc(C, blob.size()));
    std::memcpy(*outbuf, blob.data(), blob.size());
    *outsize = blob.size();
    return SGS_SUCCESS;
}

SGSRESULT sgs_DumpCompiled(sgs_Context* C, const char* buf, size_t size)
{
    int r = pushFunctionFromBuffer(C, buf, size);
    if (r != SGS_SUCCESS)
        return r;
    // The function just pushed is disassembled from the stack top and popped afterwards.
    writeOutput(C, disassemble(C, C->stack.back().data.F), false);
    sgs_Pop(C, 1);
    return SGS_SUCCESS;
}

void sgs_SetScriptFSFunc(sgs_Context* C, sgs_ScriptFSFunc func, void* ud)
{
    engineOf(C).fsFunc = func;
    engineOf(C).fsUd = ud;
}

void sgs_GetScriptFSFunc(sgs_Context* C, sgs_ScriptFSFunc* outf, void** outud)
{
    // Reports defaultFS when none is set, so the returned function is never null.
    if (outf)
        *outf = engineOf(C).fsFunc ? engineOf(C).fsFunc : defaultFS;
    if (outud)
        *outud = engineOf(C).fsUd;
}

SGSRESULT sgs_FuncToBytecode(sgs_Context* C, sgs_Variable func, char** outbuf, size_t* outsize)
{
    if (func.type != SGS_VT_FUNC)
        return SGS_EINVAL;
    const std::string blob = stockChunkOf(func.data.F);
    if (blob.empty()) // a function without its record
        return SGS_EINVAL;
    *outbuf = static_cast<char*>(sgs_Malloc(C, blob.size()));
    std::memcpy(*outbuf, blob.data(), blob.size());
    *outsize = blob.size();
    return SGS_SUCCESS;
}

SGSBOOL sgs_IsClosure(sgs_Variable var)
{
    return var.type == SGS_VT_OBJECT && var.data.O->iface == &ClosureIface;
}

int sgs_ClosureInfo(sgs_Context* C, sgs_Variable closure)
{
    if (!sgs_IsClosure(closure))
        return -1;
    ClosureData& cd = closureOf(closure.data.O);
    // Pushes the closure's function and returns the number of cells; a non-closure returns -1 and
    // pushes nothing.
    sgs_PushVariable(C, cd.func);
    return int(cd.count);
}

void sgs_ClosurePushCell(sgs_Context* C, sgs_Variable closure, int cell)
{
    // An invalid closure or cell index pushes null, so the stack grows by one item in every case.
    if (!sgs_IsClosure(closure) || cell < 0 || size_t(cell) >= closureOf(closure.data.O).count) {
        sgs_PushNull(C);
        return;
    }
    sgs_PushVariable(C, closureOf(closure.data.O).cells()[size_t(cell)]->value);
}

void sgs_CreateClosure(sgs_Context* C, sgs_Variable* out, sgs_Variable func, int cells)
{
    // A negative cell count is treated as zero; when `out` is given the new reference goes to the
    // caller and the stack is untouched.
    sgs_VarObj* o = newClosure(C, func, size_t(cells > 0 ? cells : 0), true);
    if (out)
        *out = makeObj(o);
    else
        C->stack.push_back(makeObj(o));
}

SGSBOOL sgs_ClosureSetFunc(sgs_Context* C, sgs_Variable closure, sgs_Variable func)
{
    // Null is accepted to clear the function; a function must capture exactly as many values as
    // the closure has cells.
    if (!sgs_IsClosure(closure) || (func.type != SGS_VT_FUNC && func.type != SGS_VT_NULL))
        return 0;
    ClosureData& cd = closureOf(closure.data.O);
    if (func.type == SGS_VT_FUNC && func.data.F->numCaptured != cd.count)
        return 0;
    assign(C, cd.func, func);
    return 1;
}

SGSBOOL sgs_ClosureSetCell(sgs_Context* C, sgs_Variable closure, int cell, sgs_Variable value)
{
    if (!sgs_IsClosure(closure) || cell < 0 || size_t(cell) >= closureOf(closure.data.O).count)
        return 0;
    // The cell may be shared with other closures through sgs_ClosureShareCell, so they all see the
    // new value.
    assign(C, closureOf(closure.data.O).cells()[size_t(cell)]->value, value);
    return 1;
}

SGSBOOL sgs_ClosureShareCell(sgs_Context* C, sgs_Variable dst, int dstcell, sgs_Variable src, int srccell)
{
    if (!sgs_IsClosure(dst) || !sgs_IsClosure(src) || dstcell < 0 || srccell < 0
        || size_t(dstcell) >= closureOf(dst.data.O).count || size_t(srccell) >= closureOf(src.data.O).count)
        return 0;
    Cell* c = closureOf(src.data.O).cells()[size_t(srccell)];
    // The source cell is acquired before the old one is released: when dst and src name the same
    // cell with a count of 1, the count goes 1 to 2 to 1 instead of reaching zero and freeing the
    // cell being stored.
    ++c->refcount;
    Cell*& slot = closureOf(dst.data.O).cells()[size_t(dstcell)];
    // Wrapping the old pointer as a VT_CELL value lets release and destroyPayload handle it like
    // any counted payload.
    Value old = makeCell(slot);
    slot = c;
    release(C, old);
    return 1;
}

const void* sgs_ClosureCellID(sgs_Context*, sgs_Variable closure, int cell)
{
    if (!sgs_IsClosure(closure) || cell < 0 || size_t(cell) >= closureOf(closure.data.O).count)
        return nullptr;
    // The cell's address serves as its identity, so two closures sharing a cell return the same
    // pointer.
    return closureOf(closure.data.O).cells()[size_t(cell)];
}

int sgs_ClosureCellRefcount(sgs_Context*, sgs_Variable closure, int cell)
{
    if (!sgs_IsClosure(closure) || cell < 0 || size_t(cell) >= closureOf(closure.data.O).count)
        return 0;
    return closureOf(closure.data.O).cells()[size_t(cell)]->refcount;
}

} // extern "C"
