// The judgement, from facts made up in a table: each state starts from a healthy 64-bit
// machine with both DLLs registered, as seen by the x64 check, and changes what the state needs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "check/diagnosis.h"
#include "check/identifiers.h"

namespace corvane::check {
namespace {

const std::wstring kDir64 = L"C:\\Program Files\\Ombrith\\Corvane\\";
const std::wstring kDir32 = L"C:\\Program Files (x86)\\Ombrith\\Corvane\\";
const std::wstring kRegsvr64 = L"C:\\Windows\\System32\\regsvr32.exe";
const std::wstring kRegsvr32 = L"C:\\Windows\\SysWOW64\\regsvr32.exe";

FileFacts Dll(const std::wstring& path, Machine machine) {
    return {path, true, true, true, machine, L"1.0.0.1", kCompany, kProduct, kProduct};
}

FileFacts Missing(const std::wstring& path) {
    return {path, false, false, false, Machine::Unknown, L"", L"", L"", L""};
}

HiveFacts Registered(const std::wstring& dir, int bitness) {
    HiveFacts hive;
    hive.cls.present = true;
    hive.cls.server = dir + L"Corvane.dll";
    hive.cls.file = Dll(hive.cls.server, bitness == 64 ? Machine::X64 : Machine::X86);
    hive.cls.threadingModel = L"Apartment";
    hive.progId = {true, ClassIdText(), kProgId1};
    hive.progId1 = {true, ClassIdText(), L""};
    hive.typeLib = {true, hive.cls.server, hive.cls.file};
    return hive;
}

LiveTries Working() {
    LiveTries live;
    live.ran = true;
    live.progId = live.progId1 = live.create = live.names = live.putGet = {true, S_OK};
    live.progIdClsid = live.progId1Clsid = ClassIdText();
    live.valueMatched = true;
    return live;
}

Facts Healthy() {
    Facts f;
    f.checkVersion = L"1.0.0.1";
    f.ownBitness = 64;
    f.windows64 = true;
    f.windowsDir = L"C:\\Windows";
    f.views = {{32, Registered(kDir32, 32), {}}, {64, Registered(kDir64, 64), {}}};
    f.live = Working();
    return f;
}

ViewFacts& View(Facts& f, int bitness) { return f.views[bitness == 64 ? 1 : 0]; }
void Unregister(HiveFacts& hive) { hive = HiveFacts{}; }
// What registering only one bitness leaves: the shared keys stay with the other.
void UnregisterClass(Facts& f, int bitness) {
    View(f, bitness).machine.cls = ClassEntry{};
    View(f, bitness).machine.typeLib.path.clear();
    View(f, bitness).machine.typeLib.file = FileFacts{};
}

struct Case {
    const char* name;
    std::function<void(Facts&)> make;
    int exitCode;
    bool works32, works64;
    // The first problem: its kind, the hosts it concerns, a part of its sentence and its fix.
    ProblemKind kind;
    int bitness;
    const wchar_t* says;
    std::wstring fix;
};

// A failing case names itself.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::wstring Register(const std::wstring& regsvr, const std::wstring& dir) {
    return regsvr + L" \"" + dir + L"Corvane.dll\"";
}

// Corvane.dll in a folder whose name pads the path to `length` characters.
std::wstring PathOfLength(size_t length) {
    const std::wstring head = L"C:\\Users\\me\\", tail = L"\\Corvane.dll";
    return head + std::wstring(length - head.size() - tail.size(), L'd') + tail;
}

// What an interrupted per-user registration leaves under Wine 8: the interface's keys in the
// machine's 32-bit view.
void StrayInterface(Facts& f) {
    View(f, 32).machine.iface = {true, L"{00020424-0000-0000-C000-000000000046}", LibraryIdText()};
}
const std::wstring kStrayCleanup = L"reg delete HKLM\\Software\\Classes\\WOW6432Node\\Interface\\" + InterfaceIdText() +
                                   L" /f";

const Case kCases[] = {
    {"only x86 registered: 64-bit hosts find no class, the live try agrees",
     [](Facts& f) {
         UnregisterClass(f, 64);
         f.live.create.hr = REGDB_E_CLASSNOTREG;
         f.live.names.ran = f.live.putGet.ran = false;
         f.candidates = {Dll(kDir64 + L"Corvane.dll", Machine::X64)};
     },
     3, true, false, ProblemKind::NotRegistered, 64, L"not registered in the 64-bit registry view",
     Register(kRegsvr64, kDir64)},
    {"only x64 registered: judged from the registry for 32-bit hosts, fixed with the 32-bit regsvr32",
     [](Facts& f) {
         UnregisterClass(f, 32);
         f.candidates = {Dll(kDir32 + L"Corvane.dll", Machine::X86)};
     },
     3, false, true, ProblemKind::NotRegistered, 32, L"32-bit hosts find no class", Register(kRegsvr32, kDir32)},
    {"no x64 DLL at hand: the fix is the MSI",
     [](Facts& f) {
         UnregisterClass(f, 64);
         f.live.create.hr = REGDB_E_CLASSNOTREG;
     },
     3, true, false, ProblemKind::NotRegistered, 64, L"registry view; install Corvane from Corvane-1.0.0.1-x64.msi",
     L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"nothing registered anywhere: one problem, the MSI",
     [](Facts& f) {
         for (ViewFacts& v : f.views) Unregister(v.machine);
         f.live.create.hr = REGDB_E_CLASSNOTREG;
         f.live.progId.hr = f.live.progId1.hr = CO_E_CLASSSTRING;
     },
     2, false, false, ProblemKind::NothingRegistered, 0, L"not registered on this machine",
     L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"nothing registered on 32-bit Windows: the x86 MSI",
     [](Facts& f) {
         f.windows64 = false;
         f.ownBitness = 32;
         f.views.pop_back();
         Unregister(f.views[0].machine);
     },
     2, false, false, ProblemKind::NothingRegistered, 0, L"current user; install Corvane from Corvane-1.0.0.1-x86.msi",
     L"msiexec /i Corvane-1.0.0.1-x86.msi"},
    {"the registered x64 DLL deleted: re-registered from the copy beside the check",
     [](Facts& f) {
         View(f, 64).machine.cls.file.present = false;
         f.live.create.hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
         f.candidates = {Dll(L"C:\\Tools\\x64\\Corvane.dll", Machine::X64)};
     },
     4, true, false, ProblemKind::DllMissing, 64, L"does not exist", Register(kRegsvr64, L"C:\\Tools\\x64\\")},
    {"an unreadable DLL is a missing one", [](Facts& f) { View(f, 32).machine.cls.file.readable = false; }, 4, false,
     true, ProblemKind::DllMissing, 32, L"cannot be read", L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"the x86 DLL in the 64-bit view: the wrong build",
     [](Facts& f) {
         View(f, 64).machine.cls.file.machine = Machine::X86;
         f.live.create.hr = HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
     },
     5, true, false, ProblemKind::WrongArchitecture, 64, L"is not the x64 build (it is the 32-bit x86 build)",
     L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"the x64 DLL in the 32-bit view, judged from the registry",
     [](Facts& f) { View(f, 32).machine.cls.file = View(f, 64).machine.cls.file; }, 5, false, true,
     ProblemKind::WrongArchitecture, 32, L"is not the x86 build", L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"per user only under Wine: not read; registered for the machine from the user's DLL",
     [](Facts& f) {
         f.wineVersion = L"8.0";
         for (ViewFacts& v : f.views) std::swap(v.machine, v.user);
         f.live.create.hr = REGDB_E_CLASSNOTREG;
         f.live.progId.hr = f.live.progId1.hr = CO_E_CLASSSTRING;
     },
     6, false, false, ProblemKind::UserOnly, 32, L"Wine reads only the machine's classes", Register(kRegsvr32, kDir32)},
    {"per user only, run as administrator on Windows: not read",
     [](Facts& f) {
         f.elevated = true;
         for (ViewFacts& v : f.views) std::swap(v.machine, v.user);
         f.live.create.hr = REGDB_E_CLASSNOTREG;
     },
     6, false, false, ProblemKind::UserOnly, 32, L"programs run as administrator read only the machine's classes",
     Register(kRegsvr32, kDir32)},
    {"per user only on Windows, not elevated: the user's classes are read, everything works",
     [](Facts& f) {
         for (ViewFacts& v : f.views) std::swap(v.machine, v.user);
     },
     0, true, true, ProblemKind::TryFailed, 0, L"", L""},
    {"the type library's key deleted: late binding fails for both bitnesses",
     [](Facts& f) {
         for (ViewFacts& v : f.views) v.machine.typeLib = TypeLibEntry{};
         f.live.names.hr = TYPE_E_LIBNOTREGISTERED;
         f.live.putGet.ran = false;
     },
     8, false, false, ProblemKind::TypeLib, 32, L"cannot call it by name (late binding)", Register(kRegsvr32, kDir32)},
    {"the type library's file gone while the class's DLL is elsewhere",
     [](Facts& f) {
         View(f, 32).machine.typeLib.path = L"C:\\Old\\Corvane.dll";
         View(f, 32).machine.typeLib.file = Missing(L"C:\\Old\\Corvane.dll");
     },
     8, false, true, ProblemKind::TypeLib, 32, L"C:\\Old\\Corvane.dll, does not exist", Register(kRegsvr32, kDir32)},
    {"a ProgID of another class: no host works, one problem for both",
     [](Facts& f) {
         for (ViewFacts& v : f.views) v.machine.progId.clsid = L"{0D5C4B8A-7E21-4F36-9A0B-3C8E1F6D2A47}";
         f.live.progIdClsid = L"{0D5C4B8A-7E21-4F36-9A0B-3C8E1F6D2A47}";
     },
     7, false, false, ProblemKind::ProgId, 0, L"names the class {0D5C4B8A-7E21-4F36-9A0B-3C8E1F6D2A47}",
     Register(kRegsvr64, kDir64)},
    {"the versioned ProgID missing",
     [](Facts& f) {
         for (ViewFacts& v : f.views) v.machine.progId1 = ProgIdEntry{};
         f.live.progId1.hr = CO_E_CLASSSTRING;
         f.live.progId1Clsid.clear();
     },
     7, false, false, ProblemKind::ProgId, 0, L"the ProgID Ombrith.Stavrel.1 is not registered",
     Register(kRegsvr64, kDir64)},
    {"ProgIDs compared without regard to case",
     [](Facts& f) {
         std::wstring lower = ClassIdText();
         for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
         for (ViewFacts& v : f.views) v.machine.progId.clsid = lower;
     },
     0, true, true, ProblemKind::TryFailed, 0, L"", L""},
    {"creation fails although the entries look right: the live answer is the problem",
     [](Facts& f) {
         f.live.create.hr = E_OUTOFMEMORY;
         f.live.names.ran = f.live.putGet.ran = false;
     },
     9, true, false, ProblemKind::TryFailed, 64, L"CoCreateInstance answered 0x8007000E (E_OUTOFMEMORY)",
     L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"the value read back differs", [](Facts& f) { f.live.valueMatched = false; }, 9, true, false,
     ProblemKind::TryFailed, 64, L"the value read back differs", L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"the live try overrules the registry: a type library found by the host is no problem",
     [](Facts& f) { View(f, 64).machine.typeLib = TypeLibEntry{}; }, 0, true, true, ProblemKind::TryFailed, 0, L"",
     L""},
    {"x86 check on 32-bit Windows, everything registered: 64-bit hosts cannot run, exit 0",
     [](Facts& f) {
         f.windows64 = false;
         f.ownBitness = 32;
         f.views.pop_back();
     },
     0, true, false, ProblemKind::TryFailed, 0, L"", L""},
    {"several problems: the exit code is the first one's",
     [](Facts& f) {
         View(f, 32).machine.typeLib = TypeLibEntry{};
         View(f, 64).machine.cls.file.present = false;
         f.live.create.hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
     },
     4, false, false, ProblemKind::DllMissing, 64, L"does not exist", L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"the SDK unpacked, nothing registered: regsvr32 on the DLLs beside the check and in bin\\x86",
     [](Facts& f) {
         for (ViewFacts& v : f.views) Unregister(v.machine);
         f.live.create.hr = REGDB_E_CLASSNOTREG;
         f.live.progId.hr = f.live.progId1.hr = CO_E_CLASSSTRING;
         f.candidates = {Dll(L"C:\\SDK\\bin\\x64\\Corvane.dll", Machine::X64),
                         Dll(L"C:\\SDK\\bin\\x86\\Corvane.dll", Machine::X86)};
     },
     2, false, false, ProblemKind::NothingRegistered, 0, L"current user; register Corvane's DLLs",
     Register(kRegsvr64, L"C:\\SDK\\bin\\x64\\") + L"\n" + Register(kRegsvr32, L"C:\\SDK\\bin\\x86\\")},
    {"a DLL of another product beside the check is no fix",
     [](Facts& f) {
         for (ViewFacts& v : f.views) Unregister(v.machine);
         FileFacts other = Dll(L"C:\\Tools\\Corvane.dll", Machine::X64);
         other.company = other.product = other.description = L"";
         f.candidates = {other};
     },
     2, false, false, ProblemKind::NothingRegistered, 0, L"install Corvane from",
     L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"the class names its DLL without a folder: the check's own try finds it beside itself, hosts do not",
     [](Facts& f) {
         View(f, 64).machine.cls.server = L"Corvane.dll";
         View(f, 64).machine.cls.file = Missing(L"Corvane.dll");
         f.candidates = {Dll(kDir64 + L"Corvane.dll", Machine::X64)};
     },
     11, true, false, ProblemKind::RelativePath, 64, L"names its DLL as \"Corvane.dll\", without a folder",
     Register(kRegsvr64, kDir64)},
    {"without a folder, judged from the registry for the other bitness",
     [](Facts& f) {
         View(f, 32).machine.cls.server = L"Corvane.dll";
         View(f, 32).machine.cls.file = Missing(L"Corvane.dll");
         f.candidates = {Dll(kDir32 + L"Corvane.dll", Machine::X86)};
     },
     11, false, true, ProblemKind::RelativePath, 32, L"register the x86 DLL by its full path",
     Register(kRegsvr32, kDir32)},
    {"a system DLL registered as the server: not Corvane's, whatever its version",
     [](Facts& f) {
         FileFacts& ole32 = View(f, 64).machine.cls.file;
         ole32 = Dll(L"C:\\windows\\system32\\ole32.dll", Machine::X64);
         ole32.version = L"10.0.0.0";
         ole32.company = L"Microsoft Corporation";
         ole32.product = ole32.description = L"Wine";
         f.ownBitness = 32;
         f.live.create.hr = S_OK;
     },
     4, true, false, ProblemKind::DllMissing, 64,
     L"is not Corvane's DLL (its version resource names \"Wine\", \"Wine\", \"Microsoft Corporation\")",
     L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"Corvane's DLL by a path longer than hosts load by: the length, although the check's own try loaded it",
     [](Facts& f) {
         View(f, 64).machine.cls.server = PathOfLength(kLongestHostPath + 1);
         View(f, 64).machine.cls.file = Dll(View(f, 64).machine.cls.server, Machine::X64);
         f.candidates = {Dll(kDir64 + L"Corvane.dll", Machine::X64)};
     },
     12, true, false, ProblemKind::LongPath, 64,
     L"is Corvane's, but its path is 260 characters long, and hosts load a DLL only by a path of at most 259; "
     L"register the x64 DLL from a folder with a shorter path",
     Register(kRegsvr64, kDir64)},
    {"the long path's DLL is no fix of its own: with no other DLL at hand, the MSI",
     [](Facts& f) {
         View(f, 32).machine.cls.server = PathOfLength(kLongestHostPath + 1);
         View(f, 32).machine.cls.file = Dll(View(f, 32).machine.cls.server, Machine::X86);
         f.candidates = {View(f, 32).machine.cls.file};
     },
     12, false, true, ProblemKind::LongPath, 32, L"260 characters long", L"msiexec /i Corvane-1.0.0.1-x64.msi"},
    {"a path of 259 characters is loaded by hosts",
     [](Facts& f) {
         View(f, 32).machine.cls.server = PathOfLength(kLongestHostPath);
         View(f, 32).machine.cls.file = Dll(View(f, 32).machine.cls.server, Machine::X86);
     },
     0, true, true, ProblemKind::TryFailed, 0, L"", L""},
    {"the interface's keys for the machine with no class there: named with their cleanup, as administrator",
     [](Facts& f) {
         for (ViewFacts& v : f.views) Unregister(v.machine);
         StrayInterface(f);
         f.live.create.hr = REGDB_E_CLASSNOTREG;
     },
     13, false, false, ProblemKind::StrayMachineKeys, 0,
     L"Corvane's interface keys are in the machine's classes (HKEY_LOCAL_MACHINE\\Software\\Classes), but no "
     L"registry view registers the class there",
     kStrayCleanup},
    {"stray machine keys beside a working per-user registration on Windows: named, the hosts work",
     [](Facts& f) {
         for (ViewFacts& v : f.views) std::swap(v.machine, v.user);
         StrayInterface(f);
         View(f, 64).machine.iface = View(f, 32).machine.iface;
         View(f, 64).machine.typeLib.present = true;
     },
     13, true, true, ProblemKind::StrayMachineKeys, 0, L"interface and type-library keys are",
     L"reg delete HKLM\\Software\\Classes\\WOW6432Node\\Interface\\" + InterfaceIdText() +
         L" /f\nreg delete HKLM\\Software\\Classes\\Interface\\" + InterfaceIdText() +
         L" /f\nreg delete HKLM\\Software\\Classes\\TypeLib\\" + LibraryIdText() + L" /f"},
    {"the interface's keys beside a machine-wide registration of one view are its own",
     [](Facts& f) {
         UnregisterClass(f, 32);
         StrayInterface(f);
         f.candidates = {Dll(kDir32 + L"Corvane.dll", Machine::X86)};
     },
     3, false, true, ProblemKind::NotRegistered, 32, L"32-bit hosts find no class", Register(kRegsvr32, kDir32)},
    {"a stale per-user entry on Windows hides the machine's working registration",
     [](Facts& f) {
         for (ViewFacts& v : f.views) v.user = Registered(L"C:\\Users\\me\\Corvane\\", v.bitness);
         View(f, 64).user.cls.file.present = false;
         f.live.create.hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
     },
     10, true, false, ProblemKind::UserDllMissing, 64,
     L"names C:\\Users\\me\\Corvane\\Corvane.dll, which does not exist",
     L"reg delete HKCU\\Software\\Classes\\CLSID\\" + ClassIdText() + L" /f"},
};

class DiagnosisTest : public ::testing::TestWithParam<Case> {};

TEST_P(DiagnosisTest, NamesTheProblemAndItsFix) {
    const Case& c = GetParam();
    Facts facts = Healthy();
    c.make(facts);
    const Diagnosis d = Diagnose(facts);
    EXPECT_EQ(d.exitCode, c.exitCode);
    ASSERT_EQ(d.hosts.size(), 2u);
    EXPECT_EQ(d.hosts[0].bitness, 32);
    EXPECT_EQ(d.hosts[0].works, c.works32);
    EXPECT_EQ(d.hosts[1].works, c.works64);
    EXPECT_EQ(d.hosts[1].canRun, facts.windows64);
    if (c.exitCode == 0) {
        EXPECT_TRUE(d.problems.empty()) << testing::PrintToString(d.problems.front().text);
        return;
    }
    ASSERT_FALSE(d.problems.empty());
    const Problem& p = d.problems.front();
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.bitness, c.bitness);
    EXPECT_NE(p.text.find(c.says), std::wstring::npos) << testing::PrintToString(p.text);
    EXPECT_EQ(p.fix, c.fix);
}

