#include "check/report.h"

#include <cstdio>
#include <iterator>

#include "check/hresult_text.h"
#include "check/identifiers.h"

namespace corvane::check {

namespace {

std::wstring FileSummary(const FileFacts& file) {
    if (file.path.empty()) return {};
    std::wstring text = L": " + file.path;
    if (!IsFullPath(file.path)) return text + L" (a path without a folder)";
    if (!file.present) return text + L" (missing)";
    if (file.machine == Machine::X86) text += L", x86";
    if (file.machine == Machine::X64) text += L", x64";
    if (file.machine == Machine::Arm64) text += L", arm64";
    if (!file.version.empty()) text += L", version " + file.version;
    if (!file.product.empty() && !SameText(file.product, kProduct)) text += L", " + file.product;
    return text;
}

std::wstring HostLine(const Host& host) {
    std::wstring line = std::to_wstring(host.bitness) + L"-bit hosts: ";
    if (!host.canRun) return line + L"none on 32-bit Windows";
    line += host.works ? L"working" : L"NOT WORKING";
    line += host.tried ? L" (tried here)" : L" (from the registry)";
    return line + FileSummary(host.dll);
}

}  // namespace

std::wstring TextReport(const Facts& facts, const Diagnosis& diagnosis) {
    std::wstring text = L"corvane-check " + facts.checkVersion + L", " + std::to_wstring(facts.ownBitness) +
                        L"-bit, on " + (facts.windows64 ? L"64" : L"32") + L"-bit Windows" +
                        (facts.wineVersion.empty() ? L"" : L" (Wine " + facts.wineVersion + L")") + L"\n";
    for (const Host& host : diagnosis.hosts) {
        text += HostLine(host) + L"\n";
        if (host.bitness == 64 && !diagnosis.armChoice.empty()) {
            text += L"   Windows on Arm: " + diagnosis.armChoice + L"\n";
        }
    }
    if (diagnosis.problems.empty()) {
        return text + L"No problem found: hosts of every bitness create " + kProgId + L" and call it by name.\n";
    }
    text += L"Problems (exit code " + std::to_wstring(diagnosis.exitCode) + L"):\n";
    int n = 0;
    for (const Problem& p : diagnosis.problems) {
        // One command follows on the same line; several follow one a line, indented.
        const bool several = p.fix.find(L'\n') != std::wstring::npos;
        text += std::to_wstring(++n) + L". " + p.text +
                (p.asUser ? L", as the current user, without administrator rights:" : L", as administrator:") +
                (several ? L"\n   " : L" ");
        for (wchar_t c : p.fix) text += c == L'\n' ? std::wstring(L"\n   ") : std::wstring(1, c);
        text += L"\n";
    }
    return text;
}

// --- JSON ---------------------------------------------------------------------------------

namespace {

std::wstring Str(const std::wstring& s) {
    std::wstring out = L"\"";
    for (wchar_t c : s) {
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20) {
                wchar_t escaped[8];
                std::swprintf(escaped, std::size(escaped), L"\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + L"\"";
}
std::wstring Bool(bool b) { return b ? L"true" : L"false"; }
std::wstring Num(int n) { return std::to_wstring(n); }
// An object from its "name": value members, already rendered.
std::wstring Obj(std::initializer_list<std::pair<const wchar_t*, std::wstring>> members) {
    std::wstring out = L"{";
    for (const auto& [name, value] : members) {
        if (out.size() > 1) out += L", ";
        out += Str(name) + L": " + value;
    }
    return out + L"}";
}
template <typename T, typename F>
std::wstring Arr(const T& items, F render) {
    std::wstring out = L"[";
    for (const auto& item : items) {
        if (out.size() > 1) out += L", ";
        out += render(item);
    }
    return out + L"]";
}

std::wstring MachineJson(Machine m) {
    switch (m) {
    case Machine::X86: return Str(L"x86");
    case Machine::X64: return Str(L"x64");
    case Machine::Arm64: return Str(L"arm64");
    case Machine::Other: return Str(L"other");
    case Machine::Unknown: break;
    }
    return L"null";
}

std::wstring FileJson(const FileFacts& f) {
    return Obj({{L"path", Str(f.path)},
                {L"present", Bool(f.present)},
                {L"readable", Bool(f.readable)},
                {L"dll", Bool(f.isDll)},
                {L"machine", MachineJson(f.machine)},
                {L"version", Str(f.version)},
                {L"company", Str(f.company)},
                {L"product", Str(f.product)},
                {L"description", Str(f.description)}});
}

std::wstring ProgIdJson(const ProgIdEntry& p) {
    return Obj({{L"present", Bool(p.present)}, {L"clsid", Str(p.clsid)}, {L"curVer", Str(p.curVer)}});
}

std::wstring HiveJson(const HiveFacts& h) {
    return Obj({{L"class", Obj({{L"present", Bool(h.cls.present)},
                                {L"inprocServer32", Str(h.cls.server)},
                                {L"threadingModel", Str(h.cls.threadingModel)},
                                {L"typeLib", Str(h.cls.typeLib)},
                                {L"file", FileJson(h.cls.file)}})},
                {L"progId", ProgIdJson(h.progId)},
                {L"progId1", ProgIdJson(h.progId1)},
                {L"curVerProgId", ProgIdJson(h.curVerTarget)},
                {L"typeLib", Obj({{L"present", Bool(h.typeLib.present)},
                                  {L"path", Str(h.typeLib.path)},
                                  {L"file", FileJson(h.typeLib.file)}})},
                {L"interface", Obj({{L"present", Bool(h.iface.present)},
                                    {L"proxyStubClsid32", Str(h.iface.proxyStub)},
                                    {L"typeLib", Str(h.iface.typeLib)}})}});
}

std::wstring TryJson(const Try& t) { return t.ran ? Str(HresultText(t.hr)) : L"null"; }

std::wstring LiveJson(const LiveTries& l) {
    return Obj(
        {{L"ran", Bool(l.ran)},
         {L"clsidFromProgId", Obj({{kProgId, Obj({{L"hr", TryJson(l.progId)}, {L"clsid", Str(l.progIdClsid)}})},
                                   {kProgId1, Obj({{L"hr", TryJson(l.progId1)}, {L"clsid", Str(l.progId1Clsid)}})}})},
         {L"coCreateInstance", TryJson(l.create)},
         {L"loadedDll", Str(l.loadedDll)},
         {L"getIDsOfNames", TryJson(l.names)},
         {L"putGet", TryJson(l.putGet)},
         {L"valueMatched", Bool(l.valueMatched)}});
}

}  // namespace

std::wstring JsonReport(const Facts& facts, const Diagnosis& d) {
    return Obj({{L"version", Str(facts.checkVersion)},
                {L"bitness", Num(facts.ownBitness)},
                {L"windows64", Bool(facts.windows64)},
                {L"windowsOnArm", Bool(facts.windowsOnArm)},
                {L"wine", facts.wineVersion.empty() ? L"null" : Str(facts.wineVersion)},
                {L"elevated", Bool(facts.elevated)},
                {L"exitCode", Num(d.exitCode)},
                {L"windowsOnArmChoice", d.armChoice.empty() ? L"null" : Str(d.armChoice)},
                {L"hosts", Arr(d.hosts,
                               [](const Host& h) {
                                   return Obj({{L"bitness", Num(h.bitness)},
                                               {L"canRun", Bool(h.canRun)},
                                               {L"tried", Bool(h.tried)},
                                               {L"works", Bool(h.works)},
                                               {L"dll", FileJson(h.dll)}});
                               })},
                {L"problems", Arr(d.problems,
                                  [](const Problem& p) {
                                      return Obj({{L"kind", Str(KindName(p.kind))},
                                                  {L"exitCode", Num(static_cast<int>(p.kind))},
                                                  {L"bitness", Num(p.bitness)},
                                                  {L"text", Str(p.text)},
                                                  {L"fix", Str(p.fix)},
                                                  {L"asAdministrator", Bool(!p.asUser)}});
                                  })},
                {L"live", LiveJson(facts.live)},
                {L"registry", Arr(facts.views,
                                  [](const ViewFacts& v) {
                                      return Obj({{L"bitness", Num(v.bitness)},
                                                  {L"machine", HiveJson(v.machine)},
                                                  {L"user", HiveJson(v.user)}});
                                  })},
                {L"candidates", Arr(facts.candidates, FileJson)}}) +
           L"\n";
}

}  // namespace corvane::check
