/*
 * Reads a world map from a text file. WIDTH and HEIGHT give the number of level columns and rows,
 * and TILESETIMAGE gives the tileset. The first LEVELNAMES block names one level per cell, row by
 * row. Each name is found or created through the host, placed at the top-left corner of its cell,
 * and recorded in the level grid and the name map. The shared entity grid spans every cell.
 * forgetLevel and the destructor undo these placements.
 */
#include "level/Overworld.h"

#include "core/Console.h"
#include "core/Image.h"
#include "core/ResourceManager.h"
#include "core/TextHelpers.h"
#include "level/Level.h"
#include "level/LevelHost.h"

namespace Brivell {

Overworld::Overworld(LevelHost* host, HashedString name)
    : Resource(std::move(name))
    , host(host)
{
}

// Levels outlive their world map only in tests; they are left standing alone, not pointing here.
Overworld::~Overworld()
{
    // leaveOverworld takes the level out of levelsByName, so the levels are copied out first
    // instead of erasing from the map while walking it.
    std::vector<Level*> placed;
    for (const auto& [levelName, level] : levelsByName)
        placed.push_back(level);
    for (Level* level : placed) {
        if (level->getOverworld() == this)
            level->leaveOverworld();
    }
    if (tilesetImageCache)
        host->getLevelResources().release(tilesetImageCache);
}

void Overworld::load()
{
    // The read's result is dropped; a failed read leaves the map unloaded, so the next call to
    // load tries again.
    if (!isLoaded())
        (void)loadFromFile(getPath());
}

const HashedString& Overworld::getType() const
{
    static const HashedString type("overworld");
    return type;
}

namespace {

// Columns or rows of levels: negative counts as none.
int32_t levelCount(const std::string& word) { return std::max(readInt32(word), 0); }

// A quoted piece is kept as read and an unquoted one is trimmed of spaces; the piece is then
// emptied for the next name.
void appendPiece(std::vector<std::string>& out, std::string& piece, bool quoted)
{
    out.emplace_back(quoted ? std::string_view(piece) : trimSpaces(piece));
    piece.clear();
}

} // namespace

// row -> name {',' name}; name -> '"' {char | '""'} '"' {char} | {char}
int32_t parseLevelNamesRow(std::vector<std::string>& out, std::string_view line)
{
    const size_t before = out.size();
    std::string piece;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // An opening quote drops anything before it, and "" inside quotes is a literal quote. For
        // example, a, "b ""c""" ,d gives a, b "c" and d; spaces after the closing quote are
        // skipped.
        if (c == '"') {
            piece.clear();
            quoted = true;
            for (++i; i < line.size(); ++i) {
                if (line[i] != '"') {
                    piece += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    piece += '"';
                    ++i;
                } else {
                    break;
                }
            }
        } else if (c == ',') {
            appendPiece(out, piece, quoted);
            quoted = false;
        } else if (c != ' ' || !quoted) {
            piece += c;
        }
    }
    // The last piece is always appended, so an empty line gives one empty name and a trailing
    // comma gives an empty last name.
    appendPiece(out, piece, quoted);
    return int32_t(out.size() - before);
}

bool Overworld::loadFromFile(const std::string& path)
{
    std::vector<std::string> lines;
    return readLines(path, lines) && loadFromLines(lines);
}

bool Overworld::loadFromLines(const std::vector<std::string>& lines)
{
    int32_t columns = 0;
    int32_t rows = 0;
    bool listRead = false;
    std::vector<std::string> words;
    std::vector<std::string> names;
    // The first line is skipped.
    for (size_t i = 1; i < lines.size(); ++i) {
        words.clear();
        splitString(lines[i], " ", words);
        if (words.empty())
            continue;
        const std::string& keyword = words[0];
        // WIDTH and HEIGHT take effect only when they come before LEVELNAMES, because the grids
        // are sized from them there.
        if (keyword == "WIDTH" && words.size() >= 2) {
            columns = levelCount(words[1]);
        } else if (keyword == "HEIGHT" && words.size() >= 2) {
            rows = levelCount(words[1]);
        } else if (keyword == "TILESETIMAGE" && words.size() >= 2) {
            tilesetImage = HashedString(words[1]);
        } else if (keyword == "LEVELNAMES") {
            if (listRead)
                consoleLine(ConsoleSource::nobody(), "World map %s: a second LEVELNAMES block is ignored",
                    getName().c_str());
            else if (columns > MaxLevelsPerSide || rows > MaxLevelsPerSide) {
                consoleLine(ConsoleSource::nobody(), "World map %s: %d x %d levels is more than %d x %d",
                    getName().c_str(), columns, rows, MaxLevelsPerSide, MaxLevelsPerSide);
                return false;
            }
            // A second block is read only to step past its LEVELNAMESEND.
            const bool place = !listRead;
            if (place) {
                width = columns * LevelSize;
                height = rows * LevelSize;
                levelGrid = std::make_unique<EntitySpatialGrid<Level>>(0, 0, width, height, LevelSize);
                entityGrid = std::make_unique<EntitySpatialGrid<AbstractLevelEntity>>(0, 0, width, height);
                listRead = true;
            }
            int32_t row = 0;
            // Rows run until LEVELNAMESEND or the end of the file, and row counts every line in
            // the block.
            for (++i; i < lines.size() && lines[i] != "LEVELNAMESEND"; ++i, ++row) {
                if (!place)
                    continue;
                names.clear();
                parseLevelNamesRow(names, lines[i]);
                for (size_t column = 0; column < names.size(); ++column) {
                    // An empty name leaves its cell without a level.
                    if (!names[column].empty())
                        placeLevel(names[column], int32_t(column), row);
                }
            }
        }
    }
    setLoaded();
    return true;
}

void Overworld::placeLevel(const std::string& levelName, int32_t column, int32_t row)
{
    // Without a host no level is found or made, so the name is dropped.
    if (!host)
        return;
    const HashedString key(levelName);
    Level* level = host->findLevel(key);
    // An existing level is read first, so unless it stays new it keeps its own size. A created
    // level is still unread and gets the size of one cell below.
    if (level)
        host->ensureLevelLoaded(*level);
    else
        level = host->createLevel(key);
    if (!level)
        return;
    // The position is set before the grid insert, so the level goes into the cells of its new
    // rectangle.
    level->placeInOverworld(this, double(column) * LevelSize, double(row) * LevelSize);
    if (level->getState() == LEVEL_STATE_NEW)
        level->setSize(LevelSize, LevelSize);
    levelGrid->insert(level);
    levelsByName[key] = level;
}

void Overworld::forgetLevel(Level* level)
{
    // The level is removed from the grid only while it is still in it, and every name mapped to it
    // is erased.
    if (levelGrid && level->inGrid)
        levelGrid->remove(level);
    std::erase_if(levelsByName, [level](const auto& entry) { return entry.second == level; });
}

} // namespace Brivell
