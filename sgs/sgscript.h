/* The script engine's C API: the only sgs/ header used outside sgs/.
 * C-compatible so that native libraries and the host share one interface. */
#ifndef BRIVELL_SGSCRIPT_H
#define BRIVELL_SGSCRIPT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- basic types ---- */

typedef int32_t sgs_Bool;
typedef int64_t sgs_Int;
typedef double sgs_Real;
typedef int32_t sgs_SizeVal;
typedef int32_t sgs_StkIdx;
typedef int SGSRESULT;
typedef int SGSBOOL;

typedef struct sgs_Context sgs_Context;
typedef struct sgs_VarObj sgs_VarObj;
typedef struct sgs_ObjInterface sgs_ObjInterface;
typedef struct sgs_ObjProp sgs_ObjProp;
typedef struct sgs_iStr sgs_iStr;
typedef struct sgs_iFunc sgs_iFunc;
typedef struct sgs_Variable sgs_Variable;

typedef int (*sgs_CFunc)(sgs_Context* C);

/* result codes: success is >= 0 */
#define SGS_SUCCESS 0
#define SGS_ENOTFND -1
#define SGS_ECOMP -2
#define SGS_ENOTSUP -4
#define SGS_EBOUNDS -5
#define SGS_EINVAL -6
#define SGS_EINPROC -7
#define SGS_SUCCEEDED(x) ((x) >= 0)
#define SGS_FAILED(x) ((x) < 0)

#define SGS_TRUE 1
#define SGS_FALSE 0

/* message levels */
#define SGS_INFO 100
#define SGS_WARNING 200
#define SGS_ERROR 300
#define SGS_APIERR 330
#define SGS_INTERR 360

/* value type codes */
#define SGS_VT_NULL 0
#define SGS_VT_BOOL 1
#define SGS_VT_INT 2
#define SGS_VT_REAL 3
#define SGS_VT_STRING 4
#define SGS_VT_FUNC 5
#define SGS_VT_CFUNC 6
#define SGS_VT_OBJECT 7
#define SGS_VT_PTR 8
#define SGS_VT_THREAD 9
#define SGS_VT_DFUNC 10

/* conversion requests of the interface `convert` callback beyond the type codes */
#define SGS_CONVOP_CLONE 0x10000
#define SGS_CONVOP_TOITER 0x30000

/* `expr` callback operations (sgs_ObjectArg) */
#define SGS_EOP_ADD 0
#define SGS_EOP_SUB 1
#define SGS_EOP_MUL 2
#define SGS_EOP_DIV 3
#define SGS_EOP_MOD 4
#define SGS_EOP_COMPARE 5
#define SGS_EOP_NEGATE 6

/* `getnext` flags */
#define SGS_GETNEXT_KEY 0x01
#define SGS_GETNEXT_VALUE 0x02

/* sgs_Stat */
#define SGS_STAT_VERSION 0
#define SGS_STAT_STATECOUNT 1
#define SGS_STAT_OBJCOUNT 2
#define SGS_STAT_MEMSIZE 3
#define SGS_STAT_NUMALLOCS 4
#define SGS_STAT_NUMFREES 5
#define SGS_STAT_NUMBLOCKS 6
#define SGS_STAT_DUMP_STACK 10
#define SGS_STAT_DUMP_GLOBALS 11
#define SGS_STAT_DUMP_OBJECTS 12
#define SGS_STAT_DUMP_FRAMES 13
#define SGS_STAT_DUMP_STATS 14
#define SGS_STAT_DUMP_SYMBOLS 15
#define SGS_STAT_DUMP_RSRC 16
#define SGS_STAT_EDUMP_FRAMES 17

/* sgs_Cntl */
#define SGS_CNTL_STATE 1
#define SGS_CNTL_GET_STATE 2
#define SGS_CNTL_MINLEV 3
#define SGS_CNTL_GET_MINLEV 4
#define SGS_CNTL_APILEV 5
#define SGS_CNTL_GET_APILEV 6
#define SGS_CNTL_ERRNO 7
#define SGS_CNTL_SET_ERRNO 8
#define SGS_CNTL_GET_ERRNO 9
#define SGS_CNTL_ERRSUP 10
#define SGS_CNTL_GET_ERRSUP 11
#define SGS_CNTL_NUMRETVALS 13
#define SGS_CNTL_GET_PAUSED 14
#define SGS_CNTL_GET_ABORT 15

/* sgs_Registry */
#define SGS_REG_ROOT 0
#define SGS_REG_SYM 1
#define SGS_REG_INC 2

/* sgs_EventState query */
#define SGS_QUERY -1

/* sgs_LoadArgs custom check flags */
#define SGS_LOADARG_STRICT 0x01
#define SGS_LOADARG_WRITE 0x02
#define SGS_LOADARG_OPTIONAL 0x04
#define SGS_LOADARG_INTSIGN 0x08
#define SGS_LOADARG_INTRANGE 0x10
#define SGS_LOADARG_INTCLAMP 0x20

