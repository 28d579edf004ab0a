// Every NPC class of the run, made once at first use: classes named by scripts, level files and
// accounts are read from their class files; the code that level files spell out inline becomes an
// anonymous class of its own. Classes are never reloaded or forgotten while the engine lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/HashedString.h"
#include "engine/NpcClass.h"

namespace Brivell {

class MorvaEngine;

class NpcClassRegistry {
public:
    // The class of that name, read from its file at first use. A class whose file cannot be read
    // (or whose name is no class name, isNpcClassName) is kept unread and returned again without a second
    // try. Null only while the engine runs no scripts.
    NpcClass* getNpcClass(MorvaEngine& engine, const HashedString& name);
    // The anonymous class of this code text, made at first use. Code before the first
    // "//clientside" is the server code, the marker and what follows it the client code. Texts
    // are told apart by their whole bytes, not by their hash alone. Messages about the code name
    // sourceName (where the first object with this code stands), or the class when it is empty.
    NpcClass& getNpcClassForCode(
        MorvaEngine& engine, const HashedString& code, std::string_view sourceName = {});

private:
    std::unordered_map<HashedString, std::unique_ptr<NpcClass>, HashedStringHash> byName;
    std::unordered_map<HashedString, std::unique_ptr<NpcClass>, HashedStringHash> byCode;
    // Code texts made into classes per hash value: the second one is named "__Npc<hash>_2".
    std::unordered_map<uint32_t, uint32_t> codesPerHash;
};

} // namespace Brivell
