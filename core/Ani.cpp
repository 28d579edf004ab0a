// Animation scripts: reading .qani files and the two frame commands.
//
//   SPRITE index source x y w h [description]
//   LOOP | SINGLEDIRECTION | SETBACKTO name | DEFAULT<attribute> image
//   ANI
//   <placement line per direction: "sprite x y, sprite x y, ...">
//   <command lines: WAIT n | PLAYSOUND name x y>
//   <empty line>            (next frame)
//   ANIEND
#include "core/Ani.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/AniInstance.h"
#include "core/Image.h"
#include "core/Names.h"
#include "core/ResourceManager.h"
#include "core/Sound.h"
#include "core/TextHelpers.h"

namespace Brivell {

namespace {

// Milliseconds of WAIT n: n x 50, truncated and limited to 32 bits.
int32_t waitMilliseconds(int32_t units)
{
    const int64_t ms = int64_t(units) * 50;
    if (ms > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (ms < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(ms);
}

// A placement line counts only when it cuts into two or more pieces at commas; pieces of
// fewer than three words are skipped.
void parsePlacements(const std::string& line, std::vector<AniPlacement>& placements)
{
    std::vector<std::string> pieces;
    if (splitString(line, ",", pieces) < 2)
        return;
    for (const std::string& piece : pieces) {
        std::vector<std::string> parts;
        if (splitString(piece, " ", parts) >= 3)
            placements.push_back({uint32_t(readInt32(parts[0])), readReal(parts[1]), readReal(parts[2])});
    }
}

const HashedString DefaultPrefix {"DEFAULT"};

} // namespace

Ani::Ani(HashedString name, ResourceManager& manager)
    : Resource(std::move(name))
    , manager(manager)
{
}

Ani::~Ani()
{
    for (auto& [index, sprite] : sprites)
        manager.release(sprite.image);
    for (auto& [attribute, image] : defaultImages)
        manager.release(image);
    for (AniFrame& frame : frames) {
        for (auto& command : frame.commands)
            command->release(*this);
    }
}

const HashedString& Ani::getType() const { return names().typeAni; }

void Ani::load()
{
    std::vector<std::string> lines;
    if (!readLines(getPath(), lines))
        lines.clear();
    parse(lines);
}

void Ani::parse(const std::vector<std::string>& lines)
{
    loop = false;
    singleDirection = false;
    body = false;
    speed = Speed;
    setBackTo = HashedString();

    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> pieces;
        if (splitString(lines[i], " ", pieces) == 0)
            continue;
        const std::string& keyword = pieces[0];
        if (keyword == "SPRITE" && pieces.size() >= 7) {
            parseSprite(pieces);
        } else if (keyword == "LOOP") {
            loop = true;
        } else if (keyword == "SETBACKTO" && pieces.size() >= 2) {
            setBackTo = HashedString(pieces[1] + ".qani");
        } else if (keyword == "SINGLEDIRECTION") {
            singleDirection = true;
        } else if (keyword.starts_with(DefaultPrefix.text()) && pieces.size() >= 2) {
            const HashedString attribute(keyword.substr(DefaultPrefix.text().size()));
            auto* image
                = static_cast<Image*>(manager.acquire(HashedString(pieces[1]), names().typeImage, true));
            Image*& slot = defaultImages[attribute];
            manager.release(slot); // a repeated DEFAULT line replaces the earlier image
            slot = image;
        } else if (keyword == "ANI" && i + 1 < lines.size()) {
            i = parseFrames(lines, i + 1) - 1;
        }
    }
}

void Ani::parseSprite(const std::vector<std::string>& pieces)
{
    const NameConstants& n = names();
    AniSprite sprite;
    const HashedString source(pieces[2]);
    if (source == n.sprites) {
        sprite.source = n.custom;
        sprite.file = HashedString("sprites.png");
    } else if (source == n.body) {
        sprite.source = n.body;
        body = true;
    } else if (fixedSpriteSources().contains(source)) {
        sprite.source = source;
    } else {
        sprite.source = n.custom;
        sprite.file = source;
    }
    sprite.x = readInt32(pieces[3]);
    sprite.y = readInt32(pieces[4]);
    sprite.w = readInt32(pieces[5]);
    sprite.h = readInt32(pieces[6]);
    if (pieces.size() >= 8)
        sprite.description = HashedString(pieces[7]);
    sprites[uint32_t(readInt32(pieces[1]))] = std::move(sprite); // a later SPRITE of one index wins
}

// Reads frames from line i up to ANIEND; returns the index of the line after the block.
size_t Ani::parseFrames(const std::vector<std::string>& lines, size_t i)
{
    const size_t directions = singleDirection ? 1 : DirectionCount;
    while (i < lines.size() && lines[i] != "ANIEND") {
        AniFrame frame;
        for (size_t d = 0; d < directions; ++d, ++i) {
            // The file ends among the direction lines: the incomplete frame is dropped.
            if (i >= lines.size())
                return i;
            parsePlacements(lines[i], frame.placements[d]);
        }
        // Only a line of length 0 ends the commands; a line of spaces does nothing.
        for (; i < lines.size() && !lines[i].empty(); ++i)
            parseCommand(lines[i], frame);
        frames.push_back(std::move(frame));
        ++i; // the empty line that ended the commands
    }
    return i + 1;
}

void Ani::parseCommand(const std::string& line, AniFrame& frame)
{
    std::vector<std::string> pieces;
    splitString(line, " ", pieces);
    if (pieces.empty())
        return;
    if (pieces[0] == "PLAYSOUND" && pieces.size() >= 3) {
        // On a server every existing sound is refused and adds no command.
        if (auto* sound
            = static_cast<Sound*>(manager.acquire(HashedString(pieces[1]), names().typeSound, false)))
            frame.commands.push_back(std::make_unique<AniCommandPlaySound>(sound));
    } else if (pieces[0] == "WAIT" && pieces.size() >= 2) {
        frame.commands.push_back(std::make_unique<AniCommandWait>(waitMilliseconds(readInt32(pieces[1]))));
    }
}

AniSprite* Ani::findSprite(uint32_t index)
{
    auto it = sprites.find(index);
    return it == sprites.end() ? nullptr : &it->second;
}

const AniSprite* Ani::findSprite(uint32_t index) const { return const_cast<Ani*>(this)->findSprite(index); }

Image* Ani::getDefaultImage(const HashedString& attribute) const
{
    auto it = defaultImages.find(attribute);
    return it == defaultImages.end() ? nullptr : it->second;
}

const HashedString& AniCommandWait::getName() const { return names().wait; }

bool AniCommandWait::execute(AniInstance& instance)
{
    instance.setWait(value);
    return false;
}

const HashedString& AniCommandPlaySound::getName() const { return names().playSound; }

bool AniCommandPlaySound::execute(AniInstance&)
{
    sound->play();
    return false;
}

void AniCommandPlaySound::release(Ani& ani) { ani.getManager().release(sound); }

} // namespace Brivell