/* sgs_WriteErrorInfo flags */
#define SGS_ERRORINFO_STACK 0x01
#define SGS_ERRORINFO_ERROR 0x02
#define SGS_ERRORINFO_FULL (SGS_ERRORINFO_STACK | SGS_ERRORINFO_ERROR)

/* script file system operations */
#define SGS_SFS_FILE_EXISTS 1
#define SGS_SFS_FILE_OPEN 2
#define SGS_SFS_FILE_READ 3
#define SGS_SFS_FILE_CLOSE 4

/* ---- values ---- */

struct sgs_Variable {
    uint32_t type;
    union {
        sgs_Bool B;
        sgs_Int I;
        sgs_Real R;
        sgs_iStr* S;
        sgs_iFunc* F;
        sgs_CFunc C;
        sgs_VarObj* O;
        void* P;
        sgs_Context* T;
    } data;
};

typedef int (*sgs_ObjCallback)(sgs_Context* C, sgs_VarObj* obj);
typedef int (*sgs_ObjArgCallback)(sgs_Context* C, sgs_VarObj* obj, int arg);

/* A native type. Null callbacks mean "not supported". */
struct sgs_ObjInterface {
    const char* name;
    /* Frees the host's data. It may run in the middle of any script operation that drops a value,
       so it must not push onto the context's stack or call script code: the running function
       still holds its registers there. */
    sgs_ObjCallback destruct;
    sgs_ObjCallback gcmark;
    sgs_ObjCallback getindex;
    sgs_ObjCallback setindex;
    sgs_ObjArgCallback convert; /* arg: SGS_VT_BOOL, SGS_VT_STRING, SGS_CONVOP_* */
    sgs_ObjCallback serialize;
    sgs_ObjArgCallback dump; /* arg: remaining depth */
    sgs_ObjArgCallback getnext; /* arg: 0 to advance, else SGS_GETNEXT_* */
    sgs_ObjCallback call;
    sgs_ObjCallback expr;
    const sgs_ObjProp* proplist; /* kept for record layout; the engine does not consult it */
    const sgs_ObjInterface* parent;
};

/* An object. The host reads `data` and `iface`; the rest belongs to the engine. */
struct sgs_VarObj {
    int32_t refcount;
    uint8_t mm_enable;
    uint8_t in_setindex;
    uint8_t gc_mark;
    uint8_t destroyed;
    int32_t gc_internal;
    uint32_t appsize;
    void* data;
    sgs_ObjInterface* iface;
    sgs_VarObj* metaobj;
    sgs_VarObj* prev;
    sgs_VarObj* next;
};

typedef struct sgs_RegFuncConst {
    const char* name;
    sgs_CFunc value;
} sgs_RegFuncConst;

typedef struct sgs_RegIntConst {
    const char* name;
    sgs_Int value;
} sgs_RegIntConst;

typedef struct sgs_RegRealConst {
    const char* name;
    sgs_Real value;
} sgs_RegRealConst;

/* Limits of the data-only unserializer; a null pointer means the defaults. */
typedef struct sgs_UnserializeLimits {
    size_t max_input_size; /* default 1 MiB */
    int32_t max_values; /* default 65536 */
    int32_t max_elements; /* default 65536 */
    int32_t max_string_length; /* default 65536 */
    int32_t max_depth; /* default 64 */
    int32_t max_container_size; /* entries of one array, dict or map; 0: only max_elements bounds them */
} sgs_UnserializeLimits;

typedef void* (*sgs_MemFunc)(void* ud, void* ptr, size_t size);
typedef void (*sgs_MsgFunc)(void* ud, sgs_Context* C, int level, const char* text);
typedef void (*sgs_OutputFunc)(void* ud, sgs_Context* C, const void* ptr, size_t size);
typedef void (*sgs_ErrorOutputFunc)(void* ud, const char* fmt, ...);
typedef int (*sgs_ArgCheckFunc)(sgs_Context* C, int item, va_list* args, int flags);

typedef struct sgs_ScriptFSData {
    void* userhandle;
    const char* filename;
    void* output;
    size_t size;
} sgs_ScriptFSData;
typedef SGSRESULT (*sgs_ScriptFSFunc)(void* ud, sgs_Context* C, int op, sgs_ScriptFSData* data);

#define SGSMSGFN_DEFAULT ((sgs_MsgFunc)(intptr_t)-1)
#define SGSMSGFN_DEFAULT_NOABORT ((sgs_MsgFunc)(intptr_t)-2)
#define SGSOUTPUTFN_DEFAULT ((sgs_OutputFunc)(intptr_t)-1)

/* ---- engine and contexts ---- */

