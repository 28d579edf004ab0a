// The writers of serialized values, one per format: BinaryTreeWriter (mode 1), BinaryGraphWriter
// (mode 2, the default) and SgsonWriter (mode 3, text). Object `serialize` callbacks re-enter the
// running writer through sgs_Serialize, sgs_SerializeObject and sgs_SerializeObjIndex, so the
// running writer of a thread is reachable from those entry points.
#pragma once

#include "sgs/sgscript.h"

#include <memory>
#include <string>
#include <string_view>

namespace Brivell::sgs {

// The serialization modes of the C API and the script functions.
enum class SerializeMode : int { BinaryTree = 1, BinaryGraph = 2, Sgson = 3 };

// Whether `mode` names a format (0, "the running one", does not).
constexpr bool isSerializeMode(int64_t mode)
{
    return mode >= int(SerializeMode::BinaryTree) && mode <= int(SerializeMode::Sgson);
}

// Modes 1 and 3 recurse per nesting level, so deep or cyclic data must stop long before the C stack
// does; mode 2 recurses only into objects written by their own callbacks, closures, threads and
// meta-objects, and writes arrays, dicts and maps nested in each other at any depth.
constexpr int serializeMaxDepth = 256;

class Serializer {
public:
    // The writer for `mode`; `tab` (or null) indents SGSON text.
    static std::unique_ptr<Serializer> make(sgs_Context* C, SerializeMode mode, const char* tab);
    virtual ~Serializer();
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    // Writes the whole value and pushes the result string, or null after a failure.
    void run(sgs_Variable value);

    // Re-entry from object callbacks.
    void write(sgs_Variable value);
    virtual void serializeObject(int argc, const char* name) = 0;
    virtual void serializeObjIndex(sgs_Variable key, sgs_Variable value, bool isProperty) = 0;

    [[nodiscard]] SerializeMode mode() const { return mode_; }
    [[nodiscard]] sgs_Context* context() const { return C; }

    // The innermost writer running on this thread, or null.
    static Serializer* active();

protected:
    Serializer(sgs_Context* C, SerializeMode mode);

    virtual void writeValue(sgs_Variable value) = 0;
    // The output once the whole value is written without failure.
    virtual std::string finish() = 0;
    // Written items waiting to be used by an enclosing record (binary: value numbers, text: texts).
    [[nodiscard]] virtual size_t itemCount() const = 0;
    // Drops items down to `count` and pushes the placeholder of a failed value.
    virtual void failItemsFrom(size_t count) = 0;

    void fail() { failed = true; }
    bool symbolName(sgs_Variable value, std::string& name);
    // One nesting level deeper; false (after the warning, with a placeholder pushed) past the bound.
    bool enter();
    // Runs the object's `serialize` callback, which must leave exactly one item; `level` and
    // `missing` report an object without one.
    void runCallback(sgs_VarObj* obj, int level, const char* missing);
    // Checks an object record's function name and argument count; the index of its first argument.
    bool objectCall(int argc, const char* name, size_t& first);

    sgs_Context* C;
    bool failed = false;
    int depth = 0;

private:
    SerializeMode mode_;
    Serializer* outer;
};

[[nodiscard]] std::string realText(double value); // C %g, as scripts print reals

// Symbols and objects as their records name them.
std::string_view stringOf(sgs_Variable v);
const char* typeName(const sgs_VarObj* obj);
bool isEvent(const sgs_VarObj* obj);

} // namespace Brivell::sgs
