// The live tries, in this program's own bitness, as a script host makes them: CLSIDFromProgID
// for both ProgIDs, CoCreateInstance in process, GetIDsOfNames, and a value stored and read back
// through IDispatch under a key of its own, HKEY_CURRENT_USER\Software\Ombrith\Corvane Check
// {fresh GUID}, which no one else uses; it removes that key again, and
// HKEY_CURRENT_USER\Software\Ombrith when the tries created it. Nothing that was there before
// the tries is written or removed.
#pragma once

#include "check/facts.h"

namespace corvane::check {

// The application name's start; a fresh GUID follows, so that the key is new.
inline constexpr wchar_t kScratchApplication[] = L"Corvane Check ";
inline constexpr wchar_t kScratchValue[] = L"Probe";

LiveTries RunLiveTries();

}  // namespace corvane::check
