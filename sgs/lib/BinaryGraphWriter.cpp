// Mode 2: values are numbered as they are written; records name their operands by number, and a
// value written before is referred to by its number instead of being written again. Arrays, dicts
// and maps inside each other are written from a list of open containers rather than by recursion,
// so data nested any depth is written; only objects written by their own callbacks, closures,
// threads and meta-objects recurse, bounded by the writers' depth bound.
#include "sgs/lib/BinaryGraphWriter.h"

#include "sgs/KeyedHash.h"
#include "sgs/lib/ThreadImage.h"

#include <cstring>

namespace Brivell::sgs {

namespace {

constexpr char recordObject = 'O', recordResult = 'R', recordClosure = 'Q', recordClosureFunc = 'f',
               recordCell = 'C', recordCellPut = '<', recordThread = 'T', recordThreadGlobals = 'g',
               recordThreadStack = 's', recordThreadOwner = 'p';

} // namespace

// Keyed like the engine's tables: the strings written may be anyone's.
size_t BinaryGraphWriter::ValueKeyHash::operator()(const ValueKey& k) const
{
    return k.type == SGS_VT_STRING ? keyedHash(k.text.data(), k.text.size())
                                   : keyedHash(k.bits * 31 + k.type);
}

BinaryGraphWriter::~BinaryGraphWriter()
{
    for (OpenContainer& c : open)
        sgs_Release(C, &c.iterator);
    for (sgs_Variable& v : held)
        sgs_Release(C, &v);
}

std::string BinaryGraphWriter::finish()
{
    out += recordResult;
    putI32(args.back());
    return std::move(out);
}

void BinaryGraphWriter::writeValue(sgs_Variable value)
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
        writeValue(nameValue);
        sgs_Release(C, &nameValue);
        out += recordSymbol;
        putI32(pop());
        args.push_back(add(value));
        return;
    }
    switch (value.type) {
    case SGS_VT_OBJECT:
        if (sgs_IsClosure(value))
            writeClosure(value);
        else
            writeObject(value, value.data.O);
        return;
    case SGS_VT_THREAD: writeThread(value); return;
    case SGS_VT_CFUNC:
    case SGS_VT_DFUNC: sgs_Msg(C, SGS_WARNING, "Cannot serialize C functions"); break;
    case SGS_VT_PTR: sgs_Msg(C, SGS_WARNING, "Cannot serialize pointers"); break;
    default:
        emitPlain(value);
        args.push_back(failed ? -1 : add(value));
        return;
    }
    fail();
    args.push_back(-1);
}

void BinaryGraphWriter::writeObject(sgs_Variable value, sgs_VarObj* obj)
{
    if (!enter())
        return;
    const size_t outer = open.size();
    beginObject(value, obj);
    writeEntries(outer);
    --depth;
}

bool BinaryGraphWriter::isNewContainer(sgs_Variable value)
{
    int32_t index = 0;
    std::string name;
    return value.type == SGS_VT_OBJECT && (sgs_IsArray(value) || sgs_IsDict(value) || sgs_IsMap(value))
        && !lookup(value, index) && !symbolName(value, name);
}

void BinaryGraphWriter::writeEntries(size_t outer)
{
    // by position: writing a key or a value may open containers and move the list
    while (open.size() > outer) {
        const size_t at = open.size() - 1;
        if (open[at].awaitingValue) { // the container just written is the value of this one's entry
            open[at].awaitingValue = false;
            if (!failed)
                putIndex(false);
        }
        if (failed || sgs_IterAdvance(C, open[at].iterator) <= 0) {
            sgs_Release(C, &open[at].iterator);
            open.pop_back();
            continue;
        }
        sgs_Variable key, item;
        sgs_IterGetData(C, open[at].iterator, &key, &item);
        write(key);
        if (isNewContainer(item)) {
            open[at].awaitingValue = true;
            beginObject(item, item.data.O); // opens it above this one
        } else {
            write(item);
            putIndex(false);
        }
        sgs_Release(C, &key);
        sgs_Release(C, &item);
    }
}

void BinaryGraphWriter::beginObject(sgs_Variable value, sgs_VarObj* obj)
{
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
        writeValue(sgs_MakeObjPtrNoRef(meta));
        metaIndex = pop();
    }
    sgs_Release(C, &arrayObject);
    frames.push_back({obj, metaIndex, !isArray && sgs_ObjGetMetaMethodEnable(obj)});
    if (!writeBuiltin(value, obj))
        runCallback(obj, SGS_WARNING, "Cannot serialize object of type '%s'");
    frames.pop_back();
}

void BinaryGraphWriter::writeClosure(sgs_Variable value)
{
    if (!enter())
        return;
    const int cells = sgs_ClosureInfo(C, value);
    sgs_Variable func;
    sgs_StoreVariable(C, &func);
    out += recordClosure;
    putI32(cells);
    const int32_t closure = add(value);
    writeValue(func);
    sgs_Release(C, &func);
    out += recordClosureFunc;
    putI32(closure);
    putI32(pop());
    for (int i = 0; i < cells; ++i) {
        sgs_ClosurePushCell(C, value, i);
        sgs_Variable cellValue;
        sgs_StoreVariable(C, &cellValue);
        const int32_t cell = writeCell(sgs_ClosureCellID(C, value, i), cellValue);
        sgs_Release(C, &cellValue);
        out += recordCellPut;
        putU32(uint32_t(i));
        putI32(closure);
        putI32(cell);
    }
    args.push_back(closure);
    --depth;
}

