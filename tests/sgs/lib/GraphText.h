// Test helper: a decoded value graph as compact text, e.g. {"a"=1,"b"=[2]} or map{1=2}.
#pragma once

#include "sgs/lib/DataGraph.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Brivell::sgs {

// Replays the writes into entry lists, overwrites keeping their place.
struct Renderer {
    // A reference to the graph, so a Renderer must not outlive the DataGraph it was built from.
    const DataGraph& g;
    // Keyed by target node index; text() reads entries[i] with operator[], which inserts an empty
    // list for a node that got no writes, and that is why text() is not const.
    std::map<uint32_t, std::vector<std::pair<std::string, uint32_t>>> entries;

    explicit Renderer(const DataGraph& graph)
        : g(graph)
    {
        for (const DataWrite& w : g.writes) {
            // Array keys print as the plain integer so text() can parse them back with stoul as an
            // index. Other keys use the key node's rendered text, so an int key written into a
            // dict shows quoted only if the graph stored it as a string.
            std::string key = g.nodes[w.target].kind == DataKind::Array ? std::to_string(w.key) : text(w.key);
            auto& list = entries[w.target];
            bool replaced = false;
            for (auto& e : list)
                if (e.first == key) {
                    e.second = w.value;
                    replaced = true;
                }
            if (!replaced)
                list.emplace_back(key, w.value);
        }
    }
    std::string text(uint32_t i)
    {
        const DataNode& n = g.nodes[i];
        char buf[64];
        switch (n.kind) {
        case DataKind::Null: return "null";
        case DataKind::Bool: return n.boolValue ? "true" : "false";
        case DataKind::Int: std::snprintf(buf, sizeof buf, "%" PRId64, n.intValue); return buf;
        // Reals carry an r suffix so 2.5r is told apart from an int, and %g keeps six significant
        // digits, so 2^63 renders as 9.22337e+18r.
        case DataKind::Real: std::snprintf(buf, sizeof buf, "%gr", n.realValue); return buf;
        case DataKind::String: return '"' + n.text + '"';
        case DataKind::Array: {
            // intValue holds the array's size; slots that were never written stay null, and every
            // written index must be below that size for items[] to be in range.
            std::vector<std::string> items(size_t(n.intValue), "null");
            for (auto& [k, v] : entries[i])
                items[std::stoul(k)] = text(v);
            std::string out = "[";
            for (size_t k = 0; k < items.size(); ++k) {
                out += k ? "," : "";
                out += items[k];
            }
            return out + "]";
        }
        case DataKind::Call: {
            std::string out = n.text + "(";
            for (size_t k = 0; k < n.args.size(); ++k) {
                out += k ? "," : "";
                out += text(n.args[k]);
            }
            return out + ")";
        }
        // Every kind not handled above renders as a key=value list, with the map prefix only for
        // Map.
        default: {
            std::string out = n.kind == DataKind::Map ? "map{" : "{";
            bool first = true;
            for (auto& [k, v] : entries[i]) {
                out += (first ? "" : ",") + k + "=" + text(v);
                first = false;
            }
            return out + "}";
        }
        }
    }
};

// A fresh Renderer is built on each call, replaying all writes before rendering from the result
// node.
inline std::string graphText(const DataGraph& g) { return Renderer(g).text(g.result); }

} // namespace Brivell::sgs
