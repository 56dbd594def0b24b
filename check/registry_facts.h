// Reads the class's entries under one classes root, in one registry view, without changing
// anything: the class key, both ProgIDs, the type library's entry for the view's bitness and
// the interface key. Only the paths of the files they name are filled in; file_facts.h reads
// the files.
#pragma once

#include <windows.h>

#include "check/facts.h"

namespace corvane::check {

// `classes` is the path of the classes root below `root` (Software\Classes); `view` is
// KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0 for the keys that each view has of its own (CLSID,
// Interface), `shared` the same for the keys both views share (the ProgIDs, TypeLib); `bitness`
// picks the type library's win32 or win64 entry.
HiveFacts ReadHive(HKEY root, const wchar_t* classes, REGSAM view, REGSAM shared, int bitness);

}  // namespace corvane::check
