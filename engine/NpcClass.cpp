#include "engine/NpcClass.h"

#include "core/TextHelpers.h"
#include "engine/MorvaEngine.h"
#include "engine/NamedScriptCode.h"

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
    , sourceName(this->name.text() + ".npc")
{
}

std::string NpcClass::filePath() const { return std::string(NpcClassDirectory) + name.text() + ".npc"; }

NpcClassLoad NpcClass::load(MorvaEngine& engine)
{
    if (!isNpcClassName(name.text()))
        return NpcClassLoad::NoClassName;
    // Class files are world data on the server's own disk, never members of an archive.
    std::vector<std::string> lines;
    std::vector<NpcClassSource> sources;
    if (!Brivell::readLines(filePath(), lines))
        return NpcClassLoad::Missing;
    if (!readLines(lines, sources))
        return NpcClassLoad::NotAClassFile;
    loaded = true;
    // Whatever compiles is kept; a block that does not leaves the class as it was.
    for (const NpcClassSource& source : sources) {
        if (source.side == NpcClassSource::Side::Client)
            compileClientCode(engine, source.text, !engine.getIsServer(), source.firstLine);
        else
            compileServerCode(engine, source.text, source.firstLine);
    }
    return NpcClassLoad::Loaded;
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
            const auto firstLine = uint32_t(i + 2); // the line after the keyword's, counted from 1
            sources.push_back(
                {NpcClassSource::Side::Client, takeBlock(lines, i, "CLIENTCODEEND"), firstLine});
        } else if (keyword == "SERVERCODE") {
            const auto firstLine = uint32_t(i + 2);
            sources.push_back(
                {NpcClassSource::Side::Server, takeBlock(lines, i, "SERVERCODEEND"), firstLine});
        }
    }
    return true;
}

// The source is the body of a class named like this one: its functions are the class's events,
// and running the chunk defines the class and returns it. Line feeds before the wrapping put the
// source on the lines it has in its file.
bool NpcClass::compile(
    MorvaEngine& engine, std::string_view source, uint32_t firstLine, std::string& chunk) const
{
    if (!isNpcClassName(name.text())) // would be code of its own around the source
        return false;
    // At most one per line of the file the source came from.
    const size_t lineFeeds = firstLine > 1 ? firstLine - 1 : 0;
    std::string text;
    text.reserve(lineFeeds + source.size() + 2 * name.text().size() + 20);
    text.append(lineFeeds, '\n');
    text.append("class ").append(name.text()).append(" {").append(source);
    // Code from a level file may end in a line comment, which would swallow the closing brace.
    if (!source.empty() && source.back() != '\n')
        text.push_back('\n');
    text.append("} return ").append(name.text()).append(";");
    return compileNamed(engine.getScriptEngine(), sourceName, text, chunk);
}

bool NpcClass::compileClientCode(MorvaEngine& engine, std::string_view source, bool run, uint32_t firstLine)
{
    if (!compile(engine, source, firstLine, clientCode))
        return false;
    return !run || runClassCode(false, engine, clientCode);
}

bool NpcClass::compileServerCode(MorvaEngine& engine, std::string_view source, uint32_t firstLine)
{
    return compile(engine, source, firstLine, serverCode) && runClassCode(true, engine, serverCode);
}

bool NpcClass::runClassCode(bool server, MorvaEngine& engine, const std::string& chunk)
{
    sgs_Context* const C = engine.getScriptEngine();
    sgs_Variable before; // null when there was no such global
    sgs_GetGlobalByName(C, name.c_str(), &before);
    const bool returned = engine.runNamedCode(sourceName, chunk);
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
