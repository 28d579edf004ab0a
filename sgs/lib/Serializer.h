// The writer of serialized values: modes 1 and 2 (binary records) and 3 (SGSON text).
// Object `serialize` callbacks re-enter it through sgs_Serialize, sgs_SerializeObject and
// sgs_SerializeObjIndex, so the running writer of a thread is reachable from those entry points.
#pragma once

#include "sgs/sgscript.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Brivell::sgs {

// The writer recurses per nesting level; deep or (modes 1 and 3) cyclic data must stop long before
// the C stack does.
constexpr int serializeMaxDepth = 256;

class Serializer {
public:
    Serializer(sgs_Context* C, int mode, const char* tab);
    ~Serializer();
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    // Writes the whole value and pushes the result string, or null after a failure.
    void run(sgs_Variable value);

    // Re-entry from object callbacks.
    void write(sgs_Variable value);
    void serializeObject(int argc, const char* name);
    void serializeObjIndex(sgs_Variable key, sgs_Variable value, bool isProperty);

    [[nodiscard]] int mode() const { return mode_; }
    [[nodiscard]] sgs_Context* context() const { return C; }

    // The innermost writer running on this thread, or null.
    static Serializer* active();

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
    // One object whose constructor record (mode 2) is being written.
    struct ObjectFrame {
        sgs_VarObj* obj;
        int32_t metaIndex;
        bool metamethods;
    };

    void fail() { failed = true; }
    bool symbolName(sgs_Variable value, std::string& name);

    // mode 2
    void write2(sgs_Variable value);
    void writeObject2(sgs_Variable value, sgs_VarObj* obj);
    void writeClosure2(sgs_Variable value);
    void emitPlain(sgs_Variable value);
    bool lookup(sgs_Variable value, int32_t& index) const;
    int32_t add(sgs_Variable value);
    int32_t pop();

    // mode 1
    void write1(sgs_Variable value);
    void writeObject1(sgs_Variable value, sgs_VarObj* obj);

    // mode 3
    void write3(sgs_Variable value);
    void writeObject3(sgs_Variable value, sgs_VarObj* obj);
    void writeContainer3(sgs_Variable value);
    std::string popText();

    // shared by the modes
    bool enter();
    bool writeBuiltin(sgs_Variable value, sgs_VarObj* obj);
    bool writeEntries(sgs_Variable container, bool asArray);
    void runCallback(sgs_VarObj* obj);
    void putI32(int32_t v);
    void putU32(uint32_t v);
    void putU64(uint64_t v);
    void putName(const char* name, size_t length);

    sgs_Context* C;
    int mode_;
    const char* tab;
    Serializer* outer;
    std::string out;
    bool failed = false;
    int depth = 0;
    std::vector<int32_t> args; // mode 1 and 2: one entry per written value
    std::vector<std::string> texts; // mode 3: one text per written value
    std::vector<ObjectFrame> frames;
    std::unordered_map<ValueKey, int32_t, ValueKeyHash> written;
    std::unordered_map<const void*, int32_t> writtenCells; // mode 2: closure cells, once each
    // Written objects are keyed by address; holding them keeps an address from being reused by
    // a new object (one a callback or iterator made and dropped) while the writer runs.
    std::vector<sgs_Variable> held;
    int32_t valueCount = 0;
};

[[nodiscard]] std::string realText(double value); // C %g, as scripts print reals

} // namespace Brivell::sgs
