// Animation instances: switching, frame timing, attributes and drawing into a draw list.
#include "core/AniInstance.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/Ani.h"
#include "core/DrawList.h"
#include "core/Image.h"
#include "core/Names.h"
#include "core/ResourceManager.h"
#include "core/TextHelpers.h"

namespace Brivell {

namespace {

// Sprites sit this far up and left of the position they are drawn at.
constexpr double SpriteOffsetX = 8;
// SpriteOffsetY goes with SpriteOffsetX. For example, drawing at (100, 50) a placement at (10, 4)
// puts the sprite's corner at (102, 38).
constexpr double SpriteOffsetY = 16;
// Shield pictures at least this wide are drawn from a sheet of twice the size.
constexpr int32_t WideShieldWidth = 39;

} // namespace

AniInstance::AniInstance(ResourceManager& manager)
    : manager(manager)
{
}

AniInstance::~AniInstance() = default;

// Queued animations and images are filled by the loader thread: their state is read under
// the cache's lock.
bool AniInstance::isLoaded(const Ani& a) const
{
    // The lock covers only this one read. That is why update and draw ask again each time instead
    // of keeping the answer.
    std::lock_guard lock(manager.getMutex());
    return a.isLoaded();
}

int32_t AniInstance::widthOf(const Image& image) const
{
    std::lock_guard lock(manager.getMutex());
    return image.getWidth();
}

bool AniInstance::setAni(std::string_view text)
{
    // The whole text is compared, parameters included. Calling again with the same text leaves the
    // parameters, frame and wait untouched.
    HashedString newSpec {text};
    if (newSpec == spec)
        return false;
    // Each old parameter is cleared through setAttribute with an empty value, which erases its
    // attribute. Indexes of ParamCount or more are skipped by setParam but still counted.
    for (uint32_t i = 0; i < parameterCount; ++i)
        setParam(i, HashedString());
    parameterCount = 0;

    std::vector<std::string> pieces;
    // If the split gives no pieces, the old name and held animation stay, though the spec changes
    // and the parameters are cleared. For "idle.qani,a,b" the name is "idle.qani" and param[0],
    // param[1] become "a" and "b".
    if (splitString(text, ",", pieces) > 0) {
        HashedString newName {pieces[0]};
        if (newName != aniName) {
            // The held animation is the old name's, and so is a refusal: the new name is
            // asked for afresh. With an equal name the animation and its position run on.
            ani.reset();
            aniRefused = false;
        }
        aniName = std::move(newName);
        for (size_t i = 1; i < pieces.size(); ++i)
            setParam(parameterCount++, HashedString(pieces[i]));
    }
    spec = std::move(newSpec);
    return true;
}

Ani* AniInstance::getAni()
{
    // aniRefused stops the cache from being asked again on every update and draw until setAni
    // names a different animation. setFrame(-1) marks the animation as waiting to load.
    if (!ani && !aniRefused) {
        ani = ResourceRef<Ani>::acquire(manager, aniName, names().typeAni, true);
        if (ani)
            setFrame(-1);
        else
            aniRefused = true;
    }
    // Frame 0 is entered only once loading has finished, so its commands run exactly when the data
    // exists.
    if (ani && framePosition == -1 && isLoaded(*ani))
        setFrame(0);
    return ani.get();
}

void AniInstance::setFrame(double position)
{
    framePosition = position;
    // wait is cleared before the frame's commands run, so a WAIT command in that frame can set a
    // new pause that survives.
    wait = 0;
    if (!ani || position < 0 || !isLoaded(*ani))
        return;
    const std::vector<AniFrame>& frames = ani->getFrames();
    const double index = std::floor(position);
    if (index >= double(frames.size()))
        return;
    // Frame 2 runs for a position of 2.6. The values that commands return are ignored.
    for (const auto& command : frames[size_t(index)].commands)
        command->execute(*this);
}

void AniInstance::update(double dt)
{
    Ani* current = getAni();
    if (!current || !isLoaded(*current))
        return;
    if (wait > 0) {
        // dt of 1.0 takes 50 milliseconds off the pause. Frames do not advance while any pause is
        // left.
        wait = std::max(0.0, wait - dt * 50);
        return;
    }
    const double next = framePosition + dt * current->getSpeed();
    // Moving within one frame only stores the position, and no commands run. With the default
    // speed of 0.875, going from 0.5 with dt 1 gives 1.375, which enters frame 1 and runs its
    // commands.
    if (std::floor(framePosition) == std::floor(next)) {
        framePosition = next;
        return;
    }
    if (next >= double(current->getFrames().size())) {
        if (current->isLooped()) {
            // Looping restarts at exactly 0, dropping any fraction past the end.
            setFrame(0);
        } else if (!current->getSetBackTo().text().empty()) {
            const HashedString target = current->getSetBackTo(); // setAni may give current back
            setAni(target.text());
        }
        return; // without either, the instance rests on its last frame
    }
    // Only the frame that is landed on runs its commands. A step from 0 to 2.625 runs frame 2 and
    // skips frame 1's commands.
    setFrame(next);
}

HashedString AniInstance::getAttribute(const HashedString& key) const
{
    auto it = attributes.find(key);
    return it == attributes.end() ? HashedString() : it->second.value;
}

void AniInstance::setAttribute(const HashedString& key, const HashedString& value)
{
    if (value.text().empty()) {
        attributes.erase(key);
        return;
    }
    Attribute& attribute = attributes[key];
    // A new value drops the held image and any refusal, so the next draw asks the cache for the
    // new picture. Setting the same value keeps both.
    if (attribute.value != value) {
        attribute.image.reset();
        attribute.value = value;
        attribute.imageRefused = false;
    }
}

void AniInstance::setParam(uint32_t index, const HashedString& value)
{
    if (index < ParamCount)
        setAttribute(names().param[index], value);
}

Image* AniInstance::attributeImage(Attribute& attribute)
{
    // A refusal is remembered until setAttribute gives the attribute a different value.
    if (!attribute.image && !attribute.imageRefused) {
        attribute.image = ResourceRef<Image>::acquire(manager, attribute.value, names().typeImage, true);
        attribute.imageRefused = !attribute.image;
    }
    return attribute.image.get();
}

Image* AniInstance::getAttributeImage(const HashedString& key)
{
    auto it = attributes.find(key);
    if (it == attributes.end())
        return nullptr;
    Image* image = attributeImage(it->second);
    // A recoloured body exists only as a texture, and this program has no renderer to make
    // one: with body colours on there is no BODY picture.
    if (key == names().body && bodyColoursOn)
        return nullptr;
    return image;
}

void AniInstance::releaseResources()
{
    for (auto& [key, attribute] : attributes)
        attribute.image.reset();
    ani.reset();
}

Image* AniInstance::spriteImage(AniSprite& sprite)
{
    // The image and the failure flag are stored on the sprite, which belongs to the shared
    // animation, so every instance showing it reuses the result of this first request.
    if (!sprite.image && !sprite.imageFailed) {
        sprite.image = static_cast<Image*>(manager.acquire(sprite.file, names().typeImage, true));
        sprite.imageFailed = !sprite.image;
    }
    return sprite.image;
}

void AniInstance::draw(DrawList& list, double x, double y, double depth)
{
    draw(list, x, y, 0, depth, true, false);
}

void AniInstance::draw(
    DrawList& list, double x, double y, int direction, double depth, bool skipShadow, bool onlyShadow)
{
    Ani* current = getAni();
    if (!current || framePosition < 0 || !isLoaded(*current))
        return;
    const std::vector<AniFrame>& frames = current->getFrames();
    const double index = std::floor(framePosition);
    // A single-direction animation always draws its direction-0 placements, whatever direction is
    // asked for.
    const int d = current->isSingleDirection() ? 0 : direction;
    if (index >= double(frames.size()) || d < 0 || d >= Ani::DirectionCount)
        return;

    const NameConstants& n = names();
    for (const AniPlacement& placement : frames[size_t(index)].placements[size_t(d)]) {
        AniSprite* sprite = current->findSprite(placement.spriteIndex);
        if (!sprite) {
            // With onlyShadow, the first placement that lacks a sprite or a picture ends the call,
            // even one whose index is not 0.
            if (onlyShadow)
                return;
            continue;
        }
        // Only sprite 0 described as "shadow" counts as the shadow. Any other sprite is drawn even
        // when skipShadow is set.
        if (skipShadow && placement.spriteIndex == 0 && sprite->description.text() == "shadow")
            continue;
        if (onlyShadow && placement.spriteIndex != 0)
            continue;

        Image* picture = nullptr;
        // CUSTOM sprites use their own file. Others use the instance's attribute picture and then
        // the animation's default for that attribute.
        if (sprite->source == n.custom) {
            picture = spriteImage(*sprite);
        } else {
            picture = getAttributeImage(sprite->source);
            if (!picture)
                picture = current->getDefaultImage(sprite->source);
        }
        if (!picture) {
            if (onlyShadow)
                return;
            continue;
        }

        double px = x + placement.x - SpriteOffsetX;
        double py = y + placement.y - SpriteOffsetY;
        uint32_t sx = uint32_t(sprite->x), sy = uint32_t(sprite->y);
        uint32_t sw = uint32_t(sprite->w), sh = uint32_t(sprite->h);
        if (sprite->source == n.shield && widthOf(*picture) >= WideShieldWidth) {
            // A 20 by 16 part at (0, 32) becomes the part 40 by 32 at (0, 64), and the position
            // moves left 10 and up 8.
            sx *= 2, sy *= 2, sw *= 2, sh *= 2;
            px -= sprite->w / 2;
            py -= sprite->h / 2;
        }
        list.addImagePart(picture, px, py, sx, sy, sw, sh, depth);
        // In shadow mode at most one sprite is drawn.
        if (onlyShadow)
            return;
    }
}

} // namespace Brivell
