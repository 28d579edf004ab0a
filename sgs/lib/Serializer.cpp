// Serialized value writer. Mode 2 numbers every value it writes and refers to repeats by number,
// so shared and cyclic data stay finite; modes 1 and 3 write trees. Every mode recurses once per
// nesting level and stops at a depth bound, so a deep chain of containers cannot exhaust the stack.
#include "sgs/lib/Serializer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Brivell::sgs {

namespace {

thread_local Serializer* current = nullptr;

constexpr char recordPlain = 'P', recordSymbol = 'S', recordObject = 'O', recordIndex = '[', recordProperty = '.',
               recordResult = 'R', recordClosure = 'Q', recordClosureFunc = 'f', recordCell = 'C',
               recordCellPut = '<', recordCall = 'C';
constexpr char plainNull = 0, plainBool = 1, plainInt = 2, plainReal = 3, plainString = 4, plainFunc = 5;
constexpr size_t maxObjectName = 254; // one length byte; 255 is not used
constexpr size_t maxBareKey = 32;

std::string_view stringOf(sgs_Variable v) { return {sgs_GetStringPtrP(&v), size_t(sgs_GetStringSizeP(&v))}; }

// Values that can be registered symbols and are then written by name.
bool isReference(sgs_Variable v, int mode)
{
    switch (v.type) {
    case SGS_VT_OBJECT:
    case SGS_VT_FUNC:
    case SGS_VT_CFUNC:
    case SGS_VT_DFUNC:
    case SGS_VT_THREAD: return true;
    case SGS_VT_PTR: return mode == 3;
    default: return false;
    }
}

bool isBasic(sgs_Variable v)
{
    return v.type == SGS_VT_NULL || v.type == SGS_VT_BOOL || v.type == SGS_VT_INT || v.type == SGS_VT_REAL;
}

bool isEvent(const sgs_VarObj* obj) { return obj->iface && obj->iface->name && std::strcmp(obj->iface->name, "event") == 0; }

const char* typeName(const sgs_VarObj* obj) { return obj->iface && obj->iface->name ? obj->iface->name : "object"; }

bool isBareKey(std::string_view key)
{
    if (key.empty() || key.size() > maxBareKey)
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && (i == 0 || c < '0' || c > '9'))
            return false;
    }
    return true;
}

std::string quoted(std::string_view text)
{
    std::string s = "\"";
    for (const char ch : text) {
        const auto c = uint8_t(ch);
        switch (c) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\r': s += "\\r"; break;
        case '\t': s += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                s += buf;
            } else {
                s += ch;
            }
        }
    }
    return s + '"';
}

// Child text one level deeper: every line break gains one indentation unit.
std::string indented(const std::string& text, const std::string& unit)
{
    std::string s;
    for (const char c : text) {
        s += c;
        if (c == '\n')
            s += unit;
    }
    return s;
}

} // namespace

