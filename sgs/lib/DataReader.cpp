// Data-only readers of serialized modes 1 and 2. Every field is checked against the bytes left
// before it is read, every count against the limits before anything is made.
#include "sgs/lib/DataReader.h"

#include "sgs/lib/ByteReader.h"

#include <cinttypes>
#include <cstdio>

namespace Brivell::sgs {

namespace {

// Type bytes of a `P` record's payload, read by readPlainPayload.
constexpr uint8_t typeNull = 0, typeBool = 1, typeInt = 2, typeReal = 3, typeString = 4;

// An `[` record: tag + three int32 indices. A sized array promises one per element.
constexpr size_t indexRecordSize = 13;

// Plain means null, bool, int, real or string.
bool isPlain(const DataNode& n) { return !n.isContainer() && n.kind != DataKind::Call; }

DataError readPlain(ByteReader& in, const DataLimits& limits, DataNode& node)
{
    uint8_t type = 0;
    if (!in.u8(type))
        return DataError::Incomplete;
    return readPlainPayload(in, type, limits, node);
}

enum class ContainerName : uint8_t { Unknown, Array, ArraySized, Dict, Map };

ContainerName containerName(std::string_view name)
{
    if (name == "array")
        return ContainerName::Array;
    if (name == "array_sized")
        return ContainerName::ArraySized;
    if (name == "dict")
        return ContainerName::Dict;
    if (name == "map")
        return ContainerName::Map;
    return ContainerName::Unknown;
}

// Shared by both modes: adds target[key] = value after the key and value checks.
class GraphBuilder {
public:
    GraphBuilder(const DataLimits& limits, DataGraph& graph)
        : limits(limits)
        , graph(graph)
    {
    }

    bool addNode(DataNode node, uint32_t& index)
    {
        if (graph.nodes.size() >= limits.valueCount)
            return false;
        index = graph.add(std::move(node));
        return true;
    }
    bool reserveElements(size_t n)
    {
        // Compared as a difference so the sum cannot overflow. With elementCount 65536 and 65530
        // already used, n = 10 is refused because 10 > 6.
        if (n > limits.elementCount - elements)
            return false;
        elements += n;
        return true;
    }
    bool write(uint32_t target, uint32_t key, uint32_t value)
    {
        // The value may be neither the target itself nor a Call node.
        if (!valueAllowed(target, value))
            return false;
        switch (graph.nodes[target].kind) {
        case DataKind::Array: {
            const DataNode& k = graph.nodes[key];
            // An array key must be an Int node, and its number is the position checked by
            // writeElement.
            return k.kind == DataKind::Int && writeElement(target, k.intValue, value);
        }
        case DataKind::Dict: {
            std::string text;
            if (!dictKeyText(graph.nodes[key], text) || !reserveElements(1))
                return false;
            uint32_t keyIndex = key;
            // A non-string dict key becomes a new String node of its converted text, so an Int 5
            // key is written as "5". That node counts against valueCount.
            if (graph.nodes[key].kind != DataKind::String) {
                DataNode converted;
                converted.kind = DataKind::String;
                converted.text = std::move(text);
                if (!addNode(std::move(converted), keyIndex))
                    return false;
            }
            graph.write(target, keyIndex, value);
            return true;
        }
        case DataKind::Map:
            // Map keys must be plain, so a container cannot be a key.
            if (!isPlain(graph.nodes[key]) || !reserveElements(1))
                return false;
            graph.write(target, key, value);
            return true;
        default: return false;
        }
    }

    bool writeElement(uint32_t target, int64_t position, uint32_t value)
    {
        if (!valueAllowed(target, value))
            return false;
        // The position must fall inside the declared size: an array of size 3 accepts 0 to 2.
        if (position < 0 || position >= graph.nodes[target].intValue)
            return false;
        // For arrays, the write's key field holds the position, not a node index.
        graph.write(target, uint32_t(position), value);
        return true;
    }

    const DataLimits& limits;
    DataGraph& graph;

private:
    // Cycles through other containers are found once the whole graph is known (checkNesting).
    bool valueAllowed(uint32_t target, uint32_t value) const
    {
        const DataNode& v = graph.nodes[value];
        return value != target && (isPlain(v) || v.isContainer());
    }

