// A fresh engine per test with its script output and its messages captured.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "sgs/sgscript.h"

namespace Brivell::Testing {

struct CapturedOutput {
    std::string out;
    std::string err;
};

// Sends C's script output to io.out and its engine messages to io.err.
inline void captureOutput(sgs_Context* C, CapturedOutput& io)
{
    sgs_SetOutputFunc(
        C,
        [](void* ud, sgs_Context*, const void* p, size_t n) {
            static_cast<CapturedOutput*>(ud)->out.append(static_cast<const char*>(p), n);
        },
        &io);
    sgs_SetErrOutputFunc(
        C,
        [](void* ud, sgs_Context*, const void* p, size_t n) {
            static_cast<CapturedOutput*>(ud)->err.append(static_cast<const char*>(p), n);
        },
        &io);
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        C = sgs_CreateEngine();
        captureOutput(C, io);
    }
    void TearDown() override { sgs_DestroyEngine(C); }

    sgs_Context* C = nullptr;
    CapturedOutput io;
};

} // namespace Brivell::Testing
