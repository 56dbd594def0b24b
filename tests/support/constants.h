// Texts and numbers the tests share: the server's GUIDs as registry text, its ProgIDs, the
// standard OLE type library, the resources' language, the bitness.
#pragma once

#include <windows.h>

namespace corvane::test {

inline constexpr wchar_t kClsidText[] = L"{5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035}";
inline constexpr wchar_t kLibidText[] = L"{73F0C2D9-6B18-4E5A-8C37-A94D1E60B582}";
inline constexpr wchar_t kIidText[] = L"{9C41B6E8-2F73-4D85-B0A6-E18F53C7D249}";
inline constexpr wchar_t kClassPath[] = L"CLSID\\{5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035}";
inline constexpr wchar_t kProgId[] = L"Ombrith.Stavrel.1";
inline constexpr wchar_t kIndependentProgId[] = L"Ombrith.Stavrel";

// The standard OLE type library (stdole2.tlb), which the server's library imports.
inline constexpr GUID kStdOleLibid = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The language of the DLL's resources: English (United Kingdom).
inline constexpr LANGID kEnglishUk = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK);
inline constexpr bool kIs64Bit = sizeof(void*) == 8;
// The processor the test program is built for, as Windows names it: PROCESSOR_ARCHITECTURE,
// and a manifest's processorArchitecture. Named by the compiler, not by the pointer size, so that
// a build that picks another architecture's files shows.
#if defined(__aarch64__)
inline constexpr char kProcessorArchitecture[] = "ARM64";
inline constexpr char kManifestArchitecture[] = "arm64";
#elif defined(__x86_64__)
inline constexpr char kProcessorArchitecture[] = "AMD64";
inline constexpr char kManifestArchitecture[] = "amd64";
#elif defined(__i386__)
inline constexpr char kProcessorArchitecture[] = "x86";
inline constexpr char kManifestArchitecture[] = "x86";
#else
#error "constants.h: an architecture Corvane is not built for"
#endif
// What an out pointer holds before a call, so that one the call does not set shows.
inline void* const kGarbage = reinterpret_cast<void*>(static_cast<UINT_PTR>(0xDEADBEEF));

}  // namespace corvane::test
