#include "tests/e2e/EndToEnd.h"

namespace Brivell::Testing {

Bytes u24(uint32_t v)
{
    Bytes out;
    putU24(out, v);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bool isPropertiesOf(const Bytes& message, uint32_t netId)
{
    return message.size() >= 4 && message[0] == Properties && u24At(message, 1) == netId;
}

void writeAccount(const fs::path& dir, const std::string& name, const std::string& level, int x, int y,
    const std::string& more)
{
    std::ofstream(dir / "accounts" / (name + ".json"))
        << R"({"type": "playerProperties", "version": "1.0", "level": ")" << level << R"(", "x": )" << x
        << R"(, "y": )" << y << more << "}";
}

} // namespace Brivell::Testing
