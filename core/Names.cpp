/*
 * Builds the fixed key names once, on first use, and from them derives the set of sprite sources
 * that are not file names.
 */
#include "core/Names.h"

#include <string>

namespace Brivell {

NameConstants::NameConstants()
{
    for (size_t i = 0; i < attr.size(); ++i) {
        attr[i] = HashedString("ATTR" + std::to_string(i + 1));
        param[i] = HashedString("PARAM" + std::to_string(i + 1));
    }
}

const NameConstants& names()
{
    // Constructed on the first call only; the language runs that construction once even when
    // threads race.
    static const NameConstants constants;
    return constants;
}

const std::unordered_set<HashedString, HashedStringHash>& fixedSpriteSources()
{
    static const auto sources = [] {
        const NameConstants& n = names();
        std::unordered_set<HashedString, HashedStringHash> set {n.head, n.body, n.sword, n.shield, n.sprites};
        set.insert(n.attr.begin(), n.attr.end());
        set.insert(n.param.begin(), n.param.end());
        return set;
    }();
    return sources;
}

} // namespace Brivell
