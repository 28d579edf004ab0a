// The bounds that moves by speed and knockbacks keep: an entity pushed out of the world would lie
// in no grid cell, where no query finds it.
#pragma once

namespace Brivell {

// Puts value, the coordinate of an entity of the given size, at low when it is below low, and at
// high - size when the entity would reach high; true when it was moved.
bool clampToBounds(double& value, double size, double low, double high);

} // namespace Brivell