int32_t BinaryGraphWriter::writeCell(const void* id, sgs_Variable cellValue)
{
    // a cell shared by several closures (and a frame) is written once; writing its value may reach
    // another closure sharing it, so the table is checked again afterwards
    auto known = writtenCells.find(id);
    if (known != writtenCells.end())
        return known->second;
    writeValue(cellValue);
    const int32_t valueIndex = pop();
    known = writtenCells.find(id);
    if (known == writtenCells.end()) {
        out += recordCell;
        putI32(valueIndex);
        known = writtenCells.emplace(id, valueCount++).first;
    }
    return known->second;
}

int32_t BinaryGraphWriter::writeSlot(const sgs_Variable& value)
{
    if (value.type == VT_CELL)
        return writeCell(value.data.P, static_cast<Cell*>(value.data.P)->value);
    writeValue(value);
    return pop();
}

// A thread: its settings (`T`), globals (`g`), stack and frames (`s`), the thread that runs it
// (`p`) and the threads it runs. Every value the records name is written before them.
void BinaryGraphWriter::writeThread(sgs_Variable value)
{
    ThreadImage image;
    if (!captureThread(value.data.T, image)) {
        sgs_Msg(C, SGS_ERROR, "failed to serialize thread - C functions in stack");
        fail();
        args.push_back(-1);
        return;
    }
    if (!enter())
        return;
    // an owner that cannot be written (the context running this, as a rule) is left out: the
    // reader hands such a thread to the context that reads it
    const bool writeOwner = image.owner && isCapturable(image.owner);
    out += recordThread;
    putI32(image.minlev);
    putI32(image.apilev);
    putI32(image.errnoValue);
    putI32(image.flags);
    putF64(image.subTimeout);
    putF64(image.waitTimer);
    putF64(image.subAccum);
    putI32(image.numRetVals);
    const int32_t thread = add(value);
    if (image.globals.type != SGS_VT_NULL) {
        writeValue(image.globals);
        out += recordThreadGlobals;
        putI32(thread);
        putI32(pop());
    }
    std::vector<int32_t> stack, extra, events;
    for (const sgs_Variable& v : image.stack)
        stack.push_back(writeSlot(v));
    const int32_t coFunc = writeSlot(image.coFunc);
    for (const FrameImage& f : image.frames) {
        for (const sgs_Variable& v : f.extraArgs)
            extra.push_back(writeSlot(v));
    }
    for (const sgs_Variable& e : image.endEvents)
        events.push_back(writeSlot(e));
    if (failed) {
        args.push_back(thread);
        --depth;
        return;
    }
    out += recordThreadStack;
    putI32(int32_t(stack.size()));
    putI32(image.stackOff);
    putI32(int32_t(image.frames.size()));
    putI32(thread);
    for (const int32_t i : stack)
        putI32(i);
    putI32(coFunc);
    size_t nextExtra = 0;
    for (const FrameImage& f : image.frames) {
        putI32(f.pc);
        putI32(f.codeSize);
        putI32(f.constCount);
        putI32(f.retTarget);
        putI32(f.expect);
        putI32(f.argc);
        putI32(f.errsup);
        putI32(f.resultReg);
        putI32(f.resultCount);
        out += char(f.flags);
        putI32(int32_t(f.extraArgs.size()));
        for (size_t i = 0; i < f.extraArgs.size(); ++i)
            putI32(extra[nextExtra++]);
        putU32(uint32_t(f.code.size()));
        out += f.code;
    }
    putI32(int32_t(events.size()));
    for (const int32_t i : events)
        putI32(i);
    if (writeOwner) {
        const int32_t owner = writeSlot(makeThread(image.owner));
        out += recordThreadOwner;
        putI32(thread);
        putI32(owner);
    }
    for (sgs_Context* sub : image.subthreads)
        writeSlot(makeThread(sub));
    args.push_back(thread);
    --depth;
}

bool BinaryGraphWriter::lookup(sgs_Variable value, int32_t& index) const
{
    if (value.type == SGS_VT_REAL && value.data.R != value.data.R)
        return false; // every NaN is written anew
    ValueKey key {value.type, 0, {}};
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

int32_t BinaryGraphWriter::add(sgs_Variable value)
{
    const int32_t index = valueCount++;
    if (value.type == SGS_VT_REAL && value.data.R != value.data.R)
        return index;
    ValueKey key {value.type, 0, {}};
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

// An array is made at its size, dicts and maps empty; every entry is then an index write, written
// once the container is open (writeEntries).
void BinaryGraphWriter::writeContainer(sgs_Variable value, bool isArray, const char* name)
{
    if (isArray) {
        write(sgs_MakeInt(sgs_ArraySize(value)));
        serializeObject(1, "array_sized");
    } else {
        serializeObject(0, name);
    }
    sgs_Variable iterator;
    if (!sgs_CreateIterator(C, &iterator, value)) {
        fail();
        args.push_back(-1);
        return;
    }
    open.push_back({iterator, false});
}

void BinaryGraphWriter::serializeObject(int argc, const char* name)
{
    size_t first = 0;
    if (!objectCall(argc, name, first))
        return;
    const size_t length = std::strlen(name);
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

void BinaryGraphWriter::serializeObjIndex(sgs_Variable key, sgs_Variable value, bool isProperty)
{
    if (args.empty()) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeObjIndex: less than 3 serialized items found");
        fail();
        return;
    }
    write(key);
    write(value);
    putIndex(isProperty);
}

void BinaryGraphWriter::putIndex(bool isProperty)
{
    out += isProperty ? recordProperty : recordIndex;
    const size_t n = args.size();
    putI32(args[n - 3]);
    putI32(args[n - 2]);
    putI32(args[n - 1]);
    args.resize(n - 2);
}

} // namespace Brivell::sgs
