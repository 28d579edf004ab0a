// json_encode and json_decode.
#include "sgs/lib/JsonReader.h"
#include "sgs/lib/Materializer.h"
#include "sgs/lib/Serializer.h"
#include "sgs/sgscript.h"

#include <cinttypes>
#include <cstdio>
#include <string>

using namespace Brivell::sgs;

namespace {

// Builds the JSON text in out by recursive descent over the value; depth counts the containers
// currently open.
class JsonWriter {
public:
    explicit JsonWriter(sgs_Context* C)
        : C(C)
    {
    }

    bool write(sgs_Variable v)
    {
        char buf[32];
        switch (v.type) {
        case SGS_VT_NULL: out += "null"; return true;
        case SGS_VT_BOOL: out += v.data.B ? "true" : "false"; return true;
        case SGS_VT_INT:
            std::snprintf(buf, sizeof buf, "%" PRId64, v.data.I);
            out += buf;
            return true;
        case SGS_VT_REAL: out += realText(v.data.R); return true; // %g: lossy, as scripts expect
        case SGS_VT_STRING: string({sgs_GetStringPtrP(&v), size_t(sgs_GetStringSizeP(&v))}); return true;
        case SGS_VT_OBJECT: return object(v);
        default: sgs_Msg(C, SGS_WARNING, "cannot encode functions, pointers or threads"); return false;
        }
    }

    std::string out;

private:
    // Only the quote and the backslash are escaped; every other byte is written as it is.
    void string(std::string_view text)
    {
        out += '"';
        for (const char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }

    bool object(sgs_Variable v)
    {
        // Nesting is capped at serializeMaxDepth, which also stops structures that contain
        // themselves.
        if (depth >= serializeMaxDepth) {
            sgs_Msg(C, SGS_WARNING, "data nesting too deep (recursive structure?)");
            return false;
        }
        sgs_Variable it;
        if (!sgs_CreateIterator(C, &it, v))
            return false;
        ++depth;
        // Arrays are written without keys. Any other iterable object becomes a JSON object whose
        // keys are converted to strings, or left empty when conversion fails.
        const bool isArray = sgs_IsArray(v);
        out += isArray ? '[' : '{';
        bool ok = true;
        bool first = true;
        // The first failing value ends the loop, but the closing bracket and the iterator release
        // still run before false is returned.
        while (ok && sgs_IterAdvance(C, it) > 0) {
            sgs_Variable key, value;
            sgs_IterGetData(C, it, &key, &value);
            if (!first)
                out += ',';
            first = false;
            if (!isArray) {
                sgs_SizeVal size = 0;
                const char* text = sgs_ToStringBufP(C, &key, &size);
                string({text ? text : "", text ? size_t(size) : 0});
                out += ':';
            }
            ok = write(value);
            sgs_Release(C, &key);
            sgs_Release(C, &value);
        }
        out += isArray ? ']' : '}';
        sgs_Release(C, &it);
        --depth;
        return ok;
    }

    sgs_Context* C;
    int depth = 0;
};

// json_encode(v)
int jsonEncode(sgs_Context* C)
{
    SGSFN("json_encode");
    // Exactly one argument is accepted; on any failure the call returns no value.
    if (sgs_StackSize(C) != 1) {
        sgs_Msg(C, SGS_WARNING, "function expects 1 argument");
        return 0;
    }
    JsonWriter writer(C);
    if (!writer.write(sgs_StackItem(C, 0)))
        return 0;
    sgs_PushStringBuf(C, writer.out.data(), sgs_SizeVal(writer.out.size()));
    return 1;
}

// json_decode(text[, proto])
int jsonDecode(sgs_Context* C)
{
    SGSFN("json_decode");
    char* text = nullptr;
    sgs_SizeVal size = 0;
    sgs_VarObj* proto = nullptr;
    if (!sgs_LoadArgs(C, "m|*", &text, &size, &proto))
        return 0;
    DataGraph graph;
    if (!readJson({text, size_t(size)}, graph))
        return 0; // invalid text: null, and no message
    // sgs_MakeObjPtrNoRef takes no reference; the wrapped prototype is only used for the duration
    // of the materialize call.
    const sgs_Variable protoValue = proto ? sgs_MakeObjPtrNoRef(proto) : sgs_MakeNull();
    return materialize(C, graph, proto ? &protoValue : nullptr) ? 1 : 0;
}

const sgs_RegFuncConst jsonFunctions[] = {{"json_encode", jsonEncode}, {"json_decode", jsonDecode}};

} // namespace

// Registers json_encode and json_decode.
extern "C" SGSRESULT sgs_json_module_entry_point(sgs_Context* C)
{
    sgs_RegFuncConsts(C, jsonFunctions, int(std::size(jsonFunctions)));
    return SGS_SUCCESS;
}
