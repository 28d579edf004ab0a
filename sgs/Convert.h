// Strings and value conversions: truth, numbers, strings, type names and dumps (Convert.cpp).
#pragma once

#include "sgs/Engine.h"

#include <string>
#include <string_view>

namespace Brivell::sgs {

Value newString(sgs_Context* C, std::string_view s);
bool toBool(sgs_Context* C, const Value& v);
int64_t toInt(const Value& v);
double toReal(const Value& v);
int64_t realToInt(double r);
Value toStringValue(sgs_Context* C, const Value& v); // owned string
std::string toStdString(sgs_Context* C, const Value& v);
std::string realToString(double r);
const char* typeNameOf(const Value& v); // the names used in messages
const char* gotName(const Value& v); // the same, but objects by interface name (argument errors)
Value typeOfValue(sgs_Context* C, const Value& v);
std::string dumpValue(sgs_Context* C, const Value& v, int depth);
bool parseIntValue(const Value& v, int64_t& out);
bool parseRealValue(const Value& v, double& out);

} // namespace Brivell::sgs