sgs_Context* sgs_CreateEngine(void);
sgs_Context* sgs_CreateEngineExt(sgs_MemFunc memfn, void* ud);
void sgs_DestroyEngine(sgs_Context* C);
sgs_Context* sgs_RootContext(sgs_Context* C);
sgs_Context* sgs_ForkState(sgs_Context* C, int copystate);
void sgs_ReleaseState(sgs_Context* C);

/* ---- memory ---- */

void* sgs_Memory(sgs_Context* C, void* ptr, size_t size);
void* sgs_Malloc(sgs_Context* C, size_t size);
void sgs_Free(sgs_Context* C, void* ptr);

/* ---- stack ---- */

sgs_StkIdx sgs_StackSize(sgs_Context* C);
void sgs_SetStackSize(sgs_Context* C, sgs_StkIdx size);
void sgs_SetDeltaSize(sgs_Context* C, sgs_StkIdx delta);
void sgs_Pop(sgs_Context* C, sgs_StkIdx count);
void sgs_PopSkip(sgs_Context* C, sgs_StkIdx count, sgs_StkIdx skip);
sgs_StkIdx sgs_AbsIndex(sgs_Context* C, sgs_StkIdx item);
SGSBOOL sgs_IsValidIndex(sgs_Context* C, sgs_StkIdx item);

void sgs_PushNull(sgs_Context* C);
void sgs_PushNulls(sgs_Context* C, int count);
void sgs_PushBool(sgs_Context* C, sgs_Bool value);
void sgs_PushInt(sgs_Context* C, sgs_Int value);
void sgs_PushReal(sgs_Context* C, sgs_Real value);
void sgs_PushString(sgs_Context* C, const char* str);
void sgs_PushStringBuf(sgs_Context* C, const char* str, sgs_SizeVal size);
#define sgs_PushStringLit(C, lit) sgs_PushStringBuf(C, "" lit, (sgs_SizeVal)(sizeof(lit) - 1))
void sgs_PushCFunc(sgs_Context* C, sgs_CFunc func);
void sgs_PushPtr(sgs_Context* C, void* ptr);
void sgs_PushObjectPtr(sgs_Context* C, sgs_VarObj* obj);
void sgs_PushThreadPtr(sgs_Context* C, sgs_Context* T);
void sgs_PushVariable(sgs_Context* C, sgs_Variable var);
void sgs_PushItem(sgs_Context* C, sgs_StkIdx item);

sgs_Variable sgs_StackItem(sgs_Context* C, sgs_StkIdx item);
sgs_Variable sgs_OptStackItem(sgs_Context* C, sgs_StkIdx item);
SGSBOOL sgs_GetStackItem(sgs_Context* C, sgs_StkIdx item, sgs_Variable* out);
void sgs_StoreVariable(sgs_Context* C, sgs_Variable* out);
void sgs_SetStackItem(sgs_Context* C, sgs_StkIdx item, sgs_Variable var);
void sgs_InsertVariable(sgs_Context* C, sgs_StkIdx pos, sgs_Variable var);
uint32_t sgs_ItemType(sgs_Context* C, sgs_StkIdx item);

/* ---- variables and ownership ---- */

void sgs_Acquire(sgs_Context* C, sgs_Variable* var);
void sgs_Release(sgs_Context* C, sgs_Variable* var);
void sgs_Assign(sgs_Context* C, sgs_Variable* to, sgs_Variable* from);
void sgs_ObjAcquire(sgs_Context* C, sgs_VarObj* obj);
void sgs_ObjRelease(sgs_Context* C, sgs_VarObj* obj);

sgs_Variable sgs_MakeNull(void);
sgs_Variable sgs_MakeBool(sgs_Bool value);
sgs_Variable sgs_MakeInt(sgs_Int value);
sgs_Variable sgs_MakeReal(sgs_Real value);
sgs_Variable sgs_MakeCFunc(sgs_CFunc func);
sgs_Variable sgs_MakePtr(void* ptr);
sgs_Variable sgs_MakeObjPtrNoRef(sgs_VarObj* obj);
void sgs_InitString(sgs_Context* C, sgs_Variable* out, const char* str);
void sgs_InitStringBuf(sgs_Context* C, sgs_Variable* out, const char* str, sgs_SizeVal size);
void sgs_InitObjectPtr(sgs_Variable* out, sgs_VarObj* obj);
void sgs_InitThreadPtr(sgs_Variable* out, sgs_Context* T);

/* ---- loading and running code ---- */

