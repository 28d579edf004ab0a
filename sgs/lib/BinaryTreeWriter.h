// Mode 1, the older binary form: a tree of records, each object written where it appears.
#pragma once

#include "sgs/lib/BinaryWriter.h"

namespace Brivell::sgs {

class BinaryTreeWriter final : public BinaryWriter {
public:
    explicit BinaryTreeWriter(sgs_Context* C)
        : BinaryWriter(C, SerializeMode::BinaryTree)
    {
    }
    void serializeObject(int argc, const char* name) override;
    void serializeObjIndex(sgs_Variable key, sgs_Variable value, bool isProperty) override;

private:
    void writeValue(sgs_Variable value) override;
    std::string finish() override { return std::move(out); }
    void writeContainer(sgs_Variable value, bool isArray, const char* name) override;
};

} // namespace Brivell::sgs
