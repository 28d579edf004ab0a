// Which names a function body keeps in registers, in closure cells or as globals. Both code
// generators (the internal one and the compiled-chunk writer) read the same decision.
#pragma once

#include "sgs/Ast.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Brivell::sgs {

struct ScopeLocal {
    std::string name;
    bool cell; // captured by a closure written directly in the body
    bool active; // false for names that only become locals at their first ++/--
};

struct Scope {
    // register order: the parameters, the locals in order of declaration, the names only closures
    // capture, then the names made local by ++/--
    std::vector<ScopeLocal> locals;
    std::set<std::string> globals;
    bool usesThis = false;
    std::vector<std::pair<int, std::string>> conflicts; // line and text; each is a compile error
};

Scope scanScope(Node* fn, bool isMain);

} // namespace Brivell::sgs