SGSRESULT sgs_EvalFile(sgs_Context* C, const char* path);
SGSRESULT sgs_EvalBuffer(sgs_Context* C, const char* buf, size_t size);
SGSRESULT sgs_EvalString(sgs_Context* C, const char* str);
SGSRESULT sgs_ExecFile(sgs_Context* C, const char* path);
SGSRESULT sgs_ExecBuffer(sgs_Context* C, const char* buf, size_t size);
SGSRESULT sgs_ExecString(sgs_Context* C, const char* str);
SGSRESULT sgs_PushSGSFunctionBuf(sgs_Context* C, const char* buf, size_t size);
SGSRESULT sgs_PushSGSFunction(sgs_Context* C, const char* str);
SGSRESULT sgs_Compile(sgs_Context* C, const char* buf, size_t size, char** outbuf, size_t* outsize);
/* Compiles source (or loads compiled code) without running it and writes a listing of its
   instructions to the output function. */
SGSRESULT sgs_DumpCompiled(sgs_Context* C, const char* buf, size_t size);
SGSBOOL sgs_Include(sgs_Context* C, const char* name);
SGSBOOL sgs_IncludeExt(sgs_Context* C, const char* name, const char* searchpath);
void sgs_SetScriptFSFunc(sgs_Context* C, sgs_ScriptFSFunc func, void* ud);
void sgs_GetScriptFSFunc(sgs_Context* C, sgs_ScriptFSFunc* outf, void** outud);

/* ---- calls, suspension, resume ---- */

int sgs_XFCall(sgs_Context* C, int args, int gotthis);
#define sgs_XCall(C, args) sgs_XFCall(C, args, 0)
#define sgs_XThisCall(C, args) sgs_XFCall(C, args, 1)
int sgs_FCall(sgs_Context* C, int args, int expect, int gotthis);
#define sgs_Call(C, args, expect) sgs_FCall(C, args, expect, 0)
#define sgs_ThisCall(C, args, expect) sgs_FCall(C, args, expect, 1)
int sgs_AdjustStack(sgs_Context* C, int expect, int ret);
SGSBOOL sgs_GlobalCall(sgs_Context* C, const char* name, int args, int expect);

SGSBOOL sgs_ResumeStateExp(sgs_Context* C, int args, int expect);
SGSBOOL sgs_ResumeStateRet(sgs_Context* C, int args, int* outcount);
#define sgs_ResumeState(C) sgs_ResumeStateExp(C, 0, 0)
SGSBOOL sgs_PauseState(sgs_Context* C);
SGSBOOL sgs_Abort(sgs_Context* C);

int sgs_ProcessSubthreads(sgs_Context* C, sgs_Real dt);
void sgs_CreateSubthread(sgs_Context* owner, sgs_Context* C, sgs_Variable* out, int args, int gotthis);
SGSBOOL sgs_EndOn(sgs_Context* C, sgs_VarObj* event, int enable);
void sgs_CreateEvent(sgs_Context* C, sgs_Variable* out);
void sgs_CreatePooledEvent(sgs_Context* C, sgs_Variable* out, sgs_VarObj* dict, const char* name);
SGSBOOL sgs_EventState(sgs_Context* C, sgs_Variable evt, int state);

/* ---- globals, environment, symbols ---- */

void sgs_SetGlobalByName(sgs_Context* C, const char* name, sgs_Variable var);
SGSBOOL sgs_GetGlobalByName(sgs_Context* C, const char* name, sgs_Variable* out);
SGSBOOL sgs_PushGlobalByName(sgs_Context* C, const char* name);
SGSBOOL sgs_GetGlobal(sgs_Context* C, sgs_Variable key, sgs_Variable* out);
SGSBOOL sgs_SetGlobal(sgs_Context* C, sgs_Variable key, sgs_Variable var);
sgs_Bool sgs_GlobalBool(sgs_Context* C, const char* name);
sgs_Int sgs_GlobalInt(sgs_Context* C, const char* name);
sgs_Real sgs_GlobalReal(sgs_Context* C, const char* name);
char* sgs_GlobalString(sgs_Context* C, const char* name);
void sgs_GetEnv(sgs_Context* C, sgs_Variable* out);
void sgs_PushEnv(sgs_Context* C);
void sgs_SetEnv(sgs_Context* C, sgs_Variable var);
sgs_Variable sgs_Registry(sgs_Context* C, int which);
void sgs_RegSymbol(sgs_Context* C, const char* prefix, const char* name, sgs_Variable var);
SGSBOOL sgs_GetSymbol(sgs_Context* C, sgs_Variable key, sgs_Variable* out);

/* ---- native functions and argument reading ---- */

SGSBOOL sgs_Method(sgs_Context* C);
SGSBOOL sgs_HideThis(sgs_Context* C);
SGSBOOL sgs_ForceHideThis(sgs_Context* C);
void sgs_FuncName(sgs_Context* C, const char* name);
SGSBOOL sgs_HasFuncName(sgs_Context* C);
#define SGSFN(name) sgs_FuncName(C, name)
#define SGSBASEFN(name)            \
    do {                           \
        if (!sgs_HasFuncName(C))   \
            sgs_FuncName(C, name); \
    } while (0)
int sgs_ObjectArg(sgs_Context* C);

