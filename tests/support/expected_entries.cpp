/*
 * Builds one flat table of expected keys and values for a module path and formats it as sorted
 * text lines, so it compares directly with a tree read from the registry. A view first filters the
 * table by key path, then formats what is left.
 */
#include "support/expected_entries.h"

#include "support/constants.h"

namespace corvane::test {
namespace {

// The added backslash limits the match to whole path parts: for key `A\B`, `A\B\C` is below it and
// `A\BC` is not.
bool Below(const std::wstring& path, const std::wstring& key) { return path == key || path.rfind(key + L"\\", 0) == 0; }

Tree TreeOf(const std::wstring& modulePath, const std::vector<std::wstring>& keys) {
    std::vector<Entry> chosen;
    // An entry is added once for each key it lies below, so a list with one key nested in another
    // would give duplicate lines.
    for (const Entry& e : ExpectedEntries(modulePath))
        for (const std::wstring& key : keys)
            if (Below(e.key, key)) chosen.push_back(e);
    return EntryTree(chosen);
}

}  // namespace

std::vector<Entry> ExpectedEntries(const std::wstring& modulePath) {
    const std::wstring c = kClassPath, versionIndependent = kIndependentProgId, versioned = kProgId;
    // Each key with its default value (none where null).
    const struct {
        std::wstring key;
        const wchar_t* text;
    } keys[] = {
        {c, L"Stavrel Class"},
        {c + L"\\ProgID", kProgId},
        {c + L"\\VersionIndependentProgID", kIndependentProgId},
        {c + L"\\Programmable", nullptr},
        {c + L"\\InprocServer32", modulePath.c_str()},
        {c + L"\\TypeLib", kLibidText},
        {versioned, L"Stavrel Class"},
        {versioned + L"\\CLSID", kClsidText},
        {versionIndependent, L"Stavrel Class"},
        {versionIndependent + L"\\CLSID", kClsidText},
        {versionIndependent + L"\\CurVer", kProgId},
    };
    std::vector<Entry> entries;
    for (const auto& k : keys) {
        // The key gets its own entry even without a default value, because a missing default and
        // an empty one give different trees.
        entries.push_back({k.key, nullptr, L""});
        if (k.text) entries.push_back({k.key, L"", k.text});
    }
    entries.push_back({c + L"\\InprocServer32", L"ThreadingModel", L"Apartment"});
    return entries;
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
// The empty module path doesn't matter here: it appears only below the class key, which this view
// filters out.
Tree ExpectedProgIdTrees() { return TreeOf(L"", {kProgId, kIndependentProgId}); }

}  // namespace corvane::test
