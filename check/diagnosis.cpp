#include "check/diagnosis.h"

#include <algorithm>

#include "check/hresult_text.h"
#include "check/identifiers.h"

namespace corvane::check {

namespace {

// Which of the three things a host needs a finding is about. A live try of the same aspect,
// where one ran, overrules the registry's findings: the host's own answer is the truth.
enum class Aspect { ProgIds, Create, LateBinding };

struct Finding {
    Aspect aspect;
    Problem problem;
};

std::wstring Hosts(int bitness) { return std::to_wstring(bitness) + L"-bit hosts"; }

bool Usable(const FileFacts& file, int bitness) {
    return file.present && file.readable && file.isDll && file.machine == (bitness == 64 ? Machine::X64 : Machine::X86);
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// regsvr32 of the DLL's bitness: on 64-bit Windows the 32-bit one lives in SysWOW64.
std::wstring Regsvr32(const Facts& facts, int bitness) {
    const std::wstring program = facts.windowsDir + (facts.windows64 && bitness == 32 ? L"\\SysWOW64" : L"\\System32") +
                                 L"\\regsvr32.exe";
    return program.find(L' ') == std::wstring::npos ? program : Quoted(program);
}

std::wstring MsiName(const Facts& facts) {
    return L"Corvane-" + facts.checkVersion + (facts.windows64 ? L"-x64" : L"-x86") + L".msi";
}
std::wstring MsiCommand(const Facts& facts) { return L"msiexec /i " + MsiName(facts); }

// Every DLL the facts know of: the registered ones, then those found where they are put.
std::vector<const FileFacts*> KnownDlls(const Facts& facts) {
    std::vector<const FileFacts*> dlls;
    for (const ViewFacts& view : facts.views) {
        for (const HiveFacts* hive : {&view.machine, &view.user}) {
            if (hive->cls.present) dlls.push_back(&hive->cls.file);
        }
    }
    for (const FileFacts& file : facts.candidates) dlls.push_back(&file);
    return dlls;
}

// The command that registers a DLL of `bitness` for the machine: `preferred` when it is one,
// else any other known DLL of that bitness; the MSI when none is at hand.
std::wstring RegisterFix(const Facts& facts, int bitness, const FileFacts* preferred = nullptr) {
    if (preferred && Usable(*preferred, bitness)) return Regsvr32(facts, bitness) + L" " + Quoted(preferred->path);
    for (const FileFacts* dll : KnownDlls(facts)) {
        if (Usable(*dll, bitness)) return Regsvr32(facts, bitness) + L" " + Quoted(dll->path);
    }
    return MsiCommand(facts);
}

// Registering either DLL again writes the shared entries: one of `bitness` if at hand, else one
// of the other bitness.
std::wstring ReregisterFix(const Facts& facts, int bitness, const FileFacts* preferred) {
    const std::wstring fix = RegisterFix(facts, bitness, preferred);
    if (fix != MsiCommand(facts) || !facts.windows64) return fix;
    return RegisterFix(facts, bitness == 64 ? 32 : 64);
}

bool ReadsUserClasses(const Facts& facts) {
    // Windows merges the current user's classes into HKEY_CLASSES_ROOT, except for programs
    // run as administrator; Wine reads only the machine's classes.
    return facts.wineVersion.empty() && !facts.elevated;
}

const HiveFacts& ClassHive(const ViewFacts& view, bool readsUser) {
    return readsUser && view.user.cls.present ? view.user : view.machine;
}

bool NothingAnywhere(const Facts& facts) {
    for (const ViewFacts& view : facts.views) {
        for (const HiveFacts* hive : {&view.machine, &view.user}) {
            if (hive->cls.present || hive->progId.present || hive->progId1.present || hive->typeLib.present) {
                return false;
            }
        }
    }
    return true;
}

// Why the file a class names cannot be loaded by hosts of `bitness`; empty if it can.
std::wstring FileFault(const FileFacts& file, int bitness) {
    if (file.path.empty()) return L"names no DLL";
    if (!file.present) return L"does not exist (the DLL was moved or deleted after it was registered)";
    if (!file.readable) return L"cannot be read";
    if (!file.isDll || file.machine == Machine::Unknown) return L"is not a Windows DLL";
    if (!Usable(file, bitness)) return std::wstring(L"is not the ") + ArchitectureName(bitness) + L" build";
    return {};
}

void ClassFindings(const Facts& facts, const ViewFacts& view, std::vector<Finding>& out) {
    const bool readsUser = ReadsUserClasses(facts);
    const int b = view.bitness;
    const HiveFacts& hive = ClassHive(view, readsUser);
    const std::wstring hosts = Hosts(b);
    if (!hive.cls.present) {
        if (view.user.cls.present) {
            const std::wstring why = facts.wineVersion.empty()
                                         ? L"programs run as administrator read only the machine's classes"
                                         : L"Wine reads only the machine's classes";
            out.push_back({Aspect::Create,
                           {ProblemKind::UserOnly, b,
                            hosts +
                                L" find no class: Corvane is registered for the current user only "
                                L"(HKEY_CURRENT_USER\\Software\\Classes), and " +
                                why + L"; register it for the machine",
                            RegisterFix(facts, b, &view.user.cls.file)}});
            return;
        }
        out.push_back({Aspect::Create,
                       {ProblemKind::NotRegistered, b,
                        hosts + L" find no class: Corvane is not registered in the " + std::to_wstring(b) +
                            L"-bit registry view; register the " + ArchitectureName(b) + L" DLL",
                        RegisterFix(facts, b)}});
        return;
    }
    const FileFacts& file = hive.cls.file;
    const std::wstring fault = FileFault(file, b);
    if (!fault.empty()) {
        const bool wrongBuild = file.present && file.readable && file.isDll && file.machine != Machine::Unknown;
        const std::wstring name = file.path.empty() ? L"the class's InprocServer32 entry" : file.path;
        std::wstring text = hosts + L" cannot load Corvane: the DLL registered for them, " + name + L", " + fault;
        if (wrongBuild) text += std::wstring(L" (it is ") + MachineName(file.machine) + L")";
        out.push_back({Aspect::Create,
                       {wrongBuild ? ProblemKind::WrongArchitecture : ProblemKind::DllMissing, b,
                        text + L"; register the " + ArchitectureName(b) + L" DLL", RegisterFix(facts, b)}});
        return;
    }
    // The class loads: can hosts also call it by name?
    const HiveFacts& libHive = readsUser && !view.user.typeLib.path.empty() ? view.user : view.machine;
    const TypeLibEntry& lib = libHive.typeLib;
    std::wstring libFault;
    if (lib.path.empty()) {
        libFault = L"the type library " + LibraryIdText() + L" 1.0 is not registered for " + hosts;
    } else if (!lib.file.present) {
        libFault = L"the type library registered for them, " + lib.path + L", does not exist";
    }
    if (!libFault.empty()) {
        out.push_back({Aspect::LateBinding,
                       {ProblemKind::TypeLib, b,
                        hosts + L" create the object but cannot call it by name (late binding): " + libFault +
                            L"; register the DLL again",
                        RegisterFix(facts, b, &file)}});
    }
}

// The ProgIDs are shared by both registry views: one set of findings for every host.
void ProgIdFindings(const Facts& facts, const ViewFacts& view, std::vector<Finding>& out) {
    const bool readsUser = ReadsUserClasses(facts);
    // A registration for the current user alone has its ProgIDs there too: the class's finding
    // says it all.
    if (!readsUser && !view.machine.cls.present && view.user.cls.present) return;
    const std::wstring ours = ClassIdText();
    const FileFacts& dll = ClassHive(view, readsUser).cls.file;
    for (bool versioned : {false, true}) {
        const ProgIdEntry& entry = versioned ? (readsUser && view.user.progId1.present ? view.user.progId1
                                                                                       : view.machine.progId1)
                                             : (readsUser && view.user.progId.present ? view.user.progId
                                                                                      : view.machine.progId);
        const std::wstring name = versioned ? kProgId1 : kProgId;
        std::wstring fault;
        if (!entry.present) {
            fault = L"the ProgID " + name + L" is not registered";
        } else if (!SameText(entry.clsid, ours)) {
            fault = L"the ProgID " + name + L" names the class " +
                    (entry.clsid.empty() ? std::wstring(L"(none)") : entry.clsid) + L", not Corvane's " + ours;
        }
        if (fault.empty()) continue;
        out.push_back(
            {Aspect::ProgIds,
             {ProblemKind::ProgId, 0, L"Scripts cannot create " + name + L": " + fault + L"; register Corvane again",
              ReregisterFix(facts, view.bitness, &dll)}});
    }
}

bool LiveProgIdsOk(const LiveTries& live) {
    const std::wstring ours = ClassIdText();
    return live.progId.ran && SUCCEEDED(live.progId.hr) && SameText(live.progIdClsid, ours) && live.progId1.ran &&
           SUCCEEDED(live.progId1.hr) && SameText(live.progId1Clsid, ours);
}

// Where a live try failed and the registry explains nothing, the try's own answer is the problem.
void LiveFindings(const Facts& facts, int b, std::vector<Finding>& findings) {
    const LiveTries& live = facts.live;
    auto has = [&](Aspect aspect) {
        return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.aspect == aspect; });
    };
    auto keepOnly = [&](Aspect aspect, bool failed) {
        if (failed) return;
        findings.erase(std::remove_if(findings.begin(), findings.end(),
                                      [&](const Finding& f) { return f.aspect == aspect; }),
                       findings.end());
    };
    const std::wstring hosts = Hosts(b);
    const bool progIdsFailed = !LiveProgIdsOk(live);
    keepOnly(Aspect::ProgIds, progIdsFailed);
    if (progIdsFailed && findings.empty()) {
        const bool first = !live.progId.ran || FAILED(live.progId.hr) || !SameText(live.progIdClsid, ClassIdText());
        const Try& t = first ? live.progId : live.progId1;
        findings.push_back(
            {Aspect::ProgIds,
             {ProblemKind::ProgId, 0,
              std::wstring(L"Scripts cannot create ") + (first ? kProgId : kProgId1) + L": CLSIDFromProgID answered " +
                  HresultText(t.hr) + L" although the ProgID's entries look right",
              MsiCommand(facts)}});
    }
    if (!live.create.ran) return;
    keepOnly(Aspect::Create, FAILED(live.create.hr));
    if (FAILED(live.create.hr)) {
        if (!has(Aspect::Create)) {
            findings.push_back({Aspect::Create,
                                {ProblemKind::TryFailed, b,
                                 hosts + L" cannot create the object: CoCreateInstance answered " +
                                     HresultText(live.create.hr) + L" although the class's entries look right",
                                 MsiCommand(facts)}});
        }
        return;
    }
    if (!live.names.ran) return;
    keepOnly(Aspect::LateBinding, FAILED(live.names.hr));
    if (FAILED(live.names.hr)) {
        if (!has(Aspect::LateBinding)) {
            findings.push_back({Aspect::LateBinding,
                                {ProblemKind::TypeLib, b,
                                 hosts + L" create the object but cannot call it by name: GetIDsOfNames answered " +
                                     HresultText(live.names.hr),
                                 RegisterFix(facts, b)}});
        }
        return;
    }
    if (live.putGet.ran && (FAILED(live.putGet.hr) || !live.valueMatched)) {
        findings.push_back(
            {Aspect::LateBinding,
             {ProblemKind::TryFailed, b,
              hosts + L" create the object but storing a value failed: " +
                  (FAILED(live.putGet.hr) ? L"the call answered " + HresultText(live.putGet.hr)
                                          : std::wstring(L"the value read back differs from the one stored")),
              MsiCommand(facts)}});
    }
}

}  // namespace