SGSBOOL sgs_LoadArgs(sgs_Context* C, const char* fmt, ...);
SGSBOOL sgs_LoadArgsExt(sgs_Context* C, int from, const char* fmt, ...);
SGSBOOL sgs_LoadArgsExtVA(sgs_Context* C, int from, const char* fmt, va_list* args);
int sgs_ArgErrorExt(sgs_Context* C, int argid, int gotthis, const char* expect, const char* prefix);
int sgs_ArgError(sgs_Context* C, int argid, int gotthis, int expect, int strict);
#define sgs_FuncArgError(C, argid, expect, strict) sgs_ArgError(C, argid, 0, expect, strict)
#define sgs_MethodArgError(C, argid, expect, strict) sgs_ArgError(C, argid, 1, expect, strict)

SGSBOOL sgs_ParseBool(sgs_Context* C, sgs_StkIdx item, sgs_Bool* out);
SGSBOOL sgs_ParseInt(sgs_Context* C, sgs_StkIdx item, sgs_Int* out);
SGSBOOL sgs_ParseReal(sgs_Context* C, sgs_StkIdx item, sgs_Real* out);
SGSBOOL sgs_ParseString(sgs_Context* C, sgs_StkIdx item, char** out, sgs_SizeVal* size);
SGSBOOL sgs_ParsePtr(sgs_Context* C, sgs_StkIdx item, void** out);
SGSBOOL sgs_ParseObjectPtr(
    sgs_Context* C, sgs_StkIdx item, sgs_ObjInterface* iface, sgs_VarObj** objptr, int strict);
SGSBOOL sgs_ParseBoolP(sgs_Context* C, sgs_Variable* var, sgs_Bool* out);
SGSBOOL sgs_ParseIntP(sgs_Context* C, sgs_Variable* var, sgs_Int* out);
SGSBOOL sgs_ParseRealP(sgs_Context* C, sgs_Variable* var, sgs_Real* out);
SGSBOOL sgs_ParseStringP(sgs_Context* C, sgs_Variable* var, char** out, sgs_SizeVal* size);
SGSBOOL sgs_ParsePtrP(sgs_Context* C, sgs_Variable* var, void** out);
SGSBOOL sgs_ParseMethod(sgs_Context* C, sgs_ObjInterface* iface, void** dataptr, const char* name);
SGSBOOL sgs_ParseMethodInh(sgs_Context* C, sgs_ObjInterface* iface, void** dataptr, const char* name);

/* ---- objects ---- */

void sgs_CreateObject(sgs_Context* C, sgs_Variable* out, void* data, sgs_ObjInterface* iface);
void* sgs_CreateObjectIPA(sgs_Context* C, sgs_Variable* out, uint32_t added, sgs_ObjInterface* iface);
void* sgs_GetObjectData(sgs_Context* C, sgs_StkIdx item);
void* sgs_GetObjectDataP(sgs_Variable* var);
void sgs_SetObjectData(sgs_Context* C, sgs_StkIdx item, void* data);
void sgs_SetObjectDataP(sgs_Variable* var, void* data);
sgs_ObjInterface* sgs_GetObjectIface(sgs_Context* C, sgs_StkIdx item);
sgs_ObjInterface* sgs_GetObjectIfaceP(sgs_Variable* var);
void sgs_SetObjectIface(sgs_Context* C, sgs_StkIdx item, sgs_ObjInterface* iface);
void sgs_SetObjectIfaceP(sgs_Variable* var, sgs_ObjInterface* iface);
sgs_VarObj* sgs_GetObjectStruct(sgs_Context* C, sgs_StkIdx item);
sgs_VarObj* sgs_GetObjectStructP(sgs_Variable* var);
SGSBOOL sgs_ObjSetMetaObj(sgs_Context* C, sgs_VarObj* obj, sgs_VarObj* metaobj);
sgs_VarObj* sgs_ObjGetMetaObj(sgs_VarObj* obj);
void sgs_ObjSetMetaMethodEnable(sgs_VarObj* obj, SGSBOOL enable);
SGSBOOL sgs_ObjGetMetaMethodEnable(sgs_VarObj* obj);
SGSRESULT sgs_ObjCallDtor(sgs_Context* C, sgs_VarObj* obj);
SGSBOOL sgs_RegisterType(sgs_Context* C, const char* name, sgs_ObjInterface* iface);
SGSBOOL sgs_UnregisterType(sgs_Context* C, const char* name);
sgs_ObjInterface* sgs_FindType(sgs_Context* C, const char* name);
SGSBOOL sgs_IsObject(sgs_Context* C, sgs_StkIdx item, sgs_ObjInterface* iface);
SGSBOOL sgs_IsObjectP(sgs_Variable* var, sgs_ObjInterface* iface);
SGSBOOL sgs_IsObjectInh(sgs_Context* C, sgs_StkIdx item, sgs_ObjInterface* iface);
SGSBOOL sgs_IsObjectInhP(sgs_Variable* var, sgs_ObjInterface* iface);
SGSBOOL sgs_IsType(sgs_Context* C, sgs_StkIdx item, const char* type);

