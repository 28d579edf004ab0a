// What the two binary formats share: records of plain values, little-endian numbers, and one
// number per written value waiting for the record that uses it (BinaryWriter.cpp).
#pragma once

#include "sgs/lib/Serializer.h"

#include <vector>

namespace Brivell::sgs {

class BinaryWriter : public Serializer {
protected:
    using Serializer::Serializer;

    // Records of both binary formats.
    static constexpr char recordPlain = 'P', recordSymbol = 'S', recordIndex = '[', recordProperty = '.',
                          recordCall = 'C';

    [[nodiscard]] size_t itemCount() const override { return args.size(); }
    void failItemsFrom(size_t count) override;

    // A plain value (null, bool, int, real, string, script function) as one record.
    void emitPlain(sgs_Variable value);
    void emitString(std::string_view text);
    // Arrays, dicts, maps and events, in the form their constructors read back; false for others.
    bool writeBuiltin(sgs_Variable value, sgs_VarObj* obj);
    // The container's constructor record and entries (`name`: array, dict or map).
    virtual void writeContainer(sgs_Variable value, bool isArray, const char* name) = 0;
    // Calls `entry(key, item)` for every entry of the container; false (failed) when it has none.
    template <typename Entry> bool forEachEntry(sgs_Variable container, Entry entry);

    void putI32(int32_t v) { putU32(uint32_t(v)); }
    void putU32(uint32_t v);
    void putU64(uint64_t v);
    void putF64(double v);
    void putName(const char* name, size_t length);
    int32_t pop();

    std::string out;
    std::vector<int32_t> args; // one entry per written value
};

template <typename Entry> bool BinaryWriter::forEachEntry(sgs_Variable container, Entry entry)
{
    sgs_Variable it;
    if (!sgs_CreateIterator(C, &it, container)) {
        fail();
        args.push_back(-1);
        return false;
    }
    while (!failed && sgs_IterAdvance(C, it) > 0) {
        sgs_Variable key, item;
        sgs_IterGetData(C, it, &key, &item);
        entry(key, item);
        sgs_Release(C, &key);
        sgs_Release(C, &item);
    }
    sgs_Release(C, &it);
    return true;
}

} // namespace Brivell::sgs
