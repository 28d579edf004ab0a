#include "engine/NpcClassRegistry.h"

#include <algorithm>
#include <string>

#include "core/Console.h"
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
    // What loading a class prints is about the world's own files, once per run: whoever's
    // message made it load, no client's share may hide it.
    const ConsoleCharge worldFiles(nullptr);
    // Names come from scripts and accounts: shown escaped.
    consoleLine(ConsoleSource::nobody(), "GET NPC CLASS: %s", printable(name.text()).c_str());
    auto npcClass = std::make_unique<NpcClass>(name);
    // A class that did not load stays unread, and no object is made of it: a typo in a class name
    // would otherwise remove objects without a word.
    switch (npcClass->load(engine)) {
    case NpcClassLoad::Loaded: break;
    case NpcClassLoad::NoClassName:
        consoleLine(ConsoleSource::nobody(),
            "Class %s cannot be loaded: not a class name (letters, digits and _, not starting with a "
            "digit)",
            printable(name.text(), MaxShownNameBytes).c_str());
        break;
    case NpcClassLoad::Missing:
        consoleLine(ConsoleSource::nobody(),
            "Class %s cannot be loaded: %s not found; no objects are made of it",
            printable(name.text()).c_str(), printable(npcClass->filePath()).c_str());
        break;
    case NpcClassLoad::NotAClassFile:
        consoleLine(ConsoleSource::nobody(),
            "Class %s cannot be loaded: %s does not start with the line NPC001; no objects are made of it",
            printable(name.text()).c_str(), printable(npcClass->filePath()).c_str());
        break;
    }
    return byName.emplace(name, std::move(npcClass)).first->second.get();
}

NpcClass& NpcClassRegistry::getNpcClassForCode(
    MorvaEngine& engine, const HashedString& code, std::string_view sourceName)
{
    if (const auto found = byCode.find(code); found != byCode.end())
        return *found->second;
    const ConsoleCharge worldFiles(nullptr); // once per run, as a class file's
    const uint32_t sameHash = ++codesPerHash[code.hash()];
    std::string className = "__Npc" + std::to_string(code.hash());
    if (sameHash > 1)
        className.append("_").append(std::to_string(sameHash));
    auto npcClass = std::make_unique<NpcClass>(HashedString(className));
    npcClass->setSourceName(sourceName.empty() ? className : std::string(sourceName));
    const std::string_view text = code.text();
    const size_t marker = text.find(ClientSideMarker);
    if (marker == std::string_view::npos) {
        npcClass->compileServerCode(engine, text);
    } else {
        const auto markerLine
            = uint32_t(1 + std::count(text.begin(), text.begin() + ptrdiff_t(marker), '\n'));
        npcClass->compileClientCode(engine, text.substr(marker), !engine.getIsServer(), markerLine);
        npcClass->compileServerCode(engine, text.substr(0, marker));
    }
    npcClass->setLoaded();
    return *byCode.emplace(code, std::move(npcClass)).first->second;
}

} // namespace Brivell
