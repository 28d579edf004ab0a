// The serialization entry points of the C API.
#include "sgs/lib/DataReader.h"
#include "sgs/lib/Materializer.h"
#include "sgs/lib/Serializer.h"
#include "sgs/lib/SgsonReader.h"
#include "sgs/lib/Unserializer.h"

#include <algorithm>

using namespace Brivell::sgs;

namespace {

// The writer running on this context's engine, if a serialization is in progress there.
Serializer* runningOn(sgs_Context* C)
{
    // The thread's innermost writer counts only when both contexts share one root context (the
    // engine), so a `serialize` callback running on another coroutine of that engine still reaches
    // it, while a writer of another engine on this thread is ignored.
    Serializer* s = Serializer::active();
    return s && sgs_RootContext(s->context()) == sgs_RootContext(C) ? s : nullptr;
}

// Mode 0 becomes the running writer's mode, or BinaryGraph when nothing is being serialized; any
// nonzero value passes through unchecked, so the caller still validates it.
int resolveMode(sgs_Context* C, int mode)
{
    if (mode != 0)
        return mode;
    const Serializer* s = runningOn(C);
    return int(s ? s->mode() : SerializeMode::BinaryGraph);
}

bool bytesOf(sgs_Variable var, std::string_view& out)
{
    // Non-strings and empty strings are both rejected here, so the caller reports them with the
    // same message.
    if (var.type != SGS_VT_STRING || sgs_GetStringSizeP(&var) <= 0)
        return false;
    out = {sgs_GetStringPtrP(&var), size_t(sgs_GetStringSizeP(&var))};
    return true;
}

// Null limits keep the defaults of DataLimits; otherwise each count is taken from the caller.
DataLimits limitsFrom(const sgs_UnserializeLimits* limits)
{
    DataLimits out;
    if (!limits)
        return out;
    // A negative count becomes 0 instead of wrapping to a huge size_t, e.g. max_values = -5 allows
    // no values at all.
    const auto count = [](int32_t v) { return size_t(std::max(v, 0)); };
    out.inputSize = limits->max_input_size;
    out.valueCount = count(limits->max_values);
    out.elementCount = count(limits->max_elements);
    out.stringLength = count(limits->max_string_length);
    // The readers recurse per nesting level, so no caller may lift the depth past the bound
    // that keeps them well inside the C stack.
    out.depth = std::min(count(limits->max_depth), sgsonTrustedDepth);
    // Zero or negative keeps the default container size rather than forbidding every non-empty
    // container.
    if (limits->max_container_size > 0)
        out.containerSize = size_t(limits->max_container_size);
    return out;
}

} // namespace

extern "C" {

void sgs_SerializeExt(sgs_Context* C, sgs_Variable var, int mode)
{
    // Mode 0 inside a callback writes into the running writer and pushes nothing; outside one it
    // means BinaryGraph and a result string is pushed.
    if (mode == 0) {
        if (Serializer* s = runningOn(C)) { // a `serialize` callback writing one of its values
            s->write(var);
            return;
        }
        mode = int(SerializeMode::BinaryGraph);
    }
    if (!isSerializeMode(mode)) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeExt: bad mode (%d)", mode);
        sgs_PushNull(C);
        return;
    }
    // The writer lives only for this statement; its destruction restores whichever writer was
    // active before.
    Serializer::make(C, SerializeMode(mode), nullptr)->run(var);
}

void sgs_SerializeSGSON(sgs_Context* C, sgs_Variable var, const char* tab)
{
    Serializer::make(C, SerializeMode::Sgson, tab)->run(var);
}

void sgs_SerializeObject(sgs_Context* C, sgs_StkIdx args, const char* func)
{
    Serializer* s = runningOn(C);
    if (!s) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeObject: called outside the serialization process");
        return;
    }
    s->serializeObject(args, func);
}

void sgs_SerializeObjIndex(sgs_Context* C, sgs_Variable key, sgs_Variable val, int isprop)
{
    Serializer* s = runningOn(C);
    if (!s) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeObjIndex: called outside the serialization process");
        return;
    }
    s->serializeObjIndex(key, val, isprop != 0);
}

