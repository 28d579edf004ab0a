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

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        C = sgs_CreateEngine();
        sgs_SetOutputFunc(C, captureOut, &io);
        sgs_SetErrOutputFunc(C, captureErr, &io);
    }
    void TearDown() override { sgs_DestroyEngine(C); }

    sgs_Context* C = nullptr;
    CapturedOutput io;

private:
    static void captureOut(void* ud, sgs_Context*, const void* p, size_t n)
    {
        static_cast<CapturedOutput*>(ud)->out.append(static_cast<const char*>(p), n);
    }
    static void captureErr(void* ud, sgs_Context*, const void* p, size_t n)
    {
        static_cast<CapturedOutput*>(ud)->err.append(static_cast<const char*>(p), n);
    }
};

} // namespace Brivell::Testing
