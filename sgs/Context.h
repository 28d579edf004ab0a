// Contexts: creation, destruction, suspension and resumption (Context.cpp).
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

sgs_Context* newContext(Engine& E, sgs_Context* from);
void destroyContext(sgs_Context* C);
void destroyEngine(sgs_Context* root);
bool pauseContext(sgs_Context* C);
bool resumeContext(sgs_Context* C, int args, int* outCount);
bool abortContext(sgs_Context* C);
// The context that processes the managed threads started from C.
sgs_Context* topmostContext(sgs_Context* C);

// Marks a context as inside a C API call for the scope's lifetime.
struct ApiScope {
    explicit ApiScope(sgs_Context* C)
        : C(C)
    {
        ++C->inApi;
    }
    ~ApiScope() { --C->inApi; }
    sgs_Context* C;
};

} // namespace Brivell::sgs
