#include "check/diagnosis.h"

#include <algorithm>
#include <iterator>

#include "check/hresult_text.h"
#include "check/identifiers.h"

namespace corvane::check {

namespace {

// Which of the three things a host needs a finding is about. A live try of the same aspect,
// where one ran, overrules the registry's findings: the host's own answer is the truth.
// Registration findings are about how hosts elsewhere find the DLL, which no try here shows.
enum class Aspect { ProgIds, Create, LateBinding, Registration };

struct Finding {
    Aspect aspect;
    Problem problem;
};

std::wstring Hosts(int bitness) { return std::to_wstring(bitness) + L"-bit hosts"; }

// Corvane's own DLL, by its version resource: any DLL can be registered as the server.
bool IsCorvane(const FileFacts& file) { return SameText(file.company, kCompany) && SameText(file.product, kProduct); }

bool TooLong(const FileFacts& file) { return file.path.size() > kLongestHostPath; }

// The builds that hosts of `bitness` load: on Windows on Arm the one 64-bit view serves both
// ARM64 hosts and x64 hosts (emulated), each of which loads only its own build.
bool ServesView(const Facts& facts, Machine machine, int bitness) {
    if (bitness == 32) return machine == Machine::X86;
    return machine == Machine::X64 || (facts.windowsOnArm && machine == Machine::Arm64);
}

bool Usable(const Facts& facts, const FileFacts& file, int bitness) {
    return IsFullPath(file.path) && !TooLong(file) && file.present && file.readable && file.isDll &&
           ServesView(facts, file.machine, bitness) && IsCorvane(file);
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// regsvr32 of the DLL's bitness: on 64-bit Windows the 32-bit one lives in SysWOW64.
std::wstring Regsvr32(const Facts& facts, int bitness) {
    const std::wstring program = facts.windowsDir + (facts.windows64 && bitness == 32 ? L"\\SysWOW64" : L"\\System32") +
                                 L"\\regsvr32.exe";
    return program.find(L' ') == std::wstring::npos ? program : Quoted(program);
}

std::wstring MsiName(const Facts& facts) {
    const wchar_t* package = facts.windowsOnArm ? L"-arm64" : facts.windows64 ? L"-x64" : L"-x86";
    return L"Corvane-" + facts.checkVersion + package + L".msi";
}
std::wstring MsiCommand(const Facts& facts) { return L"msiexec /i " + MsiName(facts); }

// What a fix does, in words: `registering` for a regsvr32 command, else the MSI's install.
std::wstring Doing(const Facts& facts, const std::wstring& fix, const std::wstring& registering) {
    return fix == MsiCommand(facts) ? L"install Corvane from " + MsiName(facts) : registering;
}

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
// else any other known DLL of that bitness (on Windows on Arm an ARM64 one first: the hosts
// Windows starts by default are ARM64); the MSI when none is at hand.
std::wstring RegisterFix(const Facts& facts, int bitness, const FileFacts* preferred = nullptr) {
    if (preferred && Usable(facts, *preferred, bitness)) {
        return Regsvr32(facts, bitness) + L" " + Quoted(preferred->path);
    }
    const std::vector<const FileFacts*> dlls = KnownDlls(facts);
    if (facts.windowsOnArm && bitness == 64) {
        for (const FileFacts* dll : dlls) {
            if (dll->machine == Machine::Arm64 && Usable(facts, *dll, bitness)) {
                return Regsvr32(facts, bitness) + L" " + Quoted(dll->path);
            }
        }
    }
    for (const FileFacts* dll : dlls) {
        if (Usable(facts, *dll, bitness)) return Regsvr32(facts, bitness) + L" " + Quoted(dll->path);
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

// Whose file it is, as its version resource says.
std::wstring Owner(const FileFacts& file) {
    std::wstring names;
    for (const std::wstring* name : {&file.description, &file.product, &file.company}) {
        if (name->empty()) continue;
        names += (names.empty() ? L"" : L", ") + Quoted(*name);
    }
    return names.empty() ? L"it has no version resource" : L"its version resource names " + names;
}

// Why the file a class names cannot be loaded by hosts of `bitness`; empty if it can.
std::wstring FileFault(const Facts& facts, const FileFacts& file, int bitness) {
    if (file.path.empty()) return L"names no DLL";
    if (!file.present) return L"does not exist (the DLL was moved or deleted after it was registered)";
    if (!file.readable) return L"cannot be read";
    if (!file.isDll || file.machine == Machine::Unknown) return L"is not a Windows DLL";
    if (!ServesView(facts, file.machine, bitness)) {
        return std::wstring(L"is not the ") + ArchitectureName(bitness) + L" build";
    }
    if (!IsCorvane(file)) return L"is not Corvane's DLL (" + Owner(file) + L")";
    return {};
}

// A class registered with a file name alone: the check's own try finds the DLL in the check's
// folder, a host elsewhere looks in its own folder, the system folder, its current folder and
// PATH, and finds none (or another file of that name).
bool RelativeFindings(const Facts& facts, const HiveFacts& hive, int b, std::vector<Finding>& out) {
    const std::wstring& path = hive.cls.file.path;
    if (path.empty() || IsFullPath(path)) return false;
    const std::wstring fix = RegisterFix(facts, b);
    out.push_back(
        {Aspect::Registration,
         {ProblemKind::RelativePath, b,
          Hosts(b) + L" cannot find Corvane: the class names its DLL as " + Quoted(path) +
              L", without a folder, which each host looks for in its own folder, the system folder, its "
              L"current folder and PATH; " +
              Doing(facts, fix, std::wstring(L"register the ") + ArchitectureName(b) + L" DLL by its full path"),
          fix}});
    return true;
}

void ClassFindings(const Facts& facts, const ViewFacts& view, std::vector<Finding>& out) {
    const bool readsUser = ReadsUserClasses(facts);
    const int b = view.bitness;
    const HiveFacts& hive = ClassHive(view, readsUser);
    const std::wstring hosts = Hosts(b);
    if (hive.cls.present && RelativeFindings(facts, hive, b, out)) return;
    if (!hive.cls.present) {
        if (view.user.cls.present) {
            const std::wstring why = facts.wineVersion.empty()
                                         ? L"programs run as administrator read only the machine's classes"
                                         : L"Wine reads only the machine's classes";
            const std::wstring fix = RegisterFix(facts, b, &view.user.cls.file);
            out.push_back({Aspect::Create,
                           {ProblemKind::UserOnly, b,
                            hosts +
                                L" find no class: Corvane is registered for the current user only "
                                L"(HKEY_CURRENT_USER\\Software\\Classes), and " +
                                why + L"; " + Doing(facts, fix, L"register it for the machine"),
                            fix}});
            return;
        }
        const std::wstring fix = RegisterFix(facts, b);
        out.push_back({Aspect::Create,
                       {ProblemKind::NotRegistered, b,
                        hosts + L" find no class: Corvane is not registered in the " + std::to_wstring(b) +
                            L"-bit registry view; " +
                            Doing(facts, fix, std::wstring(L"register the ") + ArchitectureName(b) + L" DLL"),
                        fix}});
        return;
    }
    const FileFacts& file = hive.cls.file;
    const std::wstring fault = FileFault(facts, file, b);
    if (!fault.empty()) {
        const bool wrongBuild = file.present && file.readable && file.isDll && file.machine != Machine::Unknown &&
                                !ServesView(facts, file.machine, b);
        const std::wstring name = file.path.empty() ? L"the class's InprocServer32 entry" : file.path;
        std::wstring text = hosts + L" cannot load Corvane: the DLL registered for them, " + name + L", " + fault;
        if (wrongBuild) text += std::wstring(L" (it is ") + MachineName(file.machine) + L")";
        const std::wstring fix = RegisterFix(facts, b);
        out.push_back(
            {Aspect::Create,
             {wrongBuild ? ProblemKind::WrongArchitecture : ProblemKind::DllMissing, b,
              text + L"; " + Doing(facts, fix, std::wstring(L"register the ") + ArchitectureName(b) + L" DLL"), fix}});
        return;
    }
    if (TooLong(file)) {
        // Read through the \\?\ form, the file is Corvane's; hosts load it by the path as written.
        const std::wstring fix = RegisterFix(facts, b);
        out.push_back({Aspect::Registration,
                       {ProblemKind::LongPath, b,
                        hosts + L" cannot load Corvane: the DLL registered for them, " + file.path +
                            L", is Corvane's, but its path is " + std::to_wstring(file.path.size()) +
                            L" characters long, and hosts load a DLL only by a path of at most " +
                            std::to_wstring(kLongestHostPath) + L"; " +
                            Doing(facts, fix,
                                  std::wstring(L"register the ") + ArchitectureName(b) +
                                      L" DLL from a folder with a shorter path"),
                        fix}});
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
        const std::wstring fix = RegisterFix(facts, b, &file);
        out.push_back({Aspect::LateBinding,
                       {ProblemKind::TypeLib, b,
                        hosts + L" create the object but cannot call it by name (late binding): " + libFault + L"; " +
                            Doing(facts, fix, L"register the DLL again"),
                        fix}});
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
        const std::wstring fix = ReregisterFix(facts, view.bitness, &dll);
        out.push_back(
            {Aspect::ProgIds,
             {ProblemKind::ProgId, 0,
              L"Scripts cannot create " + name + L": " + fault + L"; " + Doing(facts, fix, L"register Corvane again"),
              fix}});
    }
}

bool LiveProgIdsOk(const LiveTries& live) {
    const std::wstring ours = ClassIdText();
    return live.progId.ran && SUCCEEDED(live.progId.hr) && SameText(live.progIdClsid, ours) && live.progId1.ran &&
           SUCCEEDED(live.progId1.hr) && SameText(live.progId1Clsid, ours);
}

// Where a live try failed and the registry explains nothing, the try's own answer is the problem.
// `createExplained`: a finding outside `findings` (a stale per-user entry) explains a failed creation.
void LiveFindings(const Facts& facts, int b, bool createExplained, std::vector<Finding>& findings) {
    const LiveTries& live = facts.live;
    auto has = [&](Aspect aspect) {
        return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
            return f.aspect == aspect || (aspect == Aspect::Create && f.aspect == Aspect::Registration);
        });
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
        findings.push_back({Aspect::ProgIds,
                            {ProblemKind::ProgId, 0,
                             std::wstring(L"Scripts cannot create ") + (first ? kProgId : kProgId1) +
                                 L": CLSIDFromProgID answered " + HresultText(t.hr) +
                                 L" although the ProgID's entries look right; " + Doing(facts, MsiCommand(facts), L""),
                             MsiCommand(facts)}});
    }
    if (!live.create.ran) return;
    keepOnly(Aspect::Create, FAILED(live.create.hr));
    if (FAILED(live.create.hr)) {
        if (!has(Aspect::Create) && !createExplained) {
            findings.push_back(
                {Aspect::Create,
                 {ProblemKind::TryFailed, b,
                  hosts + L" cannot create the object: CoCreateInstance answered " + HresultText(live.create.hr) +
                      L" although the class's entries look right; " + Doing(facts, MsiCommand(facts), L""),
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
                                     HresultText(live.names.hr) + L"; " +
                                     Doing(facts, RegisterFix(facts, b), L"register the DLL again"),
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
                                          : std::wstring(L"the value read back differs from the one stored")) +
                  L"; " + Doing(facts, MsiCommand(facts), L""),
              MsiCommand(facts)}});
    }
}

// A per-user registration whose DLL is gone: on Windows the user's classes come before the
// machine's, so it hides a working machine-wide registration from this user's hosts until the
// user removes it; the machine's registration cannot mend it.
bool Stale(const HiveFacts& user) {
    return user.cls.present && IsFullPath(user.cls.file.path) && !user.cls.file.present;
}

// The cleanup of the current user's registration (docs/deployment.md): every key of it, or only
// the stale views' class keys when another view's registration still names a DLL that is there.
std::wstring UserCleanup(const Facts& facts, bool whole) {
    const std::wstring classes = L"reg delete HKCU\\Software\\Classes\\";
    const std::wstring wow = facts.windows64 ? L"WOW6432Node\\" : L"";
    std::vector<std::wstring> keys;
    if (whole) {
        keys = {kProgId, kProgId1, L"CLSID\\" + ClassIdText()};
        if (facts.windows64) keys.push_back(wow + L"CLSID\\" + ClassIdText());
        keys.push_back(L"TypeLib\\" + LibraryIdText());
        keys.push_back(L"Interface\\" + InterfaceIdText());
        if (facts.windows64) keys.push_back(wow + L"Interface\\" + InterfaceIdText());
    } else {
        for (const ViewFacts& view : facts.views) {
            if (Stale(view.user)) keys.push_back((view.bitness == 32 ? wow : L"") + L"CLSID\\" + ClassIdText());
        }
    }
    std::wstring commands;
    for (const std::wstring& key : keys) commands += (commands.empty() ? L"" : L"\n") + classes + key + L" /f";
    return commands;
}

// The stale per-user registrations, one problem for every view that holds one; the facts to
// judge the rest by leave them out.
Facts WithoutStaleUserEntries(const Facts& facts, std::vector<Problem>& problems) {
    Facts rest = facts;
    std::vector<std::wstring> paths;
    int bitness = 0, stale = 0, healthy = 0;
    for (ViewFacts& view : rest.views) {
        if (!view.user.cls.present) continue;
        if (!Stale(view.user)) {
            ++healthy;
            continue;
        }
        ++stale;
        bitness = view.bitness;
        if (std::none_of(paths.begin(), paths.end(),
                         [&](const std::wstring& p) { return SameText(p, view.user.cls.file.path); })) {
            paths.push_back(view.user.cls.file.path);
        }
        view.user = HiveFacts{};
    }
    if (stale == 0) return rest;
    std::wstring named;
    for (const std::wstring& path : paths) named += (named.empty() ? L"" : L" and ") + path;
    problems.push_back({ProblemKind::UserDllMissing, stale == static_cast<int>(facts.views.size()) ? 0 : bitness,
                        L"Corvane's registration for the current user (HKEY_CURRENT_USER\\Software\\Classes) names " +
                            named +
                            L", which does not exist (the DLL was removed after it was registered for this "
                            L"user); on Windows this user's hosts read it before the machine's registration "
                            L"and fail, whatever the machine has; remove that registration",
                        UserCleanup(facts, healthy == 0), true});
    return rest;
}

// Corvane's interface or type-library keys in the machine's classes while no registry view
// holds the class there: what an interrupted registration leaves (under Wine 8 a per-user one
// too, whose RegisterTypeLib writes the other view's interface key machine-wide). Named with
// their cleanup, never removed here: deleting the machine's keys is an administrator's choice.
void StrayMachineKeys(const Facts& facts, std::vector<Problem>& problems) {
    std::vector<std::wstring> keys;
    bool library = false;
    for (const ViewFacts& view : facts.views) {
        if (view.machine.cls.present) return;
        library = library || view.machine.typeLib.present;
        if (view.machine.iface.present) {
            keys.push_back(std::wstring(facts.windows64 && view.bitness == 32 ? L"WOW6432Node\\" : L"") +
                           L"Interface\\" + InterfaceIdText());
        }
    }
    if (library) keys.push_back(L"TypeLib\\" + LibraryIdText());
    if (keys.empty()) return;
    std::wstring commands;
    for (const std::wstring& key : keys) {
        commands += (commands.empty() ? L"" : L"\n") + std::wstring(L"reg delete HKLM\\Software\\Classes\\") + key +
                    L" /f";
    }
    const bool interfaceOnly = !library, libraryOnly = library && keys.size() == 1;
    problems.push_back({ProblemKind::StrayMachineKeys, 0,
                        std::wstring(L"Corvane's ") +
                            (interfaceOnly ? L"interface keys are"
                             : libraryOnly ? L"type-library keys are"
                                           : L"interface and type-library keys are") +
                            L" in the machine's classes (HKEY_LOCAL_MACHINE\\Software\\Classes), but no registry view "
                            L"registers the class there: an interrupted registration left them; remove them "
                            L"before any registration for the machine, which writes them anew",
                        commands});
}

// Where a problem goes in the list: the order in which the fixes work on Windows (see
// ProblemKind).
int Rank(ProblemKind kind) {
    constexpr ProblemKind kOrder[] = {
        ProblemKind::UserDllMissing,    ProblemKind::StrayMachineKeys, ProblemKind::NothingRegistered,
        ProblemKind::NotRegistered,     ProblemKind::DllMissing,       ProblemKind::LongPath,
        ProblemKind::WrongArchitecture, ProblemKind::UserOnly,         ProblemKind::ProgId,
        ProblemKind::TypeLib,           ProblemKind::TryFailed,        ProblemKind::RelativePath};
    return static_cast<int>(std::find(std::begin(kOrder), std::end(kOrder), kind) - std::begin(kOrder));
}

// On Windows on Arm the 64-bit view names one DLL for ARM64 and x64 hosts, and each loads only
// its own build: which hosts the registered one serves, and how to serve the others instead.
std::wstring ArmChoice(const Facts& facts, const FileFacts& dll) {
    const int bitness = 64;
    if (!facts.windowsOnArm || !Usable(facts, dll, bitness)) return {};
    const bool arm64 = dll.machine == Machine::Arm64;
    const Machine other = arm64 ? Machine::X64 : Machine::Arm64;
    std::wstring instead;
    for (const FileFacts* known : KnownDlls(facts)) {
        if (known->machine == other && Usable(facts, *known, bitness)) {
            instead = Regsvr32(facts, bitness) + L" " + Quoted(known->path);
            break;
        }
    }
    if (instead.empty()) instead = arm64 ? L"the x64 DLL of the SDK (bin\\x64)" : MsiCommand(facts);
    return arm64 ? L"the ARM64 DLL serves ARM64 hosts (cscript, wscript, PowerShell); x64 hosts cannot load it. "
                   L"For x64 hosts register the x64 DLL instead: " +
                       instead
                 : L"the x64 DLL serves x64 hosts (emulated); ARM64 hosts (cscript, wscript, PowerShell) cannot "
                   L"load it. For ARM64 hosts register the ARM64 DLL instead: " +
                       instead;
}

// With nothing registered: the regsvr32 of each bitness for a DLL found beside this program or
// where DLLs are usually put, else the MSI.
std::wstring FirstRegistration(const Facts& facts) {
    std::wstring commands;
    for (int b : {64, 32}) {
        if (b == 64 && !facts.windows64) continue;
        const std::wstring fix = RegisterFix(facts, b);
        if (fix != MsiCommand(facts)) commands += (commands.empty() ? L"" : L"\n") + fix;
    }
    return commands.empty() ? MsiCommand(facts) : commands;
}

}  // namespace

Diagnosis Diagnose(const Facts& gathered) {
    Diagnosis d;
    std::vector<Problem> userProblems;
    const Facts facts = WithoutStaleUserEntries(gathered, userProblems);
    const bool nothing = NothingAnywhere(facts);
    if (nothing) {
        const std::wstring fix = FirstRegistration(facts);
        // With a stale per-user entry reported, the sentence speaks of the machine's classes alone.
        const std::wstring where = userProblems.empty()
                                       ? L"on this machine: no entry of the class, its ProgIDs or its type library in "
                                         L"any registry view, for the machine or the current user; "
                                       : L"for the machine: no entry of the class, its ProgIDs or its type library in "
                                         L"any registry view of the machine's classes; ";
        d.problems.push_back(
            {ProblemKind::NothingRegistered, 0,
             L"Corvane is not registered " + where +
                 Doing(facts, fix,
                       fix.find(L'\n') == std::wstring::npos ? L"register Corvane's DLL" : L"register Corvane's DLLs"),
             fix});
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
        host.tried = host.canRun && facts.live.ran && b == facts.ownBitness;
        if (host.canRun && !nothing) {
            host.dll = ClassHive(*view, ReadsUserClasses(facts)).cls.file;
            if (b == 64) d.armChoice = ArmChoice(facts, host.dll);
            std::vector<Finding> findings;
            ClassFindings(facts, *view, findings);
            if (host.tried) {
                findings.insert(findings.end(), progIds.begin(), progIds.end());
                progIds.clear();
                const bool staleHere = ReadsUserClasses(facts) &&
                                       std::any_of(userProblems.begin(), userProblems.end(),
                                                   [&](const Problem& p) { return p.bitness == 0 || p.bitness == b; });
                LiveFindings(facts, b, staleHere, findings);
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
    // A stale per-user entry stops the hosts that read the user's classes.
    if (ReadsUserClasses(facts)) d.problems.insert(d.problems.end(), userProblems.begin(), userProblems.end());
    for (Host& host : d.hosts) {
        host.works = host.canRun && std::none_of(d.problems.begin(), d.problems.end(), [&](const Problem& p) {
                         return p.bitness == 0 || p.bitness == host.bitness;
                     });
    }
    if (!ReadsUserClasses(facts)) d.problems.insert(d.problems.end(), userProblems.begin(), userProblems.end());
    // Stray keys stop no host that works otherwise (a per-user registration on Windows does
    // without them): judged after the hosts.
    StrayMachineKeys(facts, d.problems);
    std::stable_sort(d.problems.begin(), d.problems.end(),
                     [](const Problem& a, const Problem& b) { return Rank(a.kind) < Rank(b.kind); });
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
    case ProblemKind::UserDllMissing: return L"user-dll-missing";
    case ProblemKind::RelativePath: return L"relative-path";
    case ProblemKind::LongPath: return L"long-path";
    case ProblemKind::StrayMachineKeys: return L"stray-machine-keys";
    }
    return L"unknown";
}

const wchar_t* ArchitectureName(int bitness) noexcept { return bitness == 64 ? L"x64" : L"x86"; }

const wchar_t* MachineName(Machine machine) noexcept {
    switch (machine) {
    case Machine::X86: return L"the 32-bit x86 build";
    case Machine::X64: return L"the 64-bit x64 build";
    case Machine::Arm64: return L"the 64-bit ARM64 build";
    case Machine::Other: return L"built for another processor";
    case Machine::Unknown: break;
    }
    return L"not a Windows program";
}

}  // namespace corvane::check
