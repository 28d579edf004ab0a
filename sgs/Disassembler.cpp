// Readable listing of compiled functions (sgs_DumpCompiled): one line per instruction with its
// source line, operands by kind and the constants they name; nested functions follow their parent.
#include "sgs/Internal.h"
#include "sgs/Opcodes.h"

#include <cstdio>

namespace Brivell::sgs {

namespace {

std::string constantText(sgs_Context* C, const Value& k)
{
    if (k.type == SGS_VT_FUNC)
        return "function " + k.data.F->name;
    if (k.type == SGS_VT_STRING) {
        std::string out = "\"";
        for (char ch : strView(k)) {
            if (ch == '"' || ch == '\\')
                out += '\\';
            if (uint8_t(ch) < 0x20 || uint8_t(ch) >= 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(uint8_t(ch)));
                out += hex;
            } else {
                out += ch;
            }
        }
        return out + "\"";
    }
    return toStdString(C, k);
}

std::string operandText(sgs_Context* C, const sgs_iFunc* f, char kind, uint16_t v, bool constant)
{
    switch (kind) {
    case 'r': return "r" + std::to_string(v);
    case 'n': return std::to_string(v);
    case 'c':
        if (!constant)
            return "r" + std::to_string(v);
        [[fallthrough]];
    case 'k': return "k" + std::to_string(v) + (v < f->consts.size() ? "(" + constantText(C, f->consts[v]) + ")" : "");
    default: return "";
    }
}

void listFunction(sgs_Context* C, const sgs_iFunc* f, std::string& out)
{
    out += "function " + f->name + " (" + (f->file.empty() ? "<buffer>" : f->file) + ":" + std::to_string(f->line) +
           "): " + std::to_string(f->numArgs) + " args, " + std::to_string(f->numRegs) + " registers, " +
           std::to_string(f->numCaptured) + " captured\n";
    for (size_t i = 0; i < f->code.size(); ++i) {
        const Instr& ins = f->code[i];
        const char* kinds = opOperandKinds(ins.op);
        char head[48];
        std::snprintf(head, sizeof head, "  %04zu [line %d] ", i, i < f->lines.size() ? f->lines[i] : 0);
        std::string line = head;
        line += opName(ins.op);
        auto add = [&](const std::string& s) {
            if (!s.empty())
                line += " " + s;
        };
        add(operandText(C, f, kinds[0], ins.a, false));
        if (kinds[1] == 'j') {
            add("-> " + std::to_string(int64_t(i) + 1 + ins.jump()));
        } else {
            add(operandText(C, f, kinds[1], ins.b, ins.flags & FLAG_BK));
            add(operandText(C, f, kinds[2], ins.c, ins.flags & FLAG_CK));
        }
        if (ins.flags & FLAG_THIS)
            line += " (this)";
        out += line + "\n";
    }
    for (const Value& k : f->consts)
        if (k.type == SGS_VT_FUNC)
            listFunction(C, k.data.F, out);
}

} // namespace

std::string disassemble(sgs_Context* C, const sgs_iFunc* f)
{
    std::string out;
    listFunction(C, f, out);
    return out;
}

} // namespace Brivell::sgs
