// Checks over the container writes of a decoded value: cycles, depth, entries per container.
#include "sgs/lib/DataGraph.h"

#include <algorithm>

namespace Brivell::sgs {

namespace {

struct NestingCheck {
    const DataGraph& graph;
    size_t maxDepth;
    std::vector<std::vector<uint32_t>> children;
    // A child found in state 1 lies on the current path, so reaching it again means a cycle.
    std::vector<uint8_t> state; // 0 unseen, 1 on the current path, 2 finished
    std::vector<uint32_t> height;

    // The recursion never goes deeper than maxDepth + 1 levels: past that the value fails anyway.
    bool visit(uint32_t node, size_t level)
    {
        // level counts containers from the root of this walk, where the root is 1, so recursion
        // stops after maxDepth + 1 levels.
        if (level > maxDepth)
            return false;
        state[node] = 1;
        uint32_t h = 1;
        for (uint32_t child : children[node]) {
            if (state[child] == 1)
                return false;
            // Finished children are not walked again. Their stored height is reused, so a
            // container shared by several parents is visited only once.
            if (state[child] == 0 && !visit(child, level + 1))
                return false;
            // height is the longest chain of containers below and including node: an array holding
            // a dict holding a map gives the array a height of 3.
            h = std::max(h, height[child] + 1);
        }
        // Catches deep chains reached through nodes finished in an earlier walk, which the level
        // test alone would miss.
        if (h > maxDepth)
            return false;
        height[node] = h;
        state[node] = 2;
        return true;
    }
};

} // namespace

bool checkNesting(const DataGraph& graph, size_t maxDepth)
{
    NestingCheck check {graph, maxDepth, {}, {}, {}};
    check.children.resize(graph.nodes.size());
    check.state.assign(graph.nodes.size(), 0);
    check.height.assign(graph.nodes.size(), 0);
    // Only container values become edges, since plain values add no depth.
    for (const DataWrite& w : graph.writes)
        if (graph.nodes[w.value].isContainer())
            check.children[w.target].push_back(w.value);
    // Every container not yet seen starts its own walk, so containers no other container holds are
    // checked as well.
    for (uint32_t i = 0; i < graph.nodes.size(); ++i)
        if (graph.nodes[i].isContainer() && check.state[i] == 0 && !check.visit(i, 1))
            return false;
    return true;
}

bool checkContainerSizes(const DataGraph& graph, size_t maxEntries)
{
    std::vector<size_t> entries(graph.nodes.size(), 0);
    for (size_t i = 0; i < graph.nodes.size(); ++i)
        if (graph.nodes[i].kind == DataKind::Array)
            entries[i] = size_t(graph.nodes[i].intValue);
    for (const DataWrite& w : graph.writes)
        if (graph.nodes[w.target].kind != DataKind::Array)
            ++entries[w.target];
    return std::all_of(entries.begin(), entries.end(), [&](size_t n) { return n <= maxEntries; });
}

} // namespace Brivell::sgs
