#include "support/expected_entries.h"

#include "support/constants.h"

namespace corvane::test {
namespace {

bool Below(const std::wstring& path, const std::wstring& key) {
    return path == key || path.rfind(key + L"\\", 0) == 0;
}

Tree TreeOf(const std::wstring& modulePath, const std::vector<std::wstring>& keys) {
    std::vector<Entry> chosen;
    for (const Entry& e : ExpectedEntries(modulePath))
        for (const std::wstring& key : keys)
            if (Below(e.key, key)) chosen.push_back(e);
    return EntryTree(chosen);
}

}  // namespace

std::vector<Entry> ExpectedEntries(const std::wstring& modulePath) {
    const std::wstring c = kClassPath;
    return {
        {c, nullptr, L""},
        {c, L"", L"Stavrel Class"},
        {c + L"\\InprocServer32", nullptr, L""},
        {c + L"\\InprocServer32", L"", modulePath},
        {c + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {c + L"\\ProgID", nullptr, L""},
        {c + L"\\ProgID", L"", kProgId},
        {c + L"\\Programmable", nullptr, L""},
        {c + L"\\TypeLib", nullptr, L""},
        {c + L"\\TypeLib", L"", kLibidText},
        {c + L"\\VersionIndependentProgID", nullptr, L""},
        {c + L"\\VersionIndependentProgID", L"", kIndependentProgId},
        {kIndependentProgId, nullptr, L""},
        {kIndependentProgId, L"", L"Stavrel Class"},
        {std::wstring(kIndependentProgId) + L"\\CLSID", nullptr, L""},
        {std::wstring(kIndependentProgId) + L"\\CLSID", L"", kClsidText},
        {std::wstring(kIndependentProgId) + L"\\CurVer", nullptr, L""},
        {std::wstring(kIndependentProgId) + L"\\CurVer", L"", kProgId},
        {kProgId, nullptr, L""},
        {kProgId, L"", L"Stavrel Class"},
        {std::wstring(kProgId) + L"\\CLSID", nullptr, L""},
        {std::wstring(kProgId) + L"\\CLSID", L"", kClsidText},
    };
}

Tree EntryTree(const std::vector<Entry>& entries, const std::wstring& prefix) {
    Tree tree;
    for (const Entry& e : entries) {
        const std::wstring path = prefix.empty() ? e.key : prefix + L"\\" + e.key;
        tree.push_back(e.name ? SzLine(path, e.name, e.text) : KeyLine(path));
    }
    return Sorted(tree);
}

Tree ExpectedClassTree(const std::wstring& modulePath) { return TreeOf(modulePath, {kClassPath}); }
Tree ExpectedProgIdTrees() { return TreeOf(L"", {kProgId, kIndependentProgId}); }

}  // namespace corvane::test
