// Engine messages: level filtering, the function-name prefix, the default message function with its
// frame list, and the output functions.
#include "sgs/Messages.h"

#include "sgs/Context.h"

#include <cstdarg>
#include <cstdio>

namespace Brivell::sgs {

namespace {

// Levels below 200, negatives included, give Info, 200–299 give Warning, and 300 and above give
// Error: 250 gives k 1, while 900 gives k 8, which is clamped to 2.
const char* levelLabel(int level)
{
    int k = level / 100 - 1;
    if (level < 0)
        k = 0;
    k = k < 0 ? 0 : k > 2 ? 2 : k;
    static const char* const labels[] = {"Info", "Warning", "Error"};
    return labels[k];
}

std::string formatV(const char* fmt, va_list args)
{
    // vsnprintf consumes a va_list, so the first attempt uses a copy and args stays usable for the
    // second.
    va_list copy;
    va_copy(copy, args);
    char buf[512];
    int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // Output of up to 511 bytes fits with its terminator; longer output is formatted again into a
    // string of exact size.
    if (size_t(n) < sizeof buf)
        return std::string(buf, size_t(n));
    // The extra byte is for the terminator vsnprintf writes; resize drops it afterwards.
    std::string s(size_t(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, args);
    s.resize(size_t(n));
    return s;
}

void writeTo(sgs_OutputFunc fn, void* ud, sgs_Context* C, const std::string& s, FILE* fallback)
{
    // The default marker writes to the given stream; a null function discards the text.
    if (fn == SGSOUTPUTFN_DEFAULT) {
        std::fwrite(s.data(), 1, s.size(), fallback);
        return;
    }
    if (fn)
        fn(ud, C, s.data(), s.size());
}

} // namespace

std::string frameName(sgs_Context* C, const Frame& f)
{
    (void)C;
    // Script frames use their function's name; native frames prefer the frame's own name, then the
    // called object's interface name.
    if (!f.native)
        return f.func->name;
    if (f.name)
        return f.name;
    if (f.callObj && f.callObj->iface && f.callObj->iface->name)
        return f.callObj->iface->name;
    return "[C function]";
}

std::string frameLines(sgs_Context* C)
{
    std::string out;
    size_t n = C->frames.size();
    if (n && C->frames.back().native)
        --n; // the reporting native function itself is not listed
    for (size_t i = 0; i < n; ++i) {
        const Frame& f = C->frames[i];
        if (f.native) {
            out += "- \"" + frameName(C, f) + "\" in [C code]\n";
            continue;
        }
        // The instruction just before pc is reported, and a pc at the code start maps to
        // instruction 0; without a line entry for it, the function's own line is used.
        size_t at = f.pc > f.func->code.data() ? size_t(f.pc - f.func->code.data()) - 1 : 0;
        int line = at < f.func->lines.size() ? f.func->lines[at] : f.func->line;
        out += "- \"" + f.func->name + "\" in " + (f.func->file.empty() ? "<buffer>" : f.func->file)
            + ", line " + std::to_string(line) + "\n";
    }
    return out;
}

// Returns whether an abort was requested; it only sets flags and unwinds nothing itself.
bool abortContext(sgs_Context* C)
{
    if (!C->frames.empty() && C->frames.back().paused) {
        C->abortSuspended = true;
        return true;
    }
    size_t n = C->frames.size();
    if (n && C->frames.back().native)
        --n;
    // An abort needs a script frame directly below the reporting native frame, or a script frame
    // on top.
    if (n == 0 || C->frames[n - 1].native)
        return false;
    // script frames reached without a native frame in between (a pcall handler, a metamethod)
    // are aborted too, even when they run in an outer VM loop
    while (n > 0 && !C->frames[n - 1].native)
        --n;
    // For frames [script, native, script, script, native], n goes from 5 to 4 and then stops at 2,
    // so the two script frames above the inner native are aborted.
    C->abortDepth = n;
    C->aborting = true;
    return true;
}

int msgText(sgs_Context* C, int level, const std::string& textIn)
{
    // While inApi the API threshold applies, otherwise the script one; a level equal to the
    // threshold passes.
    int threshold = C->inApi ? C->apilev : C->minlev;
    if (level < threshold)
        return 0;
    // An errsup above zero on the top frame silences every message raised there.
    if (!C->frames.empty() && C->frames.back().errsup > 0)
        return 0;
    std::string text = textIn;
    // Only a named native top frame adds the prefix: the name foo turns bad arg into foo(): bad
    // arg.
    if (!C->frames.empty() && C->frames.back().native && C->frames.back().name)
        text = std::string(C->frames.back().name) + "(): " + text;
    deliverMessage(C, level, text);
    return 0;
}

void deliverMessage(sgs_Context* C, int level, const std::string& text)
{
    sgs_MsgFunc fn = C->msgFunc;
    // Both default markers print the frame list and the labelled text to the engine's error
    // output; only SGSMSGFN_DEFAULT also aborts, and only at SGS_ERROR or above.
    if (fn == SGSMSGFN_DEFAULT || fn == SGSMSGFN_DEFAULT_NOABORT) {
        Engine& E = engineOf(C);
        writeTo(E.errFunc, E.errUd, C, frameLines(C) + levelLabel(level) + ": " + text + "\n", stderr);
        if (fn == SGSMSGFN_DEFAULT && level >= SGS_ERROR)
            abortContext(C);
        return;
    }
    // A null message function drops the message.
    if (fn)
        fn(C->msgUd, C, level, text.c_str());
}

int msg(sgs_Context* C, int level, const char* fmt, ...)
{
    // A hidden message is not worth its formatting: lookups that miss warn on every try.
    if (!sgs_IsMsgVisible(C, level))
        return 0;
    va_list args;
    va_start(args, fmt);
    std::string text = formatV(fmt, args);
    va_end(args);
    return msgText(C, level, text);
}

// err selects the error output, with stderr as the default stream; otherwise the normal output
// with stdout.
void writeOutput(sgs_Context* C, const std::string& s, bool err)
{
    Engine& E = engineOf(C);
    if (err)
        writeTo(E.errFunc, E.errUd, C, s, stderr);
    else
        writeTo(E.outFunc, E.outUd, C, s, stdout);
}

} // namespace Brivell::sgs

using namespace Brivell::sgs;

extern "C" {

// Unlike msg, this formats before filtering; msgText then applies the same threshold and
// suppression checks.
int sgs_Msg(sgs_Context* C, int level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = formatV(fmt, args);
    va_end(args);
    return msgText(C, level, text);
}

int sgs_MsgV(sgs_Context* C, int level, const char* fmt, va_list args)
{
    return msgText(C, level, formatV(fmt, args));
}

void sgs_SetMsgFunc(sgs_Context* C, sgs_MsgFunc func, void* ud)
{
    C->msgFunc = func;
    C->msgUd = ud;
}

void sgs_SetHookFunc(sgs_Context* C, sgs_HookFunc func, void* ud)
{
    C->hookFunc = func;
    C->hookUd = ud;
}

void sgs_GetMsgFunc(sgs_Context* C, sgs_MsgFunc* outf, void** outud)
{
    if (outf)
        *outf = C->msgFunc;
    if (outud)
        *outud = C->msgUd;
}

SGSBOOL sgs_IsMsgVisible(sgs_Context* C, int level)
{
    int threshold = C->inApi ? C->apilev : C->minlev;
    // Matches msgText's filter, so msg can skip formatting without changing which messages appear.
    return level >= threshold && (C->frames.empty() || C->frames.back().errsup <= 0);
}

void sgs_WriteErrorInfo(
    sgs_Context* C, int flags, sgs_ErrorOutputFunc func, void* ud, int level, const char* text)
{
    std::string s;
    if (flags & SGS_ERRORINFO_STACK)
        s += frameLines(C);
    if (flags & SGS_ERRORINFO_ERROR)
        s += std::string(levelLabel(level)) + ": " + text + "\n";
    // The assembled text goes in as a %s argument, so a % inside it is not read as a format.
    func(ud, "%s", s.c_str());
}

void sgs_PushErrorInfo(sgs_Context* C, int flags, int level, const char* text)
{
    std::string s;
    if (flags & SGS_ERRORINFO_STACK)
        s += frameLines(C);
    if (flags & SGS_ERRORINFO_ERROR)
        s += std::string(levelLabel(level)) + ": " + text + "\n";
    // Pushes a string even when no flag is set, an empty one in that case.
    sgs_PushStringBuf(C, s.data(), sgs_SizeVal(s.size()));
}

void sgs_SetOutputFunc(sgs_Context* C, sgs_OutputFunc func, void* ud)
{
    // Output functions are stored on the engine reached through engineOf, not on the context as
    // the message function is.
    engineOf(C).outFunc = func;
    engineOf(C).outUd = ud;
}

void sgs_GetOutputFunc(sgs_Context* C, sgs_OutputFunc* outf, void** outud)
{
    if (outf)
        *outf = engineOf(C).outFunc;
    if (outud)
        *outud = engineOf(C).outUd;
}

void sgs_SetErrOutputFunc(sgs_Context* C, sgs_OutputFunc func, void* ud)
{
    engineOf(C).errFunc = func;
    engineOf(C).errUd = ud;
}

void sgs_GetErrOutputFunc(sgs_Context* C, sgs_OutputFunc* outf, void** outud)
{
    if (outf)
        *outf = engineOf(C).errFunc;
    if (outud)
        *outud = engineOf(C).errUd;
}

void sgs_Write(sgs_Context* C, const void* ptr, size_t size)
{
    // The bytes are copied with their length, so NUL bytes inside them reach the output function.
    writeOutput(C, std::string(static_cast<const char*>(ptr), size), false);
}

void sgs_ErrWrite(sgs_Context* C, const void* ptr, size_t size)
{
    writeOutput(C, std::string(static_cast<const char*>(ptr), size), true);
}

void sgs_Writef(sgs_Context* C, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = formatV(fmt, args);
    va_end(args);
    writeOutput(C, s, false);
}

void sgs_ErrWritef(sgs_Context* C, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = formatV(fmt, args);
    va_end(args);
    writeOutput(C, s, true);
}

} // extern "C"

extern "C" {

void* sgs_GetFramePtr(sgs_Context* C, void* from, int backwards)
{
    if (C->frames.empty())
        return nullptr;
    Frame* first = C->frames.data();
    Frame* last = first + C->frames.size() - 1;
    // A null from starts the walk at the last frame when backwards, at the first otherwise;
    // stepping past either end returns null.
    if (!from)
        return backwards ? last : first;
    Frame* f = static_cast<Frame*>(from);
    // A pointer outside the frame array yields null rather than a neighbouring frame.
    if (f < first || f > last)
        return nullptr;
    if (backwards)
        return f == first ? nullptr : f - 1;
    return f == last ? nullptr : f + 1;
}

SGSBOOL sgs_StackFrameInfo(sgs_Context* C, void* frame, const char** name, const char** file, int* line)
{
    Frame* f = static_cast<Frame*>(frame);
    // Only pointers inside the current frame array are accepted; anything else returns 0 and
    // leaves the outputs unset.
    if (!f || C->frames.empty() || f < C->frames.data() || f >= C->frames.data() + C->frames.size())
        return 0;
    if (name)
        *name = f->native ? (f->name                      ? f->name
                        : f->callObj && f->callObj->iface ? f->callObj->iface->name
                                                          : "[C function]")
                          : f->func->name.c_str();
    if (file)
        *file = f->native ? "[C code]" : f->func->file.empty() ? "<buffer>" : f->func->file.c_str();
    if (line) {
        *line = 0;
        if (!f->native) {
            size_t at = f->pc > f->func->code.data() ? size_t(f->pc - f->func->code.data()) - 1 : 0;
            *line = at < f->func->lines.size() ? f->func->lines[at] : f->func->line;
        }
    }
    return 1;
}

} // extern "C"
