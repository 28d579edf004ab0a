// A decoded value before it becomes script values: nodes in creation order and the container
// writes between them. Readers of untrusted input build it without touching the engine, so every
// check happens before a single script value exists; one materializer then replays it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brivell::sgs {

enum class DataKind : uint8_t { Null, Bool, Int, Real, String, Array, Dict, Map, Call };

struct DataNode {
    DataKind kind = DataKind::Null;
    bool boolValue = false;
    int64_t intValue = 0; // Int; the size of an Array
    double realValue = 0.0;
    std::string text; // String; the global function name of a Call
    std::vector<uint32_t> args; // Call arguments (trusted SGSON only)

    [[nodiscard]] bool isContainer() const
    {
        return kind == DataKind::Array || kind == DataKind::Dict || kind == DataKind::Map;
    }
};

// target[key] = value; for an Array target, key is the element index itself, not a node.
struct DataWrite {
    uint32_t target = 0;
    uint32_t key = 0;
    uint32_t value = 0;
};

struct DataOp {
    enum class Type : uint8_t { Create, Write };
    Type type = Type::Create;
    uint32_t index = 0; // node index for Create, write index for Write
};

struct DataGraph {
    std::vector<DataNode> nodes;
    std::vector<DataWrite> writes;
    std::vector<DataOp> ops;
    uint32_t result = 0;
    bool arraysFilled = false; // text formats: arrays get the capacity of filling one value at a time

    uint32_t add(DataNode node)
    {
        nodes.push_back(std::move(node));
        const auto index = uint32_t(nodes.size() - 1);
        ops.push_back({DataOp::Type::Create, index});
        return index;
    }
    void write(uint32_t target, uint32_t key, uint32_t value)
    {
        writes.push_back({target, key, value});
        ops.push_back({DataOp::Type::Write, uint32_t(writes.size() - 1)});
    }
};

// Limits for bytes from outside the process. The defaults fit every table a game sends.
struct DataLimits {
    size_t inputSize = 1 << 20;
    size_t valueCount = 65536;
    size_t elementCount = 65536;
    size_t stringLength = 65536;
    size_t depth = 64;
    size_t containerSize = SIZE_MAX; // entries of one array, dict or map
};

// True when no container reaches itself through the writes and no chain of nested containers is
// deeper than maxDepth (a lone container has depth 1).
[[nodiscard]] bool checkNesting(const DataGraph& graph, size_t maxDepth);

// True when no container gets more than maxEntries entries (an array its size, a dict or map its
// writes, which honest data never repeats for one key).
[[nodiscard]] bool checkContainerSizes(const DataGraph& graph, size_t maxEntries);

} // namespace Brivell::sgs
