// One reference to a script value, held by host code and given back when the holder goes or
// takes another value. The script engine that made the value must outlive every holder of it:
// an owner declares its holders after the engine, so that they go first.
#pragma once

#include "sgs/sgscript.h"

namespace Brivell {

class HeldScriptValue {
public:
    HeldScriptValue() = default;
    // Takes a reference of its own to value; context may be any context of the engine.
    HeldScriptValue(sgs_Context* context, sgs_Variable value);
    ~HeldScriptValue() { reset(); }
    HeldScriptValue(HeldScriptValue&& other) noexcept;
    HeldScriptValue& operator=(HeldScriptValue&& other) noexcept;
    HeldScriptValue(const HeldScriptValue&) = delete;
    HeldScriptValue& operator=(const HeldScriptValue&) = delete;

    // Borrowed: valid while this holder keeps it.
    const sgs_Variable& get() const { return value; }
    // Gives the reference back and holds null.
    void reset();
    // Passes the reference to the caller, who releases it; holds null afterwards.
    [[nodiscard]] sgs_Variable release();

private:
    sgs_Context* engine = nullptr; // the main context; null while nothing is held
    sgs_Variable value = {SGS_VT_NULL, {}};
};

} // namespace Brivell
