// Graph replay: values are made in the order the input made them and the container writes are
// applied between them, so a named constructor sees its arguments complete.
#include "sgs/lib/Materializer.h"
#include "sgs/Containers.h"

#include <bit>
#include <vector>

namespace Brivell::sgs {

// Only the four scalar kinds carry data; null and every kind without a case here come out as null.
void plainValue(sgs_Context* C, const DataNode& node, sgs_Variable& out)
{
    switch (node.kind) {
    case DataKind::Bool: out = sgs_MakeBool(node.boolValue); break;
    case DataKind::Int: out = sgs_MakeInt(node.intValue); break;
    case DataKind::Real: out = sgs_MakeReal(node.realValue); break;
    case DataKind::String: sgs_InitStringBuf(C, &out, node.text.data(), sgs_SizeVal(node.text.size())); break;
    default: out = sgs_MakeNull(); break;
    }
}

namespace {

// Builds one node's value into `out`; a Call reads its arguments from `values`, so the op order
// must have created them earlier.
bool create(sgs_Context* C, const DataGraph& graph, const DataNode& node, std::vector<sgs_Variable>& values,
    sgs_Variable& out, const sgs_Variable* proto)
{
    switch (node.kind) {
    case DataKind::Array:
        // For an Array, intValue is the element count: that many nulls are pushed and taken into
        // the new array, so 3 gives [null, null, null].
        sgs_PushNulls(C, int(node.intValue));
        sgs_CreateArray(C, &out, sgs_SizeVal(node.intValue));
        // Capacity is rounded up to a power of two, so a count of 5 reserves 8.
        if (graph.arraysFilled && node.intValue > 0)
            arrayOf(out.data.O).reserve(std::bit_ceil(size_t(node.intValue)));
        return true;
    case DataKind::Dict:
        // Each dict becomes its own clone of the prototype, so the prototype's keys are present
        // before the graph's writes land.
        if (proto) {
            sgs_CloneItem(C, *proto);
            sgs_StoreVariable(C, &out);
        } else {
            sgs_CreateDict(C, &out, 0);
        }
        return true;
    case DataKind::Map: sgs_CreateMap(C, &out, 0); return true;
    case DataKind::Call:
        for (const uint32_t arg : node.args)
            sgs_PushVariable(C, values[arg]);
        // One return value is asked for; on failure the code pops as many slots as arguments were
        // pushed.
        if (!sgs_GlobalCall(C, node.text.c_str(), int(node.args.size()), 1)) {
            sgs_Pop(C, sgs_StkIdx(node.args.size()));
            return false;
        }
        sgs_StoreVariable(C, &out);
        return true;
    default: plainValue(C, node, out); return true;
    }
}

} // namespace

bool materialize(sgs_Context* C, const DataGraph& graph, const sgs_Variable* proto)
{
    // Every slot starts as null, so the release loop below also covers nodes never created, as
    // after a failed call.
    std::vector<sgs_Variable> values(graph.nodes.size(), sgs_MakeNull());
    bool ok = true;
    for (const DataOp& op : graph.ops) {
        if (op.type == DataOp::Type::Create) {
            if (!create(C, graph, graph.nodes[op.index], values, values[op.index], proto)) {
                ok = false;
                // Replay stops at the first failed call; values made so far are still released
                // below.
                break;
            }
            continue;
        }
        const DataWrite& w = graph.writes[op.index];
        // Array targets treat w.key as the numeric index itself; other containers take the key
        // from the node it names.
        if (graph.nodes[w.target].kind == DataKind::Array)
            sgs_SetNumIndex(C, values[w.target], w.key, values[w.value]);
        else
            sgs_SetIndex(C, values[w.target], values[w.key], values[w.value], 0);
    }
    if (ok)
        sgs_PushVariable(C, values[graph.result]);
    for (sgs_Variable& v : values)
        sgs_Release(C, &v);
    return ok;
}

} // namespace Brivell::sgs
