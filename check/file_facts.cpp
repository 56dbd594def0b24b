#include "check/file_facts.h"

#include <windows.h>

#include <cstdio>
#include <iterator>
#include <vector>

#include "common/handles.h"

namespace corvane::check {

namespace {

bool ReadAt(HANDLE file, LONGLONG offset, void* buffer, DWORD size) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD read = 0;
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::ReadFile(file, buffer, size, &read, nullptr) &&
           read == size;
}

// The PE headers: the machine the image is built for and whether it is a DLL.
void ReadImageHeaders(HANDLE file, FileFacts& facts) {
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(file, 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) return;
    struct {
        DWORD signature;
        IMAGE_FILE_HEADER header;
    } nt{};
    if (!ReadAt(file, dos.e_lfanew, &nt, sizeof nt) || nt.signature != IMAGE_NT_SIGNATURE) return;
    switch (nt.header.Machine) {
    case IMAGE_FILE_MACHINE_I386: facts.machine = Machine::X86; break;
    case IMAGE_FILE_MACHINE_AMD64: facts.machine = Machine::X64; break;
    default: facts.machine = Machine::Other; break;
    }
    facts.isDll = (nt.header.Characteristics & IMAGE_FILE_DLL) != 0;
}

std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info) {
        return {};
    }
    wchar_t text[64];
    std::swprintf(text, std::size(text), L"%u.%u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                  HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
    return text;
}

bool RunsUnderWow64() {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace

FileFacts ReadFileFacts(const std::wstring& path, bool native) {
    FileFacts facts;
    facts.path = path;
    if (path.empty()) return facts;
    FileSystemRedirectionOff redirection(native && RunsUnderWow64());
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    facts.present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!facts.present) return facts;
    HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    UniqueHandle file(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    facts.readable = static_cast<bool>(file);
    if (!file) return facts;
    ReadImageHeaders(file.get(), facts);
    facts.version = FileVersion(path);
    return facts;
}

}  // namespace corvane::check
