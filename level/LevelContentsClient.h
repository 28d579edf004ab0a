// The client a level's contents are written for: the level makes each object class of its
// local objects known to it before naming the class.
#pragma once

#include <string_view>

namespace Brivell {

class NpcClass;

class LevelContentsClient {
public:
    // Sends the class's own message, which goes to each client once per class.
    virtual void sendNpcClass(NpcClass& npcClass) = 0;
    virtual std::string_view getNpcClassName(const NpcClass& npcClass) const = 0;

protected:
    ~LevelContentsClient() = default;
};

} // namespace Brivell
