// A reader for the few parts of an MSFT type-library image that ITypeLib does not show: the
// imported library's file name, the types taken from it, and the parameter names as stored.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::test {

struct ImportedLibrary {
    GUID libid{};
    LCID lcid = 0;
    WORD major = 0, minor = 0;
    std::string file;
};

class MsftImage {
public:
    // An empty vector when the module has no TYPELIB resource `id` of that language.
    static std::vector<BYTE> ResourceBytes(const std::wstring& modulePath, WORD id, LANGID language);

    explicit MsftImage(std::vector<BYTE> bytes);
    bool valid() const { return valid_; }

    std::vector<ImportedLibrary> ImportedLibraries() const;
    // The GUIDs of the types taken from imported libraries.
    std::vector<GUID> ImportedTypes() const;
    // The type flags stored for type `index`.
    WORD TypeFlags(int index) const;
    // For each function of type `index`, the stored name of each parameter ("" for none).
    std::vector<std::vector<std::string>> ParameterNames(int index) const;

private:
    enum Segment { kTypeInfos = 0, kImpInfos = 1, kImpFiles = 2, kGuids = 5, kNames = 7 };
    int Int(size_t at) const;
    short Short(size_t at) const;
    size_t SegmentOffset(Segment s) const;
    int SegmentLength(Segment s) const;
    GUID Guid(int offset) const;
    std::string Name(int offset) const;

    std::vector<BYTE> bytes_;
    size_t segments_ = 0;
    bool valid_ = false;
};

}  // namespace corvane::test
