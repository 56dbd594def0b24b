#include "server/registrar/script_walk.h"

#include <oleauto.h>

#include "common/hresult.h"
#include "server/key_tree.h"
#include "server/registrar/registry_ops.h"
#include "server/registrar/script_text.h"

namespace corvane::registrar {
namespace {

// Keys that forced deletion never removes, whatever the script says.
const wchar_t* const kProtectedNames[] = {L"CLSID", L"TYPELIB"};

bool IsProtected(const ScriptNode& node) noexcept {
    for (const wchar_t* name : kProtectedNames) {
        if (EqualsNoCase(node.name, node.nameLength, name)) return true;
    }
    return false;
}

int HexDigit(wchar_t c) noexcept {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return 0;  // any other character counts as 0: binary values are read so, not refused
}

class Walk {
public:
    Walk(RegistrySeam& registry, const ScriptTree& tree) noexcept : registry_(registry), tree_(tree) {}

    HRESULT ApplyRoot(std::size_t root) noexcept {
        applied_ = root + 1;
        const HRESULT hr = ApplyBlock(root, tree_[root].root);
        if (FAILED(hr)) RemoveBlock(root, tree_[root].root, false, applied_);
        return hr;
    }
    void RemoveRoot(std::size_t root) noexcept { RemoveBlock(root, tree_[root].root, false, tree_[root].end); }

private:
    HRESULT ApplyBlock(std::size_t owner, HKEY parent) noexcept;
    HRESULT ApplyEntry(std::size_t i, HKEY parent, PlatformKey& current) noexcept;
    HRESULT WriteValue(HKEY key, const wchar_t* name, const ScriptNode& node) noexcept;
    void RemoveBlock(std::size_t owner, HKEY parent, bool skip, std::size_t end) noexcept;
    void RemoveEntry(std::size_t i, HKEY parent, bool skip, std::size_t end) noexcept;

    RegistrySeam& registry_;
    const ScriptTree& tree_;
    // The nodes before this one have been applied; a rollback removes no others.
    std::size_t applied_ = 0;
    BYTE binary_[kMaxToken / 2];
};

// ---- Apply ------------------------------------------------------------------------------

// The entries of the block of node `owner`; the block's current key is the one open key of
// this walk at its level.
HRESULT Walk::ApplyBlock(std::size_t owner, HKEY parent) noexcept {
    PlatformKey current(registry_);
    for (std::size_t i = owner + 1; i < tree_[owner].end; i = tree_[i].end)
        CORVANE_RETURN_IF_FAILED(ApplyEntry(i, parent, current));
    return S_OK;
}

// A key counts as applied once it is open, before its value is written: the rollback removes
// a key whose value failed. A value counts once it is written.
HRESULT Walk::ApplyEntry(std::size_t i, HKEY parent, PlatformKey& current) noexcept {
    const ScriptNode& node = tree_[i];
    if (node.kind == ScriptNode::Kind::Value) {
        CORVANE_RETURN_IF_FAILED(WriteValue(parent, node.name, node));
        applied_ = node.end;
        return S_OK;
    }
    if ((node.forceRemove || node.deleteOnly) && !IsProtected(node)) DeleteKeyTree(registry_, parent, node.name);
    if (node.deleteOnly) {
        // With its block: the remove walk takes a Delete entry for a key entry like any other.
        applied_ = node.end;
        return S_OK;
    }
    current.reset();
    if (OpenOrCreateKey(registry_, parent, node.name, current) != ERROR_SUCCESS) return DISP_E_EXCEPTION;
    applied_ = i + 1;
    if (node.type != REG_NONE) CORVANE_RETURN_IF_FAILED(WriteValue(current.get(), nullptr, node));
    return ApplyBlock(i, current.get());
}

// Writes the node's assignment (null name: the default value). A value that cannot be written
// fails the walk with the registry's error.
HRESULT Walk::WriteValue(HKEY key, const wchar_t* name, const ScriptNode& node) noexcept {
    const std::size_t length = node.dataLength;
    ULONG number = 0;
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    switch (node.type) {
    case REG_SZ:
        bytes = reinterpret_cast<const BYTE*>(node.data);
        size = static_cast<DWORD>((length + 1) * sizeof(wchar_t));
        break;
    case REG_DWORD:
        // The header declares the text non-const; the function only reads it.
        CORVANE_RETURN_IF_FAILED(::VarUI4FromStr(const_cast<wchar_t*>(node.data), LOCALE_INVARIANT, 0, &number));
        bytes = reinterpret_cast<const BYTE*>(&number);
        size = sizeof(number);
        break;
    default:  // REG_BINARY: pairs of hexadecimal digits, high digit first
        if (length % 2 != 0) return E_FAIL;
        for (std::size_t i = 0; i < length / 2; ++i)
            binary_[i] = static_cast<BYTE>(HexDigit(node.data[2 * i]) << 4 | HexDigit(node.data[2 * i + 1]));
        bytes = binary_;
        size = static_cast<DWORD>(length / 2);
        break;
    }
    CORVANE_RETURN_IF_WIN32_ERROR(registry_.RegSetValueExW(key, name, 0, node.type, bytes, size));
    return S_OK;
}

// ---- Remove -----------------------------------------------------------------------------

// The entries of the block of node `owner` that come before node `end`. In skip mode the
// registry is not touched.
void Walk::RemoveBlock(std::size_t owner, HKEY parent, bool skip, std::size_t end) noexcept {
    for (std::size_t i = owner + 1; i < tree_[owner].end && i < end; i = tree_[i].end)
        RemoveEntry(i, parent, skip, end);
}

// A key that cannot be opened is not there: its block is walked in skip mode, which ends with
// the entry. A key that still has subkeys after its block holds keys the script does not name,
// and stays with them. The key's assignment goes with the key.
void Walk::RemoveEntry(std::size_t i, HKEY parent, bool skip, std::size_t end) noexcept {
    const ScriptNode& node = tree_[i];
    if (node.kind == ScriptNode::Kind::Value) {
        if (!skip) registry_.RegDeleteValueW(parent, node.name);
        return;
    }
    PlatformKey key(registry_);
    // A name too long for the registry names no key there.
    const bool keySkip = skip || node.nameLength > kMaxName ||
                         OpenKeyForRemoval(registry_, parent, node.name, key) != ERROR_SUCCESS;
    RemoveBlock(i, key.get(), keySkip, end);
    if (keySkip || HasSubkeys(registry_, key.get())) return;
    key.reset();
    if (!node.noRemove) registry_.RegDeleteKeyW(parent, node.name);
}

}  // namespace

HRESULT ApplyScript(RegistrySeam& registry, const ScriptTree& tree, bool reg) noexcept {
    Walk walk(registry, tree);
    for (std::size_t root = 0; root < tree.size(); root = tree[root].end) {
        if (!reg) {
            walk.RemoveRoot(root);
            continue;
        }
        CORVANE_RETURN_IF_FAILED(walk.ApplyRoot(root));
    }
    return S_OK;
}

}  // namespace corvane::registrar