/* ---- index and property access ---- */

SGSBOOL sgs_GetIndex(sgs_Context* C, sgs_Variable obj, sgs_Variable idx, sgs_Variable* out, int isprop);
SGSBOOL sgs_SetIndex(sgs_Context* C, sgs_Variable obj, sgs_Variable idx, sgs_Variable val, int isprop);
SGSBOOL sgs_PushIndex(sgs_Context* C, sgs_Variable obj, sgs_Variable idx, int isprop);
SGSBOOL sgs_PushProperty(sgs_Context* C, sgs_Variable obj, const char* prop);
SGSBOOL sgs_SetProperty(sgs_Context* C, sgs_Variable obj, const char* prop, sgs_Variable val);
SGSBOOL sgs_PushNumIndex(sgs_Context* C, sgs_Variable obj, sgs_Int idx);
SGSBOOL sgs_SetNumIndex(sgs_Context* C, sgs_Variable obj, sgs_Int idx, sgs_Variable val);
/* Path letters, each reading its key from the arguments: `o` property by sgs_Int, `p` property by
   C string, `s` property by (sgs_SizeVal size, const char* buffer), `i` index by sgs_Int, `k` index
   by C string, `n` index by (size, buffer). sgs_PushPath pushes the value reached (null on
   failure); sgs_StorePath writes `value` at the last step. */
SGSBOOL sgs_PushPath(sgs_Context* C, sgs_Variable var, const char* path, ...);
SGSBOOL sgs_StorePath(sgs_Context* C, sgs_Variable var, sgs_Variable value, const char* path, ...);

/* ---- containers ---- */

void sgs_CreateArray(sgs_Context* C, sgs_Variable* out, sgs_SizeVal numitems);
void sgs_CreateDict(sgs_Context* C, sgs_Variable* out, sgs_SizeVal numitems);
void sgs_CreateMap(sgs_Context* C, sgs_Variable* out, sgs_SizeVal numitems);
SGSBOOL sgs_IsArray(sgs_Variable var);
SGSBOOL sgs_IsDict(sgs_Variable var);
SGSBOOL sgs_IsMap(sgs_Variable var);
sgs_SizeVal sgs_ArraySize(sgs_Variable var);
void sgs_ArrayPush(sgs_Context* C, sgs_Variable var, sgs_SizeVal count);
void sgs_ArrayPop(sgs_Context* C, sgs_Variable var, sgs_SizeVal count, SGSBOOL ret);
void sgs_ArrayErase(sgs_Context* C, sgs_Variable var, sgs_SizeVal at, sgs_SizeVal count);
sgs_SizeVal sgs_ArrayFind(sgs_Context* C, sgs_Variable var, sgs_Variable what);
sgs_SizeVal sgs_ArrayRemove(sgs_Context* C, sgs_Variable var, sgs_Variable what, SGSBOOL all);
SGSBOOL sgs_Unset(sgs_Context* C, sgs_Variable var, sgs_Variable key);

/* ---- conversions and type tests ---- */

sgs_Bool sgs_GetBool(sgs_Context* C, sgs_StkIdx item);
sgs_Int sgs_GetInt(sgs_Context* C, sgs_StkIdx item);
sgs_Real sgs_GetReal(sgs_Context* C, sgs_StkIdx item);
void* sgs_GetPtr(sgs_Context* C, sgs_StkIdx item);
sgs_Bool sgs_GetBoolP(sgs_Context* C, sgs_Variable* var);
sgs_Int sgs_GetIntP(sgs_Context* C, sgs_Variable* var);
sgs_Real sgs_GetRealP(sgs_Context* C, sgs_Variable* var);
void* sgs_GetPtrP(sgs_Context* C, sgs_Variable* var);
char* sgs_ToString(sgs_Context* C, sgs_StkIdx item);
char* sgs_ToStringBuf(sgs_Context* C, sgs_StkIdx item, sgs_SizeVal* outsize);
char* sgs_ToStringP(sgs_Context* C, sgs_Variable* var);
char* sgs_ToStringBufP(sgs_Context* C, sgs_Variable* var, sgs_SizeVal* outsize);
char* sgs_ToStringFast(sgs_Context* C, sgs_StkIdx item);
void sgs_TypeOf(sgs_Context* C, sgs_Variable var);
void sgs_DumpVar(sgs_Context* C, sgs_Variable var, int maxdepth);
int sgs_Compare(sgs_Context* C, sgs_Variable* v1, sgs_Variable* v2);
SGSBOOL sgs_EqualTypes(sgs_Variable* v1, sgs_Variable* v2);
SGSBOOL sgs_IsCallable(sgs_Context* C, sgs_StkIdx item);
SGSBOOL sgs_IsCallableP(sgs_Variable* var);
SGSBOOL sgs_IsNumericString(const char* str, sgs_SizeVal size);
void sgs_CloneItem(sgs_Context* C, sgs_Variable var);
void sgs_StringConcat(sgs_Context* C, sgs_StkIdx args);
char* sgs_GetStringPtr(sgs_Context* C, sgs_StkIdx item);
sgs_SizeVal sgs_GetStringSize(sgs_Context* C, sgs_StkIdx item);
char* sgs_GetStringPtrP(sgs_Variable* var);
sgs_SizeVal sgs_GetStringSizeP(sgs_Variable* var);
/* The strided FNV-1a hash of a string value, as the host hashes its names (taken once and kept;
   0 for other types). */
