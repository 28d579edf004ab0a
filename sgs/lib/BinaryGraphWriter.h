// Mode 2, the default binary form: every written value gets a number and repeats refer to it, so
// shared and cyclic data stay finite.
#pragma once

#include "sgs/lib/BinaryWriter.h"

#include <unordered_map>

namespace Brivell::sgs {

class BinaryGraphWriter final : public BinaryWriter {
public:
    explicit BinaryGraphWriter(sgs_Context* C)
        : BinaryWriter(C, SerializeMode::BinaryGraph)
    {
    }
    ~BinaryGraphWriter() override;
    void serializeObject(int argc, const char* name) override;
    void serializeObjIndex(sgs_Variable key, sgs_Variable value, bool isProperty) override;

private:
    struct ValueKey {
        uint32_t type;
        uint64_t bits;
        std::string text;
        bool operator==(const ValueKey&) const = default;
    };
    struct ValueKeyHash {
        size_t operator()(const ValueKey& k) const;
    };
    // One object whose constructor record is being written.
    struct ObjectFrame {
        sgs_VarObj* obj;
        int32_t metaIndex;
        bool metamethods;
    };

    void writeValue(sgs_Variable value) override;
    std::string finish() override;
    void writeContainer(sgs_Variable value, bool isArray, const char* name) override;
    // An object whose entries, and those of every container first met inside it, are written
    // before it returns.
    void writeObject(sgs_Variable value, sgs_VarObj* obj);
    // Its meta-object and constructor record; a container is left open for writeEntries.
    void beginObject(sgs_Variable value, sgs_VarObj* obj);
    // Writes the entries of the containers opened above the first `outer` ones.
    void writeEntries(size_t outer);
    // An array, dict or map written neither before nor by a symbol's name.
    bool isNewContainer(sgs_Variable value);
    // The index or property record of the object, key and value numbers on top of `args`.
    void putIndex(bool isProperty);
    void writeClosure(sgs_Variable value);
    void writeThread(sgs_Variable value);
    // The number of a closure cell (by identity) holding `cellValue`, written once.
    int32_t writeCell(const void* id, sgs_Variable cellValue);
    // A value of a thread's stack, where captured variables are cells; its number.
    int32_t writeSlot(const sgs_Variable& value);
    bool lookup(sgs_Variable value, int32_t& index) const;
    int32_t add(sgs_Variable value);

    // A container whose entries are being written.
    struct OpenContainer {
        sgs_Variable iterator;
        bool awaitingValue; // an entry's key is written; its value is the container opened above
    };

    std::vector<ObjectFrame> frames;
    std::vector<OpenContainer> open;
    std::unordered_map<ValueKey, int32_t, ValueKeyHash> written;
    std::unordered_map<const void*, int32_t> writtenCells; // closure cells, once each
    // Written objects are keyed by address; holding them keeps an address from being reused by
    // a new object (one a callback or iterator made and dropped) while the writer runs.
    std::vector<sgs_Variable> held;
    int32_t valueCount = 0;
};

} // namespace Brivell::sgs
