// What corvane-check learns about this machine before it judges anything: the class's registry
// entries in each registry view, for the machine and for the current user, the files they name,
// and the outcome of the live tries in the check's own bitness. Gathered by gather.h, judged by
// diagnosis.h; plain data, so that the judgement can be tested with facts made up in a table.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::check {

// The longest path by which hosts load a DLL: MAX_PATH less its terminating NUL. A host that
// has not opted into long paths on Windows cannot load a DLL by a longer one.
inline constexpr size_t kLongestHostPath = MAX_PATH - 1;

// The architecture a PE file was built for.
enum class Machine { Unknown, X86, X64, Other, Arm64 };

struct FileFacts {
    std::wstring path;      // as the registry names it
    bool present = false;   // the file exists
    bool readable = false;  // it opens for reading
    bool isDll = false;     // a PE image marked as a DLL
    Machine machine = Machine::Unknown;
    std::wstring version;  // the file version from its version resource, "a.b.c.d"; empty if none
    // The version resource's CompanyName, ProductName and FileDescription: whose file it is.
    std::wstring company, product, description;
};

// CLSID\{class} of one hive in one view.
struct ClassEntry {
    bool present = false;
    std::wstring server;  // InprocServer32's default value, as written (quotes removed)
    FileFacts file;       // what `server` names
    std::wstring threadingModel;
    std::wstring typeLib;  // the class key's TypeLib value
};

// A ProgID key: its CLSID and, for the version-independent one, CurVer.
struct ProgIdEntry {
    bool present = false;
    std::wstring clsid;
    std::wstring curVer;
};

// TypeLib\{library}\1.0\0\win32 or win64, whichever the view's bitness loads.
struct TypeLibEntry {
    bool present = false;  // TypeLib\{library}\1.0 exists
    std::wstring path;     // the entry for the view's bitness; empty if missing
    FileFacts file;
};

// Interface\{IStavrel}: how hosts in another apartment reach the interface.
struct InterfaceEntry {
    bool present = false;
    std::wstring proxyStub;  // ProxyStubClsid32
    std::wstring typeLib;
};

// The class's entries under one classes root (HKLM\Software\Classes or HKCU\Software\Classes)
// as one registry view shows them.
struct HiveFacts {
    ClassEntry cls;
    ProgIdEntry progId;   // Ombrith.Stavrel
    ProgIdEntry progId1;  // Ombrith.Stavrel.1
    // The ProgID that Ombrith.Stavrel's CurVer names, if not Ombrith.Stavrel.1: reported, not
    // judged, since CLSIDFromProgID reads the ProgID's own CLSID.
    ProgIdEntry curVerTarget;
    TypeLibEntry typeLib;
    InterfaceEntry iface;
};

struct ViewFacts {
    int bitness = 0;  // 32 or 64: the hosts that read this view
    HiveFacts machine, user;
};

// One step of the live tries: its HRESULT, and whether it ran at all.
struct Try {
    bool ran = false;
    HRESULT hr = E_FAIL;
};

// The live tries, in the check's own bitness, as a host of that bitness would make them.
struct LiveTries {
    bool ran = false;
    Try progId, progId1;                     // CLSIDFromProgID for Ombrith.Stavrel, Ombrith.Stavrel.1
    std::wstring progIdClsid, progId1Clsid;  // what each answered
    Try create;                              // CoCreateInstance, in process
    std::wstring loadedDll;                  // the module that the creation loaded
    Try names;                               // GetIDsOfNames for the members the round trip uses
    Try putGet;                              // a value stored and read back under the check's own key
    bool valueMatched = false;               // the value read back is the one stored
};

struct Facts {
    std::wstring checkVersion;          // corvane-check's own version, which is Corvane's
    int ownBitness = 0;                 // 32 or 64
    bool windows64 = false;             // 64-bit Windows: hosts of both bitnesses can run
    bool windowsOnArm = false;          // an ARM64 processor: 64-bit hosts are ARM64 or x64 (emulated)
    std::wstring wineVersion;           // empty on Windows
    bool elevated = false;              // the check runs with administrator rights
    std::wstring windowsDir;            // C:\Windows, where the regsvr32 of each bitness lives
    std::vector<ViewFacts> views;       // the 32-bit view, and on 64-bit Windows the 64-bit one
    std::vector<FileFacts> candidates;  // Corvane DLLs found where they are usually put
    LiveTries live;
};

}  // namespace corvane::check
