#include "check/file_facts.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "check/identifiers.h"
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
    case IMAGE_FILE_MACHINE_ARM64: facts.machine = Machine::Arm64; break;
    default: facts.machine = Machine::Other; break;
    }
    facts.isDll = (nt.header.Characteristics & IMAGE_FILE_DLL) != 0;
}

// One block of a version resource (VS_VERSIONINFO, StringFileInfo, a string table, a string):
// a header of three WORDs, its key, its value, then its children, each part aligned to 4 bytes
// from the resource's start.
struct VersionBlock {
    const BYTE* base = nullptr;  // the resource's start, from which alignment counts
    size_t begin = 0, end = 0;   // the block within the resource
    std::wstring key;
    size_t value = 0, valueBytes = 0;
    size_t children = 0;
};

size_t Aligned(size_t offset) { return (offset + 3) & ~size_t{3}; }

// The block at `offset`, within `limit`; false for a block that does not fit.
bool ReadBlock(const BYTE* base, size_t offset, size_t limit, bool textValue, VersionBlock& block) {
    WORD header[3];
    if (offset + sizeof header > limit) return false;
    memcpy(header, base + offset, sizeof header);
    const size_t length = header[0];
    if (length < sizeof header || offset + length > limit) return false;
    block = VersionBlock{base, offset, offset + length, {}, 0, 0, 0};
    size_t at = offset + sizeof header;
    for (;;) {  // the key, up to its terminating zero
        if (at + sizeof(wchar_t) > block.end) return false;
        wchar_t c;
        memcpy(&c, base + at, sizeof c);
        at += sizeof c;
        if (c == L'\0') break;
        block.key += c;
    }
    block.value = Aligned(at);
    // A text value's length counts characters, a binary one's bytes.
    block.valueBytes = std::min<size_t>(header[1] * (textValue ? sizeof(wchar_t) : 1),
                                        block.end - std::min(block.end, block.value));
    block.children = Aligned(block.value + block.valueBytes);
    return true;
}

template <typename F>
void ForEachChild(const VersionBlock& parent, bool textValues, F visit) {
    VersionBlock child;
    for (size_t at = parent.children; at < parent.end && ReadBlock(parent.base, at, parent.end, textValues, child);
         at = Aligned(child.end)) {
        visit(child);
    }
}

std::wstring TextOf(const VersionBlock& block) {
    std::wstring text(block.valueBytes / sizeof(wchar_t), L'\0');
    memcpy(text.data(), block.base + block.value, text.size() * sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
}

// The file version and the strings of the first string table.
void ReadVersionResource(const BYTE* data, size_t size, FileFacts& facts) {
    VersionBlock root;
    if (!ReadBlock(data, 0, size, false, root) || root.key != L"VS_VERSION_INFO") return;
    VS_FIXEDFILEINFO info{};
    if (root.valueBytes >= sizeof info) {
        memcpy(&info, data + root.value, sizeof info);
        if (info.dwSignature == VS_FFI_SIGNATURE) {
            wchar_t text[64];
            std::swprintf(text, std::size(text), L"%u.%u.%u.%u", HIWORD(info.dwFileVersionMS),
                          LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
            facts.version = text;
        }
    }
    bool tableRead = false;
    ForEachChild(root, true, [&](const VersionBlock& fileInfo) {
        if (fileInfo.key != L"StringFileInfo") return;
        ForEachChild(fileInfo, true, [&](const VersionBlock& table) {
            if (tableRead) return;
            tableRead = true;
            ForEachChild(table, true, [&](const VersionBlock& value) {
                if (value.key == L"CompanyName") facts.company = TextOf(value);
                if (value.key == L"ProductName") facts.product = TextOf(value);
                if (value.key == L"FileDescription") facts.description = TextOf(value);
            });
        });
    });
}

// The version resource read from the file's image, mapped as the loader maps it but with no
// code of it run: the resource functions take the view's base as the module. Read from the open
// file, so any path length will do (the loader's data-file load is limited to MAX_PATH under
// Wine), and no library is needed but kernel32 (VERSION.dll would be looked up in this
// program's folder).
struct UnmapView {
    void operator()(void* view) const noexcept { ::UnmapViewOfFile(view); }
};

void ReadVersion(HANDLE file, FileFacts& facts) {
    UniqueHandle mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
    if (!mapping) return;
    Unique<void*, UnmapView> view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return;
    const HMODULE image = static_cast<HMODULE>(view.get());
    HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    HGLOBAL loaded = found ? ::LoadResource(image, found) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) return;
    ReadVersionResource(static_cast<const BYTE*>(data), ::SizeofResource(image, found), facts);
}

// A form of `path` that the file functions and the loader take at any length: a path longer than
// the longest a host loads a DLL by gets the \\?\ prefix (\\?\UNC\ for a share), after the
// normalisation that the prefix turns off. Shorter paths are taken as they are.
std::wstring AnyLengthPath(const std::wstring& path) {
    if (path.size() <= kLongestHostPath) return path;
    std::wstring full(::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD n = full.empty()
                        ? 0
                        : ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool RunsUnderWow64() {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace

FileFacts ReadFileFacts(const std::wstring& path, bool native) {
    FileFacts facts;
    facts.path = path;
    // A path without a folder names no one file: each host looks for it in its own folders.
    if (!IsFullPath(path)) return facts;
    FileSystemRedirectionOff redirection(native && RunsUnderWow64());
    const std::wstring file = AnyLengthPath(path);
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    facts.present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!facts.present) return facts;
    HANDLE opened = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    UniqueHandle handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    facts.readable = static_cast<bool>(handle);
    if (!handle) return facts;
    ReadImageHeaders(handle.get(), facts);
    ReadVersion(handle.get(), facts);
    return facts;
}

}  // namespace corvane::check
