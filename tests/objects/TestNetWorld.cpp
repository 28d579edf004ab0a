/*
 * Helpers shared by the networked tests: getEngine returns whichever TestNetEngine is current, and
 * the rest turn property writers, buffers and script globals into bytes or text a test can
 * compare.
 */
#include "TestNetWorld.h"

namespace Brivell {

MorvaEngine* getEngine() { return TestNetEngine::current; }

void writeChangedSince(AdvancedLevelObject& entity, ByteBuffer& out, double since)
{
    for (uint32_t id = 0; id <= PropertyIdMax; ++id) {
        // Every id from 0 through PropertyIdMax is tried, and each written property is preceded by
        // its id byte.
        if (entity.getPropertyChangeTime(id) <= since)
            continue;
        out.writeU8(id);
        (void)entity.writeProperty(id, out, nullptr);
    }
}

std::optional<std::vector<uint8_t>> propertyBytes(
    AdvancedLevelObject& entity, uint32_t id, AdvancedLevelObject* viewer)
{
    ByteBuffer out;
    if (!entity.writeProperty(id, out, viewer))
        return std::nullopt;
    return bytesOf(out);
}

std::string globalText(sgs_Context* C, const char* name)
{
    sgs_Variable value;
    sgs_GetGlobalByName(C, name, &value);
    // The value is pushed so sgs_ToString can convert it on the stack; the release and the pop
    // leave the stack as they found it.
    sgs_PushVariable(C, value);
    sgs_Release(C, &value);
    std::string text = sgs_ToString(C, -1);
    sgs_Pop(C, 1);
    return text;
}

std::vector<uint8_t> bytesOf(const ByteBuffer& buffer)
{
    return {buffer.data(), buffer.data() + buffer.size()};
}

} // namespace Brivell