    size_t elements = 0;
};

// Stands in the value list for the array meta-object from an `S` record. Node indices are never
// negative, so -1 cannot be mistaken for one.
constexpr int32_t arrayMarker = -1;

class Mode2Reader {
public:
    Mode2Reader(std::string_view bytes, const DataLimits& limits, DataGraph& graph)
        : in(bytes)
        , build(limits, graph)
    {
    }

    DataError run()
    {
        bool haveResult = false;
        while (!in.atEnd()) {
            // Any record after `R` is bad data.
            if (haveResult)
                return DataError::BadData; // `R` must be the last record
            uint8_t tag = 0;
            if (!in.u8(tag))
                return DataError::Incomplete;
            DataError e = DataError::BadData;
            switch (tag) {
            case 'P': e = plain(); break;
            case 'S': e = symbol(); break;
            case 'O': e = object(); break;
            case '[':
            case '.': e = index(); break;
            case 'R':
                e = result();
                haveResult = e == DataError::None;
                break;
            default: break;
            }
            if (e != DataError::None)
                return e;
        }
        // Input without `R` may just be cut short, so it counts as incomplete.
        if (!haveResult)
            return DataError::Incomplete;
        return checkNesting(build.graph, build.limits.depth) ? DataError::None : DataError::BadData;
    }

private:
    // Reads a value list index; the array marker only where the caller allows it.
    DataError listIndex(int32_t& out, bool allowMarker)
    {
        int32_t i = 0;
        if (!in.i32(i))
            return DataError::Incomplete;
        // The index must name an entry already in the list, so records can only refer back to
        // earlier ones.
        if (i < 0 || size_t(i) >= list.size())
            return DataError::BadData;
        if (list[size_t(i)] == arrayMarker && !allowMarker)
            return DataError::BadData;
        out = list[size_t(i)];
        return DataError::None;
    }
    bool append(int32_t entry)
    {
        if (list.size() >= build.limits.valueCount)
            return false;
        list.push_back(entry);
        return true;
    }
    bool appendNode(DataNode node)
    {
        uint32_t index = 0;
        return build.addNode(std::move(node), index) && append(int32_t(index));
    }

    DataError plain()
    {
        DataNode node;
        if (DataError e = readPlain(in, build.limits, node); e != DataError::None)
            return e;
        return appendNode(std::move(node)) ? DataError::None : DataError::BadData;
    }

    // Only the array meta-object is a known symbol; nothing is looked up.
    DataError symbol()
    {
        int32_t name = 0;
        if (DataError e = listIndex(name, false); e != DataError::None)
            return e;
        const DataNode& n = build.graph.nodes[uint32_t(name)];
        if (n.kind != DataKind::String || n.text != "array")
            return DataError::BadData;
        // The symbol adds only the marker to the list; no node is made for it.
        return append(arrayMarker) ? DataError::None : DataError::BadData;
    }

