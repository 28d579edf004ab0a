// Readable listing of compiled functions (sgs_DumpCompiled): one line per instruction with its
// source line, operands by kind and the constants they name; nested functions follow their parent.
#include "sgs/Disassembler.h"

#include "sgs/Convert.h"
#include "sgs/Opcodes.h"

#include <cstdio>

namespace Brivell::sgs {

namespace {

// Renders a constant for the listing: functions by name, strings quoted with '"' and '\' escaped
// by a backslash, and every other value through toStdString.
std::string constantText(sgs_Context* C, const Value& k)
{
    std::string out;
    if (k.type == SGS_VT_FUNC) {
        out = "function ";
        out += k.data.F->name;
        return out;
    }
    if (k.type == SGS_VT_STRING) {
        out = "\"";
        for (char ch : strView(k)) {
            if (ch == '"' || ch == '\\')
                out += '\\';
            // Control bytes and every byte from 0x7f up print as \xNN, so a newline shows as \x0a
            // and a two-byte UTF-8 character as two escapes.
            if (uint8_t(ch) < 0x20 || uint8_t(ch) >= 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(uint8_t(ch)));
                out += hex;
            } else {
                out += ch;
            }
        }
        out += '"';
        return out;
    }
    return toStdString(C, k);
}

// Appends " <operand>" for one operand by its kind (nothing for unused operands).
void appendOperand(
    sgs_Context* C, const sgs_iFunc* f, char kind, uint16_t v, bool constant, std::string& line)
{
    // A 'c' operand is a constant when its flag bit (FLAG_BK for b, FLAG_CK for c) is set and a
    // register otherwise; registers print as rN, constants as kN, and 'n' operands as the bare
    // number.
    if (kind == 'c')
        kind = constant ? 'k' : 'r';
    if (kind != 'r' && kind != 'n' && kind != 'k')
        return;
    line += ' ';
    if (kind != 'n')
        line += kind;
    line += std::to_string(v);
    // An index past the constant table still prints kN, just without the text in parentheses.
    if (kind == 'k' && v < f->consts.size()) {
        line += '(';
        line += constantText(C, f->consts[v]);
        line += ')';
    }
}

void listFunction(sgs_Context* C, const sgs_iFunc* f, std::string& out)
{
    char head[160];
    std::snprintf(head, sizeof head, " (%s:%d): %d args, %d registers, %d captured\n",
        f->file.empty() ? "<buffer>" : f->file.c_str(), f->line, int(f->numArgs), int(f->numRegs),
        int(f->numCaptured));
    out += "function ";
    out += f->name;
    out += head;
    for (size_t i = 0; i < f->code.size(); ++i) {
        const Instr& ins = f->code[i];
        const char* kinds = opOperandKinds(ins.op);
        char pos[48];
        // The line falls back to 0 when the line table is shorter than the code.
        std::snprintf(pos, sizeof pos, "  %04zu [line %d] ", i, i < f->lines.size() ? f->lines[i] : 0);
        std::string line = pos;
        line += opName(ins.op);
        appendOperand(C, f, kinds[0], ins.a, false, line);
        if (kinds[1] == 'j') {
            line += " -> ";
            // Jumps count from the next instruction: at i = 5 with offset -3 the target is 5 + 1 -
            // 3 = 3.
            line += std::to_string(int64_t(i) + 1 + ins.jump());
        } else {
            appendOperand(C, f, kinds[1], ins.b, ins.flags & FLAG_BK, line);
            const bool call = ins.op == Op::Call || ins.op == Op::CallPlain;
            // For calls only the low 8 bits of c are the operand; the bits from CALL_SCAN_SHIFT up
            // are printed apart as the check count.
            appendOperand(C, f, kinds[2], call ? uint16_t(ins.c & 0xffu) : ins.c, ins.flags & FLAG_CK, line);
            if (call && ins.c >> CALL_SCAN_SHIFT)
                line += " (check " + std::to_string(ins.c >> CALL_SCAN_SHIFT) + " above)";
        }
        if (ins.flags & FLAG_THIS)
            line += " (this)";
        line += '\n';
        out += line;
    }
    // Function constants are listed after their parent's code, depth first, one recursion per
    // nesting level.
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
