// A key/value table that scripts use like a dict and that reports every write to its owner, who
// passes the change on to the clients concerned. Scripts only ever see its script object; when the
// table is deleted that object stays behind with no table: reads give null, writes are ignored.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sgs/sgscript.h"

namespace Brivell {

class UserTable {
public:
    class IUserTableCallBack {
    public:
        virtual ~IUserTableCallBack() = default;
        // After every write that is not silent.
        virtual void onChanged(sgs_Context* context, sgs_Variable key, sgs_Variable value) = 0;
    };

    // The table's dict and script object are made in the given context's engine.
    UserTable(sgs_Context* context, std::unique_ptr<IUserTableCallBack> callback);
    UserTable(const UserTable&) = delete;
    UserTable& operator=(const UserTable&) = delete;
    virtual ~UserTable();

    // A stored write is stamped and, unless silent, reported; a refused one does neither.
    virtual void set(sgs_Context* context, sgs_Variable key, sgs_Variable value, bool silent);
    virtual void set(sgs_Context* context, std::string_view key, sgs_Variable value, bool silent);
    // out receives an owned value, null for a missing key.
    virtual void get(sgs_Variable& out, sgs_Context* context, sgs_Variable key);

    // The dict as a serialised script value; empty when the serializer gives no string.
    void serialize(std::string& out, sgs_Context* context);

    // The table then holds newDict (one reference taken); nobody is told, nothing is stamped.
    void replaceDict(sgs_Variable newDict);

    sgs_Variable getScriptObject() const { return scriptObject; }
    sgs_Variable getDict() const { return dict; }
    // GAME_CYCLES at the last write; 0.0 before the first.
    double getLastChangeTime() const { return lastChangeTime; }

private:
    sgs_Context* mainContext;
    sgs_Variable dict;
    sgs_Variable scriptObject;
    double lastChangeTime = 0.0;
    std::unique_ptr<IUserTableCallBack> callback;
};

// The interface record of the script type "UserTable".
extern sgs_ObjInterface UserTableScriptInterface;

} // namespace Brivell
