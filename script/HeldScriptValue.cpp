#include "script/HeldScriptValue.h"

#include <utility>

namespace Brivell {

// The main context is kept because the holder may outlive the context it was given (a script
// thread going back to the pool), never the engine.
HeldScriptValue::HeldScriptValue(sgs_Context* context, sgs_Variable value)
    : engine(sgs_RootContext(context))
    , value(value)
{
    sgs_Acquire(engine, &this->value);
}

HeldScriptValue::HeldScriptValue(HeldScriptValue&& other) noexcept
    : engine(std::exchange(other.engine, nullptr))
    , value(std::exchange(other.value, sgs_MakeNull()))
{
}

HeldScriptValue& HeldScriptValue::operator=(HeldScriptValue&& other) noexcept
{
    if (this != &other) {
        reset();
        engine = std::exchange(other.engine, nullptr);
        value = std::exchange(other.value, sgs_MakeNull());
    }
    return *this;
}

// The holder is null before the release, which may run destructors of script objects.
void HeldScriptValue::reset()
{
    sgs_Context* const held = std::exchange(engine, nullptr);
    sgs_Variable old = std::exchange(value, sgs_MakeNull());
    if (held)
        sgs_Release(held, &old);
}

sgs_Variable HeldScriptValue::release()
{
    engine = nullptr;
    return std::exchange(value, sgs_MakeNull());
}

} // namespace Brivell
