// Mode 3, SGSON text: a tree of literals and constructor calls that scripts can read back.
#pragma once

#include "sgs/lib/Serializer.h"

#include <vector>

namespace Brivell::sgs {

class SgsonWriter final : public Serializer {
public:
    // `tab` (or null) is the indentation unit; with one, every entry gets its own line.
    SgsonWriter(sgs_Context* C, const char* tab)
        : Serializer(C, SerializeMode::Sgson)
        , tab(tab)
    {
    }
    void serializeObject(int argc, const char* name) override;
    void serializeObjIndex(sgs_Variable key, sgs_Variable value, bool isProperty) override;

private:
    void writeValue(sgs_Variable value) override;
    std::string finish() override { return texts.back(); }
    [[nodiscard]] size_t itemCount() const override { return texts.size(); }
    void failItemsFrom(size_t count) override;
    void writeObject(sgs_Variable value, sgs_VarObj* obj);
    void writeContainer(sgs_Variable value);
    std::string popText();

    const char* tab;
    std::vector<std::string> texts; // one text per written value
};

} // namespace Brivell::sgs
