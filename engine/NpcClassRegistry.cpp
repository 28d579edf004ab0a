#include "engine/NpcClassRegistry.h"

#include <cstdio>
#include <string>

#include "core/ConsoleText.h"
#include "engine/MorvaEngine.h"

namespace Brivell {

namespace {

constexpr std::string_view ClientSideMarker = "//clientside";

} // namespace

NpcClass* NpcClassRegistry::getNpcClass(MorvaEngine& engine, const HashedString& name)
{
    if (const auto found = byName.find(name); found != byName.end())
        return found->second.get();
    if (!engine.getIsServer() && !engine.getIsClient())
        return nullptr;
    // Names come from scripts and accounts: shown escaped.
    printf("GET NPC CLASS: %s\n", printable(name.text()).c_str());
    auto npcClass = std::make_unique<NpcClass>(name);
    (void)npcClass->load(engine); // a class that did not load stays unread
    return byName.emplace(name, std::move(npcClass)).first->second.get();
}

NpcClass& NpcClassRegistry::getNpcClassForCode(MorvaEngine& engine, const HashedString& code)
{
    if (const auto found = byCode.find(code); found != byCode.end())
        return *found->second;
    const uint32_t sameHash = ++codesPerHash[code.hash()];
    std::string className = "__Npc" + std::to_string(code.hash());
    if (sameHash > 1)
        className.append("_").append(std::to_string(sameHash));
    auto npcClass = std::make_unique<NpcClass>(HashedString(std::move(className)));
    const std::string_view text = code.text();
    const size_t marker = text.find(ClientSideMarker);
    if (marker == std::string_view::npos) {
        npcClass->compileServerCode(engine, text);
    } else {
        npcClass->compileClientCode(engine, text.substr(marker), !engine.getIsServer());
        npcClass->compileServerCode(engine, text.substr(0, marker));
    }
    npcClass->setLoaded();
    return *byCode.emplace(code, std::move(npcClass)).first->second;
}

} // namespace Brivell
