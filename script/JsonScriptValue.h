// Conversion between JSON trees and script values: account files are JSON whose values scripts
// read and write as ordinary numbers, strings, arrays and dicts.
#pragma once

#include <cJSON.h>

#include "core/JsonNumber.h"
#include "sgs/sgscript.h"

namespace Brivell {

// Converts node and everything under it. A number written as an integer becomes a script integer
// with its exact value (the 32-bit integer value when it does not fit 64 bits), any other number a
// real. The result is stored as an owned value in destination (whose old value is overwritten,
// not released), or pushed on the context's stack when destination is null.
void jsonToScriptValue(
    sgs_Variable* destination, sgs_Context* context, const JsonDocument& document, const cJSON* node);

// A new tree owned by the caller (cJSON_Delete); null only when memory runs out. Values JSON cannot
// hold (functions, host objects, threads...), containers met again inside themselves and containers
// nested deeper than JSON text can be read back are null.
[[nodiscard]] cJSON* scriptValueToJson(sgs_Context* context, sgs_Variable value);

} // namespace Brivell
