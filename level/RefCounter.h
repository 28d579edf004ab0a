// Second base of every level entity: lets an entity be deleted through either base pointer.
#pragma once

namespace Brivell {

class RefCounter {
public:
    virtual ~RefCounter() = default;
};

} // namespace Brivell