SGSBOOL sgs_UnserializeExt(sgs_Context* C, sgs_Variable var, int mode)
{
    mode = resolveMode(C, mode);
    if (!isSerializeMode(mode)) {
        sgs_Msg(C, SGS_APIERR, "sgs_UnserializeExt: bad mode (%d)", mode);
        sgs_PushNull(C);
        return 0;
    }
    std::string_view bytes;
    if (!bytesOf(var, bytes)) {
        sgs_Msg(C, SGS_APIERR, "sgs_Unserialize: variable does not resolve to a non-empty string");
        sgs_PushNull(C);
        return 0;
    }
    // Only SGSON goes through the graph reader here, with trusted limits, so the text may call
    // global functions; a failed parse pushes null without a message.
    if (SerializeMode(mode) != SerializeMode::Sgson)
        return unserializeTrusted(C, bytes, mode);
    DataGraph graph;
    size_t errorPosition = 0;
    if (readSgson(bytes, SgsonTrust::Trusted, sgsonTrustedLimits, graph, errorPosition)
        && materialize(C, graph))
        return 1;
    sgs_PushNull(C);
    return 0;
}

// The data-only path: mode 0 here always means BinaryGraph, never the running writer's mode, and
// the caller's limits bound the read.
SGSBOOL sgs_UnserializeData(sgs_Context* C, sgs_Variable var, int mode, const sgs_UnserializeLimits* limits)
{
    if (mode == 0)
        mode = int(SerializeMode::BinaryGraph);
    if (!isSerializeMode(mode)) {
        sgs_Msg(C, SGS_APIERR, "sgs_UnserializeData: bad mode (%d)", mode);
        sgs_PushNull(C);
        return 0;
    }
    const DataLimits checked = limitsFrom(limits);
    std::string_view bytes;
    if (var.type == SGS_VT_STRING)
        bytes = {sgs_GetStringPtrP(&var), size_t(sgs_GetStringSizeP(&var))};
    DataGraph graph;
    // A non-string `var` leaves this at Incomplete and is reported as incomplete data.
    DataError error = DataError::Incomplete;
    if (var.type == SGS_VT_STRING && SerializeMode(mode) != SerializeMode::Sgson) {
        error = readBinaryData(bytes, mode, checked, graph);
    } else if (var.type == SGS_VT_STRING) {
        size_t errorPosition = 0;
        error = readSgson(bytes, SgsonTrust::DataOnly, checked, graph, errorPosition) ? DataError::None
                                                                                      : DataError::BadData;
    }
    // Container sizes are checked on the whole graph after reading, before anything is built in
    // the engine.
    if (error == DataError::None && !checkContainerSizes(graph, checked.containerSize))
        error = DataError::BadData;
    // A graph that reads cleanly but fails to materialize is reported as an error in the data.
    if (error == DataError::None && materialize(C, graph))
        return 1;
    sgs_Msg(C, SGS_WARNING,
        error == DataError::Incomplete ? "failed to unserialize: incomplete data"
                                       : "failed to unserialize: error in data");
    sgs_PushNull(C);
    return 0;
}

void sgs_UnserializeSGSONExt(sgs_Context* C, const char* str, size_t size)
{
    const std::string_view text(str, size);
    DataGraph graph;
    size_t errorPosition = 0;
    // Pushes null itself only when materializing fails.
    if (readSgson(text, SgsonTrust::Trusted, sgsonTrustedLimits, graph, errorPosition)) {
        if (!materialize(C, graph))
            sgs_PushNull(C);
        return;
    }
    // Shows the offset and up to 8 bytes from there; an offset of 0 also stands for text that
    // ended inside a value.
    sgs_Msg(C, SGS_ERROR, "failed to parse SGSON (position %d, %.8s...)", int(errorPosition),
        std::string(text.substr(errorPosition, 8)).c_str());
    sgs_PushNull(C);
}

} // extern "C"