std::string realText(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

size_t Serializer::ValueKeyHash::operator()(const ValueKey& k) const
{
    return std::hash<std::string>()(k.text) ^ std::hash<uint64_t>()(k.bits * 31 + k.type);
}

Serializer::Serializer(sgs_Context* C, int mode, const char* tab) : C(C), mode_(mode), tab(tab), outer(current)
{
    current = this;
}

Serializer::~Serializer()
{
    for (sgs_Variable& v : held)
        sgs_Release(C, &v);
    current = outer;
}

Serializer* Serializer::active() { return current; }

void Serializer::run(sgs_Variable value)
{
    write(value);
    if (!failed && mode_ == 2) {
        out += recordResult;
        putI32(args.back());
    }
    if (!failed && mode_ == 3)
        out = texts.back();
    if (!failed && out.size() > size_t(std::numeric_limits<int32_t>::max())) {
        sgs_Msg(C, SGS_ERROR, "serialized string too long");
        failed = true;
    }
    if (failed)
        sgs_PushNull(C);
    else
        sgs_PushStringBuf(C, out.data(), sgs_SizeVal(out.size()));
}

void Serializer::write(sgs_Variable value)
{
    if (failed) { // one message is enough; keep the stacks balanced
        if (mode_ == 3)
            texts.emplace_back();
        else
            args.push_back(-1);
        return;
    }
    if (mode_ == 1)
        write1(value);
    else if (mode_ == 2)
        write2(value);
    else
        write3(value);
}

bool Serializer::symbolName(sgs_Variable value, std::string& name)
{
    if (!isReference(value, mode_))
        return false;
    sgs_Variable symbol = sgs_MakeNull();
    if (!sgs_GetSymbol(C, value, &symbol))
        return false;
    const bool found = symbol.type == SGS_VT_STRING;
    if (found)
        name = stringOf(symbol);
    sgs_Release(C, &symbol);
    return found;
}

// ---- mode 2 ----

void Serializer::write2(sgs_Variable value)
{
    int32_t index = 0;
    if (lookup(value, index)) {
        args.push_back(index);
        return;
    }
    std::string name;
    if (symbolName(value, name)) {
        sgs_Variable nameValue;
        sgs_InitStringBuf(C, &nameValue, name.data(), sgs_SizeVal(name.size()));
        write2(nameValue);
        sgs_Release(C, &nameValue);
        out += recordSymbol;
        putI32(pop());
        args.push_back(add(value));
        return;
    }
    switch (value.type) {
    case SGS_VT_OBJECT:
        if (sgs_IsClosure(value))
            writeClosure2(value);
        else
            writeObject2(value, value.data.O);
        return;
    case SGS_VT_THREAD:
        sgs_Msg(C, SGS_WARNING, "Cannot serialize threads");
        break;
    case SGS_VT_CFUNC:
    case SGS_VT_DFUNC:
        sgs_Msg(C, SGS_WARNING, "Cannot serialize C functions");
        break;
    case SGS_VT_PTR:
        sgs_Msg(C, SGS_WARNING, "Cannot serialize pointers");
        break;
    default:
        emitPlain(value);
        args.push_back(failed ? -1 : add(value));
        return;
    }
    fail();
    args.push_back(-1);
}

void Serializer::writeObject2(sgs_Variable value, sgs_VarObj* obj)
{
    if (!enter())
        return;
    const bool isArray = sgs_IsArray(value);
    sgs_VarObj* meta = sgs_ObjGetMetaObj(obj);
    sgs_Variable arrayObject = sgs_MakeNull();
    if (isArray && !meta) { // every array has the array object as its meta-object
        sgs_Variable name;
        sgs_InitString(C, &name, "array");
        if (sgs_GetSymbol(C, name, &arrayObject) && arrayObject.type == SGS_VT_OBJECT)
            meta = arrayObject.data.O;
        sgs_Release(C, &name);
    }
    int32_t metaIndex = -1;
    if (meta) {
        write2(sgs_MakeObjPtrNoRef(meta));
        metaIndex = pop();
    }
    sgs_Release(C, &arrayObject);
    frames.push_back({obj, metaIndex, !isArray && sgs_ObjGetMetaMethodEnable(obj)});
    if (!writeBuiltin(value, obj))
        runCallback(obj);
    frames.pop_back();
    --depth;
}

void Serializer::writeClosure2(sgs_Variable value)
{
    if (!enter())
        return;
    const int cells = sgs_ClosureInfo(C, value);
    sgs_Variable func;
    sgs_StoreVariable(C, &func);
    out += recordClosure;
    putI32(cells);
    const int32_t closure = add(value);
    write2(func);
    sgs_Release(C, &func);
    out += recordClosureFunc;
    putI32(closure);
    putI32(pop());
    for (int i = 0; i < cells; ++i) {
        // a cell shared by several closures is written once; writing its value may reach another
        // closure sharing it, so the table is checked again afterwards
        const void* id = sgs_ClosureCellID(C, value, i);
        auto known = writtenCells.find(id);
        if (known == writtenCells.end()) {
            sgs_ClosurePushCell(C, value, i);
            sgs_Variable cellValue;
            sgs_StoreVariable(C, &cellValue);
            write2(cellValue);
            sgs_Release(C, &cellValue);
            const int32_t valueIndex = pop();
            known = writtenCells.find(id);
            if (known == writtenCells.end()) {
                out += recordCell;
                putI32(valueIndex);
                known = writtenCells.emplace(id, valueCount++).first;
            }
        }
        const int32_t cell = known->second;
        out += recordCellPut;
        putU32(uint32_t(i));
        putI32(closure);
        putI32(cell);
    }
    args.push_back(closure);
    --depth;
}

void Serializer::emitPlain(sgs_Variable value)
{
    out += recordPlain;
    switch (value.type) {
    case SGS_VT_NULL: out += plainNull; return;
    case SGS_VT_BOOL:
        out += plainBool;
        out += char(value.data.B ? 1 : 0);
        return;
    case SGS_VT_INT:
        out += plainInt;
        putU64(uint64_t(value.data.I));
        return;
    case SGS_VT_REAL: {
        out += plainReal;
        uint64_t bits = 0;
        std::memcpy(&bits, &value.data.R, sizeof bits);
        putU64(bits);
        return;
    }
    case SGS_VT_STRING: {
        const std::string_view text = stringOf(value);
        out += plainString;
        putU32(uint32_t(text.size()));
        out += text;
        return;
    }
    case SGS_VT_FUNC: {
        char* code = nullptr;
        size_t size = 0;
        if (SGS_FAILED(sgs_FuncToBytecode(C, value, &code, &size)) || size > std::numeric_limits<uint32_t>::max()) {
            sgs_Free(C, code);
            sgs_Msg(C, SGS_WARNING, "failed to serialize function");
            fail();
            return;
        }
        out += plainFunc;
        putU32(uint32_t(size));
        out.append(code, size);
        sgs_Free(C, code);
        return;
    }
    default: return;
    }
}

bool Serializer::lookup(sgs_Variable value, int32_t& index) const
{
    if (value.type == SGS_VT_REAL && value.data.R != value.data.R)
        return false; // every NaN is written anew
    ValueKey key{value.type, 0, {}};
    if (value.type == SGS_VT_STRING)
        key.text = stringOf(value);
    else if (value.type != SGS_VT_NULL)
        std::memcpy(&key.bits, &value.data, value.type == SGS_VT_BOOL ? sizeof(sgs_Bool) : sizeof(uint64_t));
    const auto it = written.find(key);
    if (it == written.end())
        return false;
    index = it->second;
    return true;
}

int32_t Serializer::add(sgs_Variable value)
{
    const int32_t index = valueCount++;
    if (value.type == SGS_VT_REAL && value.data.R != value.data.R)
        return index;
    ValueKey key{value.type, 0, {}};
    if (value.type == SGS_VT_STRING)
        key.text = stringOf(value);
    else if (value.type != SGS_VT_NULL)
        std::memcpy(&key.bits, &value.data, value.type == SGS_VT_BOOL ? sizeof(sgs_Bool) : sizeof(uint64_t));
    written.emplace(std::move(key), index);
    if (value.type == SGS_VT_OBJECT || value.type == SGS_VT_FUNC || value.type == SGS_VT_THREAD) {
        sgs_Acquire(C, &value);
        held.push_back(value);
    }
    return index;
}

int32_t Serializer::pop()
{
    const int32_t index = args.back();
    args.pop_back();
    return index;
}

// ---- mode 1 ----

void Serializer::write1(sgs_Variable value)
{
    std::string name;
    if (symbolName(value, name)) {
        out += recordPlain;
        out += plainString;
        putU32(uint32_t(name.size()));
        out += name;
        out += recordSymbol;
        args.push_back(0);
        return;
    }
    switch (value.type) {
    case SGS_VT_OBJECT: writeObject1(value, value.data.O); return;
    case SGS_VT_CFUNC:
    case SGS_VT_DFUNC: sgs_Msg(C, SGS_ERROR, "serialization mode 1 does not support C function serialization"); break;
    case SGS_VT_PTR: sgs_Msg(C, SGS_ERROR, "serialization mode 1 does not support pointer serialization"); break;
    case SGS_VT_THREAD: sgs_Msg(C, SGS_ERROR, "serialization mode 1 does not support thread serialization"); break;
    default:
        emitPlain(value);
        args.push_back(0);
        return;
    }
    fail();
    args.push_back(-1);
}

void Serializer::writeObject1(sgs_Variable value, sgs_VarObj* obj)
{
    if (!enter())
        return;
    if (!writeBuiltin(value, obj))
        runCallback(obj);
    --depth;
}

// ---- mode 3 ----

void Serializer::write3(sgs_Variable value)
{
    std::string name;
    if (symbolName(value, name)) {
        texts.push_back("sym_get(" + quoted(name) + ")");
        return;
    }
    char buf[32];
    switch (value.type) {
    case SGS_VT_NULL: texts.emplace_back("null"); return;
    case SGS_VT_BOOL: texts.emplace_back(value.data.B ? "true" : "false"); return;
    case SGS_VT_INT:
        std::snprintf(buf, sizeof buf, "%" PRId64, value.data.I);
        texts.emplace_back(buf);
        return;
    case SGS_VT_REAL: texts.push_back(realText(value.data.R)); return;
    case SGS_VT_STRING: texts.push_back(quoted(stringOf(value))); return;
    case SGS_VT_OBJECT: writeObject3(value, value.data.O); return;
    case SGS_VT_PTR:
        sgs_Msg(C, SGS_WARNING, "serialization mode 3 (SGSON text) does not support pointer serialization");
        break;
    case SGS_VT_THREAD:
        sgs_Msg(C, SGS_WARNING, "serialization mode 3 (SGSON text) does not support thread serialization");
        break;
    default:
        sgs_Msg(C, SGS_WARNING, "serialization mode 3 (SGSON text) does not support function serialization");
        break;
    }
    fail();
    texts.emplace_back();
}

void Serializer::writeObject3(sgs_Variable value, sgs_VarObj* obj)
{
    if (!enter())
        return;
    if (sgs_IsArray(value) || sgs_IsDict(value) || sgs_IsMap(value)) {
        writeContainer3(value);
    } else if (isEvent(obj)) {
        write3(sgs_MakeBool(sgs_EventState(C, value, SGS_QUERY)));
        serializeObject(1, "event");
    } else {
        runCallback(obj);
    }
    --depth;
}

// [a, b], {k=v} or map{[k]=v}; with a tab unit every entry gets its own indented line, except
// that runs of plain numbers, bools and nulls share a line (up to 16 per line).
void Serializer::writeContainer3(sgs_Variable value)
{
    const bool isArray = sgs_IsArray(value);
    const std::string unit = tab ? tab : "";
    const std::string lineBreak = tab ? "\n" + unit : "";
    std::string body;
    bool previousBasic = false;
    size_t count = 0;
    sgs_Variable it;
    const bool iterable = sgs_CreateIterator(C, &it, value);
    while (iterable && !failed && sgs_IterAdvance(C, it) > 0) {
        sgs_Variable key, item;
        sgs_IterGetData(C, it, &key, &item);
        std::string entry;
        if (!isArray) {
            if (key.type == SGS_VT_STRING) {
                const std::string_view k = stringOf(key);
                entry = isBareKey(k) ? std::string(k) : quoted(k);
            } else {
                write3(key);
                entry = std::string("[").append(popText()).append("]");
            }
            entry += tab ? " = " : "=";
        }
        write3(item);
        entry += popText();
        if (count > 0)
            body += isArray && count % 16 != 0 && previousBasic && isBasic(item) ? ", " : "," + lineBreak;
        body += tab ? indented(entry, unit) : entry;
        previousBasic = isBasic(item);
        ++count;
        sgs_Release(C, &key);
        sgs_Release(C, &item);
    }
    if (iterable)
        sgs_Release(C, &it);
    else
        fail();
    const char* open = isArray ? "[" : sgs_IsMap(value) ? "map{" : "{";
    const char* close = isArray ? "]" : "}";
    texts.push_back(count ? open + lineBreak + body + (tab ? "\n" : "") + close : std::string(open) + close);
}

// One nesting level deeper; false (after the warning, with a placeholder pushed) past the bound.
bool Serializer::enter()
{
    if (depth < serializeMaxDepth) {
        ++depth;
        return true;
    }
    sgs_Msg(C, SGS_WARNING, "data nesting too deep (recursive structure?)");
    fail();
    if (mode_ == 3)
        texts.emplace_back();
    else
        args.push_back(-1);
    return false;
}

std::string Serializer::popText()
{
    std::string text = std::move(texts.back());
    texts.pop_back();
    return text;
}

// ---- shared ----

// Arrays, dicts, maps and events in the binary modes, in the form their constructors read back.
bool Serializer::writeBuiltin(sgs_Variable value, sgs_VarObj* obj)
{
    const bool isArray = sgs_IsArray(value);
    if (isArray || sgs_IsDict(value) || sgs_IsMap(value)) {
        const char* name = isArray ? "array" : sgs_IsDict(value) ? "dict" : "map";
        if (mode_ == 2) {
            if (isArray) {
                write(sgs_MakeInt(sgs_ArraySize(value)));
                serializeObject(1, "array_sized");
            } else {
                serializeObject(0, name);
            }
        }
        const size_t before = args.size();
        if (!writeEntries(value, isArray))
            return true;
        if (mode_ == 1)
            serializeObject(int(args.size() - before), name);
        return true;
    }
    if (isEvent(obj)) {
        write(sgs_MakeBool(sgs_EventState(C, value, SGS_QUERY)));
        serializeObject(1, "event");
        return true;
    }
    return false;
}

// Mode 2 replays each entry as an index write; mode 1 leaves keys and values for the constructor.
bool Serializer::writeEntries(sgs_Variable container, bool asArray)
{
    sgs_Variable it;
    if (!sgs_CreateIterator(C, &it, container)) {
        fail();
        args.push_back(-1);
        return false;
    }
    while (!failed && sgs_IterAdvance(C, it) > 0) {
        sgs_Variable key, item;
        sgs_IterGetData(C, it, &key, &item);
        if (mode_ == 2) {
            serializeObjIndex(key, item, false);
        } else {
            if (!asArray)
                write(key);
            write(item);
        }
        sgs_Release(C, &key);
        sgs_Release(C, &item);
    }
    sgs_Release(C, &it);
    return true;
}

void Serializer::runCallback(sgs_VarObj* obj)
{
    std::vector<int32_t>::size_type before = mode_ == 3 ? texts.size() : args.size();
    if (!obj->iface || !obj->iface->serialize) {
        if (mode_ == 1)
            sgs_Msg(C, SGS_ERROR, "cannot serialize object of type '%s'", typeName(obj));
        else if (mode_ == 2)
            sgs_Msg(C, SGS_WARNING, "Cannot serialize object of type '%s'", typeName(obj));
        else
            sgs_Msg(C, SGS_WARNING, "cannot serialize object of type '%s'", typeName(obj));
        fail();
    } else if (SGS_FAILED(obj->iface->serialize(C, obj)) ||
               (mode_ == 3 ? texts.size() : args.size()) != before + 1) {
        if (!failed)
            sgs_Msg(C, SGS_WARNING, "failed to serialize object of type '%s'", typeName(obj));
        fail();
    } else {
        return;
    }
    if (mode_ == 3) {
        texts.resize(before);
        texts.emplace_back();
    } else {
        args.resize(before);
        args.push_back(-1);
    }
}

void Serializer::serializeObject(int argc, const char* name)
{
    const size_t length = std::strlen(name);
    if (length > maxObjectName) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeObject: function name length exceeds 255");
        fail();
        return;
    }
    const size_t available = mode_ == 3 ? texts.size() : args.size();
    if (argc < 0 || size_t(argc) > available) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeObject: specified more arguments than there are serialized items");
        fail();
        return;
    }
    const size_t first = available - size_t(argc);
    if (mode_ == 3) {
        std::string text = std::string(name) + "(";
        for (size_t i = first; i < texts.size(); ++i)
            text += (i > first ? ", " : "") + texts[i];
        texts.resize(first);
        texts.push_back(text + ")");
        return;
    }
    if (mode_ == 1) {
        out += recordCall;
        putI32(argc);
        out += char(length);
        putName(name, length);
        args.resize(first);
        args.push_back(0);
        return;
    }
    const ObjectFrame* frame = frames.empty() ? nullptr : &frames.back();
    int32_t existing = 0;
    if (frame && lookup(sgs_MakeObjPtrNoRef(frame->obj), existing)) {
        args.resize(first); // reached again through a cycle among its own arguments
        args.push_back(existing);
        return;
    }
    out += recordObject;
    putI32(argc);
    out += char(length);
    out += char(frame && frame->metamethods ? 1 : 0);
    putI32(frame ? frame->metaIndex : -1);
    for (size_t i = first; i < args.size(); ++i)
        putI32(args[i]);
    putName(name, length);
    args.resize(first);
    args.push_back(frame ? add(sgs_MakeObjPtrNoRef(frame->obj)) : valueCount++);
}

void Serializer::serializeObjIndex(sgs_Variable key, sgs_Variable value, bool isProperty)
{
    if (mode_ == 3) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeObjIndex: mode 3 is not supported");
        fail();
        return;
    }
    if (mode_ == 2 && args.empty()) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeObjIndex: less than 3 serialized items found");
        fail();
        return;
    }
    write(key);
    write(value);
    out += isProperty ? recordProperty : recordIndex;
    const size_t n = args.size();
    if (mode_ == 2) {
        putI32(args[n - 3]);
        putI32(args[n - 2]);
        putI32(args[n - 1]);
    }
    args.resize(n - 2);
}

void Serializer::putI32(int32_t v) { putU32(uint32_t(v)); }

void Serializer::putU32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void Serializer::putU64(uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void Serializer::putName(const char* name, size_t length)
{
    out.append(name, length);
    out += '\0';
}

} // namespace Brivell::sgs