    DataError object()
    {
        int32_t argc = 0, meta = 0;
        uint8_t nameLength = 0, metamethods = 0;
        if (!in.i32(argc) || !in.u8(nameLength) || !in.u8(metamethods) || !in.i32(meta))
            return DataError::Incomplete;
        // A count whose 4-byte argument indices cannot fit in the bytes left is reported as
        // incomplete, otherwise as bad data. A negative count converts to a huge size_t and so
        // counts as incomplete.
        if (argc < 0 || argc > 1)
            return size_t(argc) * 4 > in.remaining() ? DataError::Incomplete : DataError::BadData;
        int32_t arg = 0;
        if (argc == 1) {
            if (DataError e = listIndex(arg, false); e != DataError::None)
                return e;
        }
        std::string_view name, terminator;
        // The name is followed by a single terminator byte, which must be zero.
        if (!in.bytes(nameLength, name) || !in.bytes(1, terminator))
            return DataError::Incomplete;
        if (terminator[0] != 0 || metamethods != 0)
            return DataError::BadData;
        // meta is only compared as a list position here; it is never read through listIndex, and
        // out-of-range values simply are not the marker.
        const bool metaIsArray = meta >= 0 && size_t(meta) < list.size() && list[size_t(meta)] == arrayMarker;
        DataNode node;
        switch (containerName(name)) {
        case ContainerName::ArraySized: {
            // array_sized takes exactly one argument, the size, and either no meta (-1) or the
            // array marker.
            if (argc != 1 || (meta != -1 && !metaIsArray))
                return DataError::BadData;
            const DataNode& size = build.graph.nodes[uint32_t(arg)];
            if (size.kind != DataKind::Int || size.intValue < 0)
                return DataError::BadData;
            // Each element later needs a 13-byte index record, so with 130 bytes left, any size
            // above 10 cannot be complete.
            if (uint64_t(size.intValue) > in.remaining() / indexRecordSize)
                return DataError::Incomplete;
            // The whole size is reserved now, and the element writes later reserve nothing more.
            if (!build.reserveElements(size_t(size.intValue)))
                return DataError::BadData;
            node.kind = DataKind::Array;
            node.intValue = size.intValue;
            break;
        }
        case ContainerName::Dict:
        case ContainerName::Map:
            // Dict and map take no argument and no meta.
            if (argc != 0 || meta != -1)
                return DataError::BadData;
            node.kind = name == "dict" ? DataKind::Dict : DataKind::Map;
            break;
        default: return DataError::BadData;
        }
        return appendNode(std::move(node)) ? DataError::None : DataError::BadData;
    }

    DataError index()
    {
        int32_t target = 0, key = 0, value = 0;
        // `[` and `.` records are read the same way: target, key and value list positions, none of
        // them the marker.
        for (int32_t* field : {&target, &key, &value})
            if (DataError e = listIndex(*field, false); e != DataError::None)
                return e;
        return build.write(uint32_t(target), uint32_t(key), uint32_t(value)) ? DataError::None
                                                                             : DataError::BadData;
    }

    DataError result()
    {
        int32_t r = 0;
        if (DataError e = listIndex(r, false); e != DataError::None)
            return e;
        // The result may be any node, plain or container.
        build.graph.result = uint32_t(r);
        return DataError::None;
    }

    ByteReader in;
    GraphBuilder build;
    std::vector<int32_t> list; // value list: node index, or arrayMarker
};

class Mode1Reader {
public:
    Mode1Reader(std::string_view bytes, const DataLimits& limits, DataGraph& graph)
        : in(bytes)
        , build(limits, graph)
    {
    }

    DataError run()
    {
        while (!in.atEnd()) {
            uint8_t tag = 0;
            if (!in.u8(tag))
                return DataError::Incomplete;
            DataError e = DataError::BadData;
            if (tag == 'P')
                e = plain();
            else if (tag == 'C')
                e = call();
            if (e != DataError::None)
                return e;
        }
        // Exactly one value must be left. For example, P P C"array" with argc 2 leaves only the
        // array. An empty stack means incomplete input; more than one is bad data.
        if (stack.size() != 1)
            return stack.empty() ? DataError::Incomplete : DataError::BadData;
        build.graph.result = stack.back();
        return checkNesting(build.graph, build.limits.depth) ? DataError::None : DataError::BadData;
    }

private:
    DataError plain()
    {
        DataNode node;
        if (DataError e = readPlain(in, build.limits, node); e != DataError::None)
            return e;
        uint32_t index = 0;
        if (!build.addNode(std::move(node), index))
            return DataError::BadData;
        stack.push_back(index);
        return DataError::None;
    }