INSTANTIATE_TEST_SUITE_P(States, DiagnosisTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The tried bitness is the check's own; the other is judged from the registry.
TEST(DiagnosisHostsTest, TheOwnBitnessIsTried) {
    Facts facts = Healthy();
    facts.ownBitness = 32;
    const Diagnosis d = Diagnose(facts);
    EXPECT_TRUE(d.hosts[0].tried);
    EXPECT_FALSE(d.hosts[1].tried);
    EXPECT_EQ(d.hosts[1].dll.path, kDir64 + L"Corvane.dll");
}

// A registration for the current user only is one problem per bitness, its ProgIDs included.
TEST(DiagnosisHostsTest, UserOnlyIsOneProblemPerBitness) {
    Facts facts = Healthy();
    facts.wineVersion = L"10.0";
    for (ViewFacts& v : facts.views) std::swap(v.machine, v.user);
    facts.live.create.hr = REGDB_E_CLASSNOTREG;
    facts.live.progId.hr = facts.live.progId1.hr = CO_E_CLASSSTRING;
    const Diagnosis d = Diagnose(facts);
    ASSERT_EQ(d.problems.size(), 2u);
    EXPECT_EQ(d.problems[0].kind, ProblemKind::UserOnly);
    EXPECT_EQ(d.problems[1].kind, ProblemKind::UserOnly);
    EXPECT_EQ(d.problems[1].fix, Register(kRegsvr64, kDir64));
}

// The typelib finding for a broken class is left out: registering the DLL again mends both.
TEST(DiagnosisHostsTest, OneProblemPerCause) {
    Facts facts = Healthy();
    View(facts, 32).machine.cls.file.present = false;
    View(facts, 32).machine.typeLib.file.present = false;
    const Diagnosis d = Diagnose(facts);
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_EQ(d.problems[0].kind, ProblemKind::DllMissing);
}

// Installed by the MSI, registered per user, then the MSI removed: the user's entry names a DLL
// that is gone, which on Windows comes before any machine-wide registration. Two problems: first
// the stale entry with the cleanup, run as the user, with its exit code, as over a working
// machine-wide registration; then nothing registered for the machine, in words that do not deny
// the user's entry.
TEST(DiagnosisUserTest, AStaleUserEntryIsTheFirstCauseWithItsCleanup) {
    for (const wchar_t* wine : {L"8.0", L""}) {
        Facts facts = Healthy();
        facts.wineVersion = wine;
        for (ViewFacts& v : facts.views) {
            std::swap(v.machine, v.user);
            v.user.cls.file.present = false;
        }
        facts.live.create.hr = REGDB_E_CLASSNOTREG;
        facts.live.progId.hr = facts.live.progId1.hr = CO_E_CLASSSTRING;
        const Diagnosis d = Diagnose(facts);
        ASSERT_EQ(d.problems.size(), 2u) << testing::PrintToString(d.problems.front().text);
        EXPECT_EQ(d.exitCode, 10);
        const Problem& stale = d.problems[0];
        EXPECT_EQ(stale.kind, ProblemKind::UserDllMissing);
        EXPECT_EQ(stale.bitness, 0);
        EXPECT_TRUE(stale.asUser);
        EXPECT_NE(stale.text.find(L"names " + kDir32 + L"Corvane.dll and " + kDir64 +
                                  L"Corvane.dll, which does not exist"),
                  std::wstring::npos)
            << testing::PrintToString(stale.text);
        const std::wstring root = L"reg delete HKCU\\Software\\Classes\\";
        EXPECT_EQ(stale.fix, root + L"Ombrith.Stavrel /f\n" + root + L"Ombrith.Stavrel.1 /f\n" + root + L"CLSID\\" +
                                 ClassIdText() + L" /f\n" + root + L"WOW6432Node\\CLSID\\" + ClassIdText() + L" /f\n" +
                                 root + L"TypeLib\\" + LibraryIdText() + L" /f\n" + root + L"Interface\\" +
                                 InterfaceIdText() + L" /f\n" + root + L"WOW6432Node\\Interface\\" + InterfaceIdText() +
                                 L" /f");
        const Problem& machine = d.problems[1];
        EXPECT_EQ(machine.kind, ProblemKind::NothingRegistered);
        EXPECT_EQ(machine.text.find(L"current user"), std::wstring::npos) << testing::PrintToString(machine.text);
        EXPECT_NE(machine.text.find(L"not registered for the machine: no entry of the class, its ProgIDs or its type "
                                    L"library in any registry view of the machine's classes"),
                  std::wstring::npos)
            << testing::PrintToString(machine.text);
        for (const Problem& p : d.problems) EXPECT_EQ(p.text.find(L"register it for the machine"), std::wstring::npos);
    }
}

// The order of the fixes is the one that works on Windows: the user's stale entries, whose
// classes come first; the machine's stray keys, which a registration for the machine writes
// anew; then the registration. The exit code is the first one's, whatever the other codes.
TEST(DiagnosisOrderTest, FixesComeInTheOrderThatWorksOnWindows) {
    Facts facts = Healthy();
    for (ViewFacts& v : facts.views) {
        std::swap(v.machine, v.user);
        v.user.cls.file.present = false;
    }
    StrayInterface(facts);
    facts.live.create.hr = REGDB_E_CLASSNOTREG;
    const Diagnosis d = Diagnose(facts);
    std::vector<ProblemKind> kinds;
    for (const Problem& p : d.problems) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, (std::vector<ProblemKind>{ProblemKind::UserDllMissing, ProblemKind::StrayMachineKeys,
                                               ProblemKind::NothingRegistered}));
    EXPECT_EQ(d.exitCode, 10);
    EXPECT_FALSE(d.problems[1].asUser);
    EXPECT_EQ(d.problems[1].fix, kStrayCleanup);
}

