#include "script/JsonScriptValue.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Brivell {

namespace {

// Pushes the converted node; containers own their converted children.
void pushJsonValue(sgs_Context* C, const JsonDocument& document, const cJSON* node)
{
    if (cJSON_IsFalse(node) || cJSON_IsTrue(node)) {
        sgs_PushBool(C, cJSON_IsTrue(node));
    } else if (cJSON_IsNumber(node)) {
        const JsonNumber number = document.number(node);
        if (!number.isInteger)
            sgs_PushReal(C, number.real);
        else
            sgs_PushInt(C, number.exactInteger ? *number.exactInteger : number.integer);
    } else if (cJSON_IsString(node)) {
        sgs_PushString(C, node->valuestring);
    } else if (cJSON_IsArray(node)) {
        sgs_SizeVal count = 0;
        for (const cJSON* child = node->child; child; child = child->next, ++count)
            pushJsonValue(C, document, child);
        sgs_CreateArray(C, nullptr, count);
    } else if (cJSON_IsObject(node)) {
        sgs_CreateDict(C, nullptr, 0);
        const sgs_Variable dict = sgs_StackItem(C, -1);
        for (const cJSON* member = node->child; member; member = member->next) {
            pushJsonValue(C, document, member);
            sgs_Variable key;
            sgs_InitString(C, &key, member->string ? member->string : "");
            sgs_SetIndex(C, dict, key, sgs_StackItem(C, -1), 1); // a repeated name overwrites
            sgs_Release(C, &key);
            sgs_Pop(C, 1);
        }
    } else {
        sgs_PushNull(C);
    }
}

// Integers at or beyond this magnitude are printed by cJSON with an exponent (and above 2^53 not
// exactly), so they would come back as reals or other values; they are written as digits instead.
constexpr sgs_Int LargestPlainJsonInteger = 999999999999999;

cJSON* integerNode(sgs_Int value)
{
    if (value >= -LargestPlainJsonInteger && value <= LargestPlainJsonInteger)
        return cJSON_CreateNumber(double(value));
    return cJSON_CreateRaw(std::to_string(value).c_str());
}

class JsonWriter {
public:
    explicit JsonWriter(sgs_Context* C)
        : C(C)
    {
    }

    cJSON* write(sgs_Variable value)
    {
        switch (value.type) {
        case SGS_VT_BOOL: return cJSON_CreateBool(value.data.B != 0);
        case SGS_VT_INT: return integerNode(value.data.I);
        case SGS_VT_REAL: return cJSON_CreateNumber(value.data.R);
        case SGS_VT_STRING: return cJSON_CreateString(sgs_GetStringPtrP(&value));
        case SGS_VT_OBJECT: return writeObject(value);
        default: return cJSON_CreateNull();
        }
    }

private:
    cJSON* writeObject(sgs_Variable value)
    {
        const bool isArray = sgs_IsArray(value);
        if (!isArray && !sgs_IsDict(value) && !sgs_IsMap(value))
            return cJSON_CreateNull();
        // A container inside itself closes a cycle: null there instead of endless output. Deeper
        // nesting than the JSON reader accepts would make the whole file unreadable: null there too.
        if (open.size() >= CJSON_NESTING_LIMIT
            || std::find(open.begin(), open.end(), value.data.O) != open.end())
            return cJSON_CreateNull();
        open.push_back(value.data.O);
        cJSON* node = isArray ? writeArray(value) : writeMembers(value);
        open.pop_back();
        return node;
    }

    cJSON* writeArray(sgs_Variable array)
    {
        cJSON* node = cJSON_CreateArray();
        if (!node)
            return nullptr;
        const sgs_SizeVal size = sgs_ArraySize(array);
        for (sgs_SizeVal i = 0; i < size; ++i) {
            sgs_Variable element;
            if (!sgs_GetIndex(C, array, sgs_MakeInt(i), &element, 0))
                continue;
            if (cJSON* child = write(element))
                cJSON_AddItemToArray(node, child);
            sgs_Release(C, &element);
        }
        return node;
    }

    // Entries with keys other than strings have no place in a JSON object and are left out.
    cJSON* writeMembers(sgs_Variable container)
    {
        cJSON* node = cJSON_CreateObject();
        if (!node)
            return nullptr;
        if (!sgs_PushIterator(C, container)) {
            sgs_Pop(C, 1);
            return node;
        }
        const sgs_Variable iterator = sgs_StackItem(C, -1);
        while (sgs_IterAdvance(C, iterator) > 0) {
            sgs_Variable key;
            sgs_Variable entry;
            sgs_IterGetData(C, iterator, &key, &entry);
            if (key.type == SGS_VT_STRING) {
                const std::string name(sgs_GetStringPtrP(&key), size_t(sgs_GetStringSizeP(&key)));
                if (cJSON* child = write(entry))
                    cJSON_AddItemToObject(node, name.c_str(), child);
            }
            sgs_Release(C, &key);
            sgs_Release(C, &entry);
        }
        sgs_Pop(C, 1);
        return node;
    }

    sgs_Context* C;
    std::vector<sgs_VarObj*> open; // the containers being written, outermost first
};

} // namespace

void jsonToScriptValue(
    sgs_Variable* destination, sgs_Context* context, const JsonDocument& document, const cJSON* node)
{
    pushJsonValue(context, document, node);
    if (destination)
        sgs_StoreVariable(context, destination);
}

cJSON* scriptValueToJson(sgs_Context* context, sgs_Variable value)
{
    return JsonWriter(context).write(value);
}

} // namespace Brivell