Diagnosis Diagnose(const Facts& facts) {
    Diagnosis d;
    const bool nothing = NothingAnywhere(facts);
    if (nothing) {
        d.problems.push_back({ProblemKind::NothingRegistered, 0,
                              L"Corvane is not registered on this machine: no entry of the class, its ProgIDs or "
                              L"its type library in any registry view, for the machine or the current user; install "
                              L"it",
                              MsiCommand(facts)});
    }
    auto viewOf = [&](int b) {
        auto v = std::find_if(facts.views.begin(), facts.views.end(),
                              [&](const ViewFacts& x) { return x.bitness == b; });
        return v == facts.views.end() ? nullptr : &*v;
    };
    // The ProgIDs are one set for both views: judged once, and settled by the live tries.
    std::vector<Finding> progIds;
    const ViewFacts* ownView = viewOf(facts.ownBitness);
    if (!nothing && ownView) ProgIdFindings(facts, *ownView, progIds);
    for (int b : {32, 64}) {
        Host host;
        host.bitness = b;
        const ViewFacts* view = viewOf(b);
        host.canRun = view && (b == 32 || facts.windows64);
        if (host.canRun && !nothing) {
            host.dll = ClassHive(*view, ReadsUserClasses(facts)).cls.file;
            std::vector<Finding> findings;
            ClassFindings(facts, *view, findings);
            host.tried = facts.live.ran && b == facts.ownBitness;
            if (host.tried) {
                findings.insert(findings.end(), progIds.begin(), progIds.end());
                progIds.clear();
                LiveFindings(facts, b, findings);
            }
            for (Finding& f : findings) {
                if (f.aspect == Aspect::ProgIds) {
                    progIds.push_back(std::move(f));
                } else {
                    d.problems.push_back(std::move(f.problem));
                }
            }
        }
        d.hosts.push_back(host);
    }
    for (Finding& f : progIds) d.problems.push_back(std::move(f.problem));
    for (Host& host : d.hosts) {
        host.works = host.canRun && std::none_of(d.problems.begin(), d.problems.end(), [&](const Problem& p) {
                         return p.bitness == 0 || p.bitness == host.bitness;
                     });
    }
    std::stable_sort(d.problems.begin(), d.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.kind < b.kind; });
    d.exitCode = d.problems.empty() ? 0 : static_cast<int>(d.problems.front().kind);
    return d;
}

const wchar_t* KindName(ProblemKind kind) noexcept {
    switch (kind) {
    case ProblemKind::NothingRegistered: return L"nothing-registered";
    case ProblemKind::NotRegistered: return L"not-registered";
    case ProblemKind::DllMissing: return L"dll-missing";
    case ProblemKind::WrongArchitecture: return L"wrong-architecture";
    case ProblemKind::UserOnly: return L"user-only";
    case ProblemKind::ProgId: return L"progid";
    case ProblemKind::TypeLib: return L"type-library";
    case ProblemKind::TryFailed: return L"try-failed";
    }
    return L"unknown";
}

const wchar_t* ArchitectureName(int bitness) noexcept { return bitness == 64 ? L"x64" : L"x86"; }

const wchar_t* MachineName(Machine machine) noexcept {
    switch (machine) {
    case Machine::X86: return L"the 32-bit x86 build";
    case Machine::X64: return L"the 64-bit x64 build";
    case Machine::Other: return L"built for another processor";
    case Machine::Unknown: break;
    }
    return L"not a Windows program";
}

}  // namespace corvane::check