uint32_t sgs_GetStringHashP(sgs_Variable* var);

/* ---- iterators ---- */

SGSBOOL sgs_PushIterator(sgs_Context* C, sgs_Variable var);
SGSBOOL sgs_CreateIterator(sgs_Context* C, sgs_Variable* out, sgs_Variable var);
int sgs_IterAdvance(sgs_Context* C, sgs_Variable var);
void sgs_IterPushData(sgs_Context* C, sgs_Variable var, int key, int value);
void sgs_IterGetData(sgs_Context* C, sgs_Variable var, sgs_Variable* key, sgs_Variable* value);

/* ---- serialization (implemented in sgs/lib) ---- */

void sgs_SerializeExt(sgs_Context* C, sgs_Variable var, int mode);
#define sgs_Serialize(C, var) sgs_SerializeExt(C, var, 0)
SGSBOOL sgs_UnserializeExt(sgs_Context* C, sgs_Variable var, int mode);
#define sgs_Unserialize(C, var) sgs_UnserializeExt(C, var, 0)
SGSBOOL sgs_UnserializeData(sgs_Context* C, sgs_Variable var, int mode, const sgs_UnserializeLimits* limits);
void sgs_SerializeObject(sgs_Context* C, sgs_StkIdx args, const char* func);
void sgs_SerializeObjIndex(sgs_Context* C, sgs_Variable key, sgs_Variable val, int isprop);
void sgs_SerializeSGSON(sgs_Context* C, sgs_Variable var, const char* tab);
void sgs_UnserializeSGSONExt(sgs_Context* C, const char* str, size_t size);
#define sgs_UnserializeSGSON(C, str) sgs_UnserializeSGSONExt(C, str, strlen(str))

/* Engine services for the serializer: script function bytecode and closure contents.
 * sgs_FuncToBytecode writes a function value (VT_FUNC) as a stock compiled chunk into a buffer
 * allocated with sgs_Malloc; it is loaded back with sgs_PushSGSFunctionBuf. */
SGSRESULT sgs_FuncToBytecode(sgs_Context* C, sgs_Variable func, char** outbuf, size_t* outsize);
SGSBOOL sgs_IsClosure(sgs_Variable var);
/* Pushes the closure's function and returns its cell count (-1 if not a closure). */
int sgs_ClosureInfo(sgs_Context* C, sgs_Variable closure);
void sgs_ClosurePushCell(sgs_Context* C, sgs_Variable closure, int cell);
/* Creates a closure of `func` with `cells` null cells (func may be null until set). */
void sgs_CreateClosure(sgs_Context* C, sgs_Variable* out, sgs_Variable func, int cells);
SGSBOOL sgs_ClosureSetFunc(sgs_Context* C, sgs_Variable closure, sgs_Variable func);
SGSBOOL sgs_ClosureSetCell(sgs_Context* C, sgs_Variable closure, int cell, sgs_Variable value);
/* Shares one cell between closures: cell `dstcell` of `dst` becomes cell `srccell` of `src`. */
SGSBOOL sgs_ClosureShareCell(sgs_Context* C, sgs_Variable dst, int dstcell, sgs_Variable src, int srccell);
int sgs_ClosureCellRefcount(sgs_Context* C, sgs_Variable closure, int cell);
/* The identity of a closure's cell (equal for closures sharing it), null for a bad closure or cell. */
const void* sgs_ClosureCellID(sgs_Context* C, sgs_Variable closure, int cell);

/* ---- GC, statistics, control ---- */

sgs_SizeVal sgs_GCExecute(sgs_Context* C);
void sgs_GCMark(sgs_Context* C, sgs_Variable* var);
void sgs_ObjGCMark(sgs_Context* C, sgs_VarObj* obj);
/* Reports every reference from an object or thread (`parent`) to an object or thread (`child`),
   both borrowed. The callback must not change the object graph. */