    // The container is made from the top argc values, popped in stack order.
    DataError call()
    {
        int32_t argc = 0;
        uint8_t nameLength = 0;
        std::string_view name, terminator;
        if (!in.i32(argc) || !in.u8(nameLength) || !in.bytes(nameLength, name) || !in.bytes(1, terminator))
            return DataError::Incomplete;
        // argc may not exceed the number of values on the stack.
        if (terminator[0] != 0 || argc < 0 || size_t(argc) > stack.size())
            return DataError::BadData;
        // The arguments are the top argc entries, in the order they were pushed.
        const size_t first = stack.size() - size_t(argc);
        DataNode node;
        switch (containerName(name)) {
        case ContainerName::Array:
            if (!build.reserveElements(size_t(argc)))
                return DataError::BadData;
            node.kind = DataKind::Array;
            node.intValue = argc;
            break;
        case ContainerName::Dict:
        case ContainerName::Map:
            // Dict and map arguments alternate key and value, as in [k1 v1 k2 v2], so an odd count
            // is bad data.
            if (argc % 2 != 0)
                return DataError::BadData;
            node.kind = name == "dict" ? DataKind::Dict : DataKind::Map;
            break;
        default: return DataError::BadData;
        }
        const bool isArray = node.kind == DataKind::Array;
        uint32_t target = 0;
        if (!build.addNode(std::move(node), target))
            return DataError::BadData;
        // Pairs step by 2, and since argc is even, stack[i + 1] is always inside the stack.
        for (size_t i = first; i < stack.size(); i += isArray ? 1 : 2) {
            const bool ok = isArray ? build.writeElement(target, int64_t(i - first), stack[i])
                                    : build.write(target, stack[i], stack[i + 1]);
            if (!ok)
                return DataError::BadData;
        }
        // Pops the arguments and pushes the new container in their place.
        stack.resize(first);
        stack.push_back(target);
        return DataError::None;
    }

    ByteReader in;
    GraphBuilder build;
    std::vector<uint32_t> stack;
};

} // namespace

DataError readPlainPayload(ByteReader& in, uint8_t type, const DataLimits& limits, DataNode& node)
{
    switch (type) {
    case typeNull: node.kind = DataKind::Null; return DataError::None;
    case typeBool: {
        uint8_t b = 0;
        if (!in.u8(b))
            return DataError::Incomplete;
        node.kind = DataKind::Bool;
        // Any nonzero byte reads as true.
        node.boolValue = b != 0;
        return DataError::None;
    }
    case typeInt:
        node.kind = DataKind::Int;
        return in.i64(node.intValue) ? DataError::None : DataError::Incomplete;
    case typeReal:
        node.kind = DataKind::Real;
        return in.f64(node.realValue) ? DataError::None : DataError::Incomplete;
    case typeString: {
        uint32_t length = 0;
        if (!in.u32(length))
            return DataError::Incomplete;
        // The length is checked against the bytes left before the limit: a cut-short string is
        // incomplete, while a complete one over the limit is bad data.
        if (length > in.remaining())
            return DataError::Incomplete;
        if (length > limits.stringLength)
            return DataError::BadData;
        std::string_view text;
        if (!in.bytes(length, text))
            return DataError::Incomplete;
        node.kind = DataKind::String;
        node.text = text;
        return DataError::None;
    }
    default: return DataError::BadData;
    }
}

bool dictKeyText(const DataNode& key, std::string& out)
{
    char buf[64];
    switch (key.kind) {
    case DataKind::String: out = key.text; return true;
    case DataKind::Bool: out = key.boolValue ? "true" : "false"; return true;
    case DataKind::Int:
        std::snprintf(buf, sizeof buf, "%" PRId64, key.intValue);
        out = buf;
        return true;
    case DataKind::Real:
        // "%g" keeps six significant digits, so 1.5 becomes "1.5" and 1234567.0 becomes
        // "1.23457e+06".
        std::snprintf(buf, sizeof buf, "%g", key.realValue);
        out = buf;
        return true;
    default: return false;
    }
}

DataError readBinaryData(std::string_view bytes, int mode, const DataLimits& limits, DataGraph& out)
{
    // out is cleared first, so on failure it holds only what this call had read before stopping.
    out = DataGraph();
    // Oversized input is refused before a single byte is read.
    if (bytes.size() > limits.inputSize)
        return DataError::BadData;
    if (mode == 1)
        return Mode1Reader(bytes, limits, out).run();
    if (mode == 2)
        return Mode2Reader(bytes, limits, out).run();
    return DataError::BadData;
}

} // namespace Brivell::sgs
