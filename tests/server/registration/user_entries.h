// The server's keys below a classes root, read as one tree, and where they stand: in the
// per-user classes (HKEY_CURRENT_USER\Software\Classes) and machine-wide, in either registry
// view. Shared by the tests of DllInstall and of regsvr32 /n /i:user.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/handles.h"
#include "server_entries.h"

namespace corvane::test {

// What registration writes below a classes root: both ProgID keys, the class key, and the
// keys of the type library and of its interface.
std::vector<std::wstring> ServerKeyPaths();

// Every key of ServerKeyPaths that exists below `classesRoot`, as one sorted tree.
Tree ServerTrees(HKEY classesRoot);

// HKEY_CURRENT_USER\Software\Classes, opened for reading; empty when it is missing.
UniqueHkey OpenUserClasses();
Tree UserTree(const std::wstring& path);  // one key tree of the per-user classes
Tree UserServerTrees();                   // ServerTrees of the per-user classes
Tree UserProgIdTrees();
// The per-user type library registration of this architecture (win32 or win64) and its help
// directory; empty when missing.
std::wstring UserTypeLibPath();
std::wstring UserHelpDir();

// The keys of ServerKeyPaths that exist machine-wide, as "64:path" or "32:path" for the view
// they are seen in (a key shared by both views is listed twice).
std::vector<std::wstring> MachineServerKeys();

// Removes the server's keys from the per-user classes, with their Wow6432Node twins.
void RemoveUserServerEntries();

// Whether HKEY_CLASSES_ROOT names the machine's classes in this process, as it does when no
// mapping (RegOverridePredefKey) is left in place: a key created through it lands there.
bool ClassesRootIsMachineWide();

}  // namespace corvane::test
