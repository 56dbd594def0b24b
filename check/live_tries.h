// The live tries, in this program's own bitness, as a script host makes them: CLSIDFromProgID
// for both ProgIDs, CoCreateInstance in process, GetIDsOfNames, and a value stored and read back
// through IDispatch under HKEY_CURRENT_USER\Software\Ombrith\Corvane Check, which is removed
// again (with HKEY_CURRENT_USER\Software\Ombrith when the tries created it).
#pragma once

#include "check/facts.h"

namespace corvane::check {

inline constexpr wchar_t kScratchApplication[] = L"Corvane Check";
inline constexpr wchar_t kScratchValue[] = L"Probe";

LiveTries RunLiveTries();

}  // namespace corvane::check