// Under Wine the user's classes are not read: a stale entry is reported, the hosts still work.
TEST(DiagnosisUserTest, AStaleUserEntryDoesNotStopHostsThatReadOnlyTheMachine) {
    Facts facts = Healthy();
    facts.wineVersion = L"8.0";
    for (ViewFacts& v : facts.views) {
        v.user = Registered(L"C:\\Gone\\", v.bitness);
        v.user.cls.file.present = false;
    }
    const Diagnosis d = Diagnose(facts);
    EXPECT_TRUE(d.hosts[0].works && d.hosts[1].works);
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_EQ(d.problems[0].kind, ProblemKind::UserDllMissing);
    EXPECT_EQ(d.exitCode, 10);
}

// The check's own bitness is tried also when nothing is registered.
TEST(DiagnosisHostsTest, NothingRegisteredIsTriedHere) {
    Facts facts = Healthy();
    for (ViewFacts& v : facts.views) Unregister(v.machine);
    facts.live.create.hr = REGDB_E_CLASSNOTREG;
    const Diagnosis d = Diagnose(facts);
    EXPECT_FALSE(d.hosts[0].tried);
    EXPECT_TRUE(d.hosts[1].tried);
    EXPECT_FALSE(d.hosts[1].works);
}

// Each fix's words say what its command does: "register" for regsvr32, "install" for the MSI.
TEST(DiagnosisWordsTest, TheWordsOfEachFixSayWhatItsCommandDoes) {
    std::vector<Facts> states;
    for (int b : {32, 64}) {
        Facts f = Healthy();
        UnregisterClass(f, b);
        states.push_back(f);
        f.candidates = {Dll(L"C:\\T\\Corvane.dll", b == 64 ? Machine::X64 : Machine::X86)};
        states.push_back(f);
        Facts missing = Healthy();
        View(missing, b).machine.cls.file.present = false;
        states.push_back(missing);
        missing.candidates = {Dll(L"C:\\T\\Corvane.dll", b == 64 ? Machine::X64 : Machine::X86)};
        states.push_back(missing);
    }
    int msi = 0, regsvr = 0;
    for (const Facts& f : states) {
        for (const Problem& p : Diagnose(f).problems) {
            const bool installs = p.fix.rfind(L"msiexec /i ", 0) == 0;
            (installs ? msi : regsvr)++;
            EXPECT_EQ(p.text.find(L"; register") == std::wstring::npos, installs) << testing::PrintToString(p.text);
            EXPECT_EQ(p.text.find(L"; install Corvane from ") != std::wstring::npos, installs)
                << testing::PrintToString(p.text);
        }
    }
    EXPECT_GT(msi, 0);
    EXPECT_GT(regsvr, 0);
}

}  // namespace
}  // namespace corvane::check
