/*
 * Decodes a type-library image held in memory, such as the TYPELIB resource that ResourceBytes
 * copies out of a module. The constructor checks the header and locates the segment table;
 * SegmentOffset and SegmentLength read that table, and the other readers add segment-relative
 * offsets to it to reach GUIDs, names and records. Integer fields go through Int or Short, which
 * give 0 for a field beyond the end. The public readers return empty or 0 when the image is not
 * valid.
 */
#include "msft_image.h"

#include <cstring>

#include "common/handles.h"

namespace corvane::test {
namespace {
constexpr int kMagic = 0x5446534D;  // "MSFT"
constexpr size_t kHeaderSize = 0x54;
constexpr int kHelpDllFlag = 0x100;
constexpr size_t kTypeInfoSize = 0x64;
constexpr size_t kParameterSize = 12;
}  // namespace

std::vector<BYTE> MsftImage::ResourceBytes(const std::wstring& modulePath, WORD id, LANGID language) {
    // Mapping as a data file runs no code of the module and loads none of its dependencies.
    UniqueModule module(::LoadLibraryExW(modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return {};
    HRSRC info = ::FindResourceExW(module.get(), L"TYPELIB", MAKEINTRESOURCEW(id), language);
    HGLOBAL data = info ? ::LoadResource(module.get(), info) : nullptr;
    const BYTE* p = data ? static_cast<const BYTE*>(::LockResource(data)) : nullptr;
    // The bytes are copied because the resource pointer is good only while the module stays
    // loaded.
    return p ? std::vector<BYTE>(p, p + ::SizeofResource(module.get(), info)) : std::vector<BYTE>{};
}

MsftImage::MsftImage(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < kHeaderSize || Int(0) != kMagic) return;
    const int flags = Int(0x14);
    const int typeInfos = Int(0x20);
    // The segment table follows the header, an optional 4-byte field and one 4-byte entry per
    // type. With the flag set and two types it starts at 84 + 4 + 8 = 96.
    segments_ = kHeaderSize + ((flags & kHelpDllFlag) ? 4 : 0) + 4 * static_cast<size_t>(typeInfos);
    // The table has 15 entries of 16 bytes, so a table at 96 needs an image of at least 336 bytes.
    valid_ = segments_ + 15 * 16 <= bytes_.size();
}

int MsftImage::Int(size_t at) const {
    int v = 0;
    if (at + sizeof v <= bytes_.size()) std::memcpy(&v, &bytes_[at], sizeof v);
    return v;
}

short MsftImage::Short(size_t at) const {
    short v = 0;
    if (at + sizeof v <= bytes_.size()) std::memcpy(&v, &bytes_[at], sizeof v);
    return v;
}

// An entry begins with its offset and length: for kNames, 7, they lie at segments_ + 112 and
// segments_ + 116.
size_t MsftImage::SegmentOffset(Segment s) const { return static_cast<size_t>(Int(segments_ + 16 * s)); }
int MsftImage::SegmentLength(Segment s) const { return Int(segments_ + 16 * s + 4); }

GUID MsftImage::Guid(int offset) const {
    GUID g{};
    const size_t at = SegmentOffset(kGuids) + offset;
    // A negative offset, or one that runs past the image, gives the all-zero GUID.
    if (offset >= 0 && at + sizeof g <= bytes_.size()) std::memcpy(&g, &bytes_[at], sizeof g);
    return g;
}

// A name entry: hash reference, next in chain, length in its low byte, then the characters.
std::string MsftImage::Name(int offset) const {
    if (offset < 0) return "";
    const size_t at = SegmentOffset(kNames) + offset;
    const size_t length = static_cast<size_t>(Int(at + 8) & 0xFF);
    if (at + 12 + length > bytes_.size()) return "";
    return std::string(reinterpret_cast<const char*>(&bytes_[at + 12]), length);
}

// An import-file entry: GUID offset, locale, major and minor version, length << 2, the name,
// padded to four bytes.
std::vector<ImportedLibrary> MsftImage::ImportedLibraries() const {
    std::vector<ImportedLibrary> out;
    if (!valid_) return out;
    size_t at = SegmentOffset(kImpFiles);
    const size_t end = at + SegmentLength(kImpFiles);
    while (at + 14 <= end && end <= bytes_.size()) {
        ImportedLibrary lib;
        lib.libid = Guid(Int(at));
        lib.lcid = static_cast<LCID>(Int(at + 4));
        lib.major = static_cast<WORD>(Short(at + 8));
        lib.minor = static_cast<WORD>(Short(at + 10));
        // The cast to unsigned keeps a large stored value from turning negative before the shift.
        // A stored 44 means 11 characters.
        const size_t length = static_cast<unsigned short>(Short(at + 12)) >> 2;
        if (at + 14 + length > end) break;
        lib.file.assign(reinterpret_cast<const char*>(&bytes_[at + 14]), length);
        out.push_back(lib);
        // An entry at 512 with an 11-character name ends at 537, so the next one starts at 540.
        at = (at + 14 + length + 3) & ~size_t{3};
    }
    return out;
}

// An import entry: flags, import-file offset, GUID offset of the type.
std::vector<GUID> MsftImage::ImportedTypes() const {
    std::vector<GUID> out;
    if (!valid_) return out;
    const size_t at = SegmentOffset(kImpInfos);
    // A partial entry at the end of the segment is ignored.
    for (int i = 0; i + 12 <= SegmentLength(kImpInfos); i += 12) out.push_back(Guid(Int(at + i + 8)));
    return out;
}

WORD MsftImage::TypeFlags(int index) const {
    return valid_ ? static_cast<WORD>(Int(SegmentOffset(kTypeInfos) + kTypeInfoSize * index + 0x30)) : 0;
}

// The functions of a type start at its member offset, after one length field; each record
// gives its size in the low word of its first field and ends in its parameter entries
// (type, name offset, flags).
std::vector<std::vector<std::string>> MsftImage::ParameterNames(int index) const {
    std::vector<std::vector<std::string>> out;
    if (!valid_) return out;
    const size_t info = SegmentOffset(kTypeInfos) + kTypeInfoSize * index;
    const int functions = Int(info + 0x18) & 0xFFFF;
    size_t record = static_cast<size_t>(Int(info + 4)) + 4;
    for (int j = 0; j < functions && record + 24 <= bytes_.size(); ++j) {
        const size_t size = static_cast<size_t>(Int(record) & 0xFFFF);
        const size_t params = static_cast<size_t>(Short(record + 20));
        std::vector<std::string> names;
        // Parameter entries are counted back from the record's end, so optional fields before them
        // do not matter. In a 48-byte record with one parameter the entry starts at 36 and its
        // name offset is at 40.
        for (size_t p = 0; p < params; ++p)
            names.push_back(Name(Int(record + size - kParameterSize * (params - p) + 4)));
        out.push_back(names);
        record += size;
    }
    return out;
}

}  // namespace corvane::test