typedef void (*sgs_WalkFunc)(void* ud, sgs_Context* C, sgs_Variable* parent, sgs_Variable* child);
void sgs_WalkObjects(sgs_Context* C, sgs_WalkFunc fn, void* ud);
ptrdiff_t sgs_Stat(sgs_Context* C, int what);
int32_t sgs_Cntl(sgs_Context* C, int what, int32_t value);

/* ---- messages and output ---- */

int sgs_Msg(sgs_Context* C, int level, const char* fmt, ...);
int sgs_MsgV(sgs_Context* C, int level, const char* fmt, va_list args);
void sgs_SetMsgFunc(sgs_Context* C, sgs_MsgFunc func, void* ud);
void sgs_GetMsgFunc(sgs_Context* C, sgs_MsgFunc* outf, void** outud);
SGSBOOL sgs_IsMsgVisible(sgs_Context* C, int level);
void sgs_WriteErrorInfo(
    sgs_Context* C, int flags, sgs_ErrorOutputFunc func, void* ud, int level, const char* msg);
void sgs_PushErrorInfo(sgs_Context* C, int flags, int level, const char* msg);
void sgs_SetOutputFunc(sgs_Context* C, sgs_OutputFunc func, void* ud);
void sgs_GetOutputFunc(sgs_Context* C, sgs_OutputFunc* outf, void** outud);
void sgs_SetErrOutputFunc(sgs_Context* C, sgs_OutputFunc func, void* ud);
void sgs_GetErrOutputFunc(sgs_Context* C, sgs_OutputFunc* outf, void** outud);
void sgs_Write(sgs_Context* C, const void* ptr, size_t size);
void sgs_Writef(sgs_Context* C, const char* fmt, ...);
void sgs_ErrWrite(sgs_Context* C, const void* ptr, size_t size);
void sgs_ErrWritef(sgs_Context* C, const char* fmt, ...);
#define sgs_WriteStr(C, str) sgs_Write(C, str, strlen(str))
#define sgs_ErrWriteStr(C, str) sgs_ErrWrite(C, str, strlen(str))
SGSBOOL sgs_StackFrameInfo(sgs_Context* C, void* frame, const char** name, const char** file, int* line);
void* sgs_GetFramePtr(sgs_Context* C, void* from, int backwards);

/* Debug hook of one context (not inherited by forks): ENTER after a function's frame is made,
   EXIT before it is left, STEP before each script instruction, PAUSE when the context suspends,
   CONT when it resumes, CFORK when a context is made from this one (the callback receives the new
   context), CFREE before the context is freed. */
#define SGS_HOOK_ENTER 1
#define SGS_HOOK_EXIT 2
#define SGS_HOOK_STEP 3
#define SGS_HOOK_PAUSE 4
#define SGS_HOOK_CONT 5
#define SGS_HOOK_CFORK 7
#define SGS_HOOK_CFREE 8
typedef void (*sgs_HookFunc)(void* ud, sgs_Context* C, int event);
void sgs_SetHookFunc(sgs_Context* C, sgs_HookFunc func, void* ud);

/* ---- libraries and registration ---- */

/* Core library parts built in sgs/lib; sgs_CreateEngine installs them with the rest of the core. */
SGSRESULT sgs_LoadLib_CoreTimeHash(sgs_Context* C); /* ftime, rand, randf, srand, hash_fnv */
SGSRESULT sgs_LoadLib_CoreSerialize(sgs_Context* C); /* serialize, unserialize, sgson_* */

SGSRESULT sgs_LoadLib_Fmt(sgs_Context* C);
SGSRESULT sgs_LoadLib_Math(sgs_Context* C);
SGSRESULT sgs_LoadLib_RE(sgs_Context* C);
SGSRESULT sgs_LoadLib_String(sgs_Context* C);
SGSRESULT sgs_json_module_entry_point(sgs_Context* C);

void sgs_RegFuncConsts(sgs_Context* C, const sgs_RegFuncConst* list, int size);
void sgs_RegFuncConstsExt(sgs_Context* C, const sgs_RegFuncConst* list, int size, const char* prefix);
void sgs_RegIntConsts(sgs_Context* C, const sgs_RegIntConst* list, int size);
void sgs_RegRealConsts(sgs_Context* C, const sgs_RegRealConst* list, int size);
void sgs_StoreFuncConsts(
    sgs_Context* C, sgs_Variable var, const sgs_RegFuncConst* list, int size, const char* prefix);
void sgs_StoreIntConsts(sgs_Context* C, sgs_Variable var, const sgs_RegIntConst* list, int size);
void sgs_StoreRealConsts(sgs_Context* C, sgs_Variable var, const sgs_RegRealConst* list, int size);

/* The engine's number reader (literal rules): returns bytes consumed, 0 if not a number.
 * Sets *isreal and writes *outi or *outr. */
size_t sgs_ReadNumber(const char* str, size_t size, int* isreal, sgs_Int* outi, sgs_Real* outr);

#ifdef __cplusplus
}
#endif

#endif
