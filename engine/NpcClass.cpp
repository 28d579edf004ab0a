#include "engine/NpcClass.h"

#include "core/TextHelpers.h"
#include "engine/MorvaEngine.h"

namespace Brivell {

namespace {

constexpr std::string_view Signature = "NPC001";
// WEAPONNAME keeps its text from this byte on: the keyword and one separator come before it.
constexpr size_t WeaponNameStart = 11;

// block -> {line} end-line | {line} end-of-file
// The lines after `index`, each followed by LF, up to the first line that is exactly endLine;
// index is left on the end line (or past the last line), so the scan goes on after it.
std::string takeBlock(const std::vector<std::string>& lines, size_t& index, std::string_view endLine)
{
    std::string text;
    for (++index; index < lines.size() && lines[index] != endLine; ++index) {
        text += lines[index];
        text += '\n';
    }
    return text;
}

bool isIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isIdentifierByte(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

} // namespace

bool isNpcClassName(std::string_view name)
{
    if (name.empty() || name.size() > MaxNpcClassNameLength || !isIdentifierStart(name.front()))
        return false;
    for (const char c : name) {
        if (!isIdentifierByte(c))
            return false;
    }
    return true;
}

NpcClass::NpcClass(HashedString name)
    : name(std::move(name))
{
}

bool NpcClass::load(MorvaEngine& engine)
{
    if (!isNpcClassName(name.text()))
        return false;
    // Class files are world data on the server's own disk, never members of an archive.
    const std::string path = std::string(NpcClassDirectory) + name.text() + ".npc";
    std::vector<std::string> lines;
    std::vector<NpcClassSource> sources;
    if (!Brivell::readLines(path, lines) || !readLines(lines, sources))
        return false;
    loaded = true;
    // Whatever compiles is kept; a block that does not leaves the class as it was.
    for (const NpcClassSource& source : sources) {
        if (source.side == NpcClassSource::Side::Client)
            compileClientCode(engine, source.text, !engine.getIsServer());
        else
            compileServerCode(engine, source.text);
    }
    return true;
}

// line -> keyword {' ' piece}; the first piece is the keyword, a later line of a kind overrides an
// earlier one, and lines of no kind or with too few pieces are skipped.
bool NpcClass::readLines(const std::vector<std::string>& lines, std::vector<NpcClassSource>& sources)
{
    if (lines.empty() || lines.front() != Signature)
        return false;
    std::vector<std::string> pieces;
    for (size_t i = 0; i < lines.size(); ++i) {
        pieces.clear();
        const size_t count = splitString(lines[i], " ", pieces);
        if (count == 0)
            continue;
        const std::string& keyword = pieces[0];
        if (keyword == "IMAGE" && count >= 2) {
            image = trimSpaces(pieces[1]);
        } else if (keyword == "WEAPONNAME" && count >= 2) {
            weaponName = lines[i].substr(WeaponNameStart);
        } else if (keyword == "IMAGESHAPE" && count >= 5) {
            imagePartFlag = 1;
            imagePart = {uint32_t(readInt32(pieces[1])), uint32_t(readInt32(pieces[2])),
                uint32_t(readInt32(pieces[3])), uint32_t(readInt32(pieces[4]))};
        } else if (keyword == "SHAPE" && count >= 3) {
            shapeWidth = readInt32(pieces[1]);
            shapeHeight = readInt32(pieces[2]);
        } else if (keyword == "CLIENTCODE") {
            sources.push_back({NpcClassSource::Side::Client, takeBlock(lines, i, "CLIENTCODEEND")});
        } else if (keyword == "SERVERCODE") {
            sources.push_back({NpcClassSource::Side::Server, takeBlock(lines, i, "SERVERCODEEND")});
        }
    }
    return true;
}

// The source is the body of a class named like this one: its functions are the class's events,
// and running the chunk defines the class and returns it.
bool NpcClass::compile(MorvaEngine& engine, std::string_view source, std::string& chunk) const
{
    if (!isNpcClassName(name.text())) // would be code of its own around the source
        return false;
    std::string text;
    text.reserve(source.size() + 2 * name.text().size() + 20);
    text.append("class ").append(name.text()).append(" {").append(source);
    // Code from a level file may end in a line comment, which would swallow the closing brace.
    if (!source.empty() && source.back() != '\n')
        text.push_back('\n');
    text.append("} return ").append(name.text()).append(";");
    sgs_Context* const C = engine.getScriptEngine();
    char* compiled = nullptr;
    size_t size = 0;
    if (SGS_FAILED(sgs_Compile(C, text.data(), text.size(), &compiled, &size)))
        return false;
    chunk.assign(compiled, size);
    sgs_Free(C, compiled);
    return true;
}

bool NpcClass::compileClientCode(MorvaEngine& engine, std::string_view source, bool run)
{
    if (!compile(engine, source, clientCode))
        return false;
    return !run || runClassCode(false, engine, clientCode);
}

bool NpcClass::compileServerCode(MorvaEngine& engine, std::string_view source)
{
    return compile(engine, source, serverCode) && runClassCode(true, engine, serverCode);
}

bool NpcClass::runClassCode(bool server, MorvaEngine& engine, const std::string& chunk)
{
    ScriptThread* thread = engine.acquireScriptThread();
    if (SGS_FAILED(sgs_PushSGSFunctionBuf(thread->context, chunk.data(), chunk.size()))) {
        engine.releaseScriptThread(thread);
        return false;
    }
    sgs_Context* const C = engine.getScriptEngine();
    sgs_Variable before; // null when there was no such global
    sgs_GetGlobalByName(C, name.c_str(), &before);
    const bool returned = engine.runScriptCall(thread, 0);
    if (returned) {
        sgs_Variable table;
        sgs_GetGlobalByName(C, name.c_str(), &table);
        (server ? serverTable : clientTable) = HeldScriptValue(C, table);
        sgs_Release(C, &table);
    }
    sgs_SetGlobalByName(C, name.c_str(), before);
    sgs_Release(C, &before);
    return returned;
}

} // namespace Brivell
