#include "server/registration/registrar/script_walk.h"

#include <oleauto.h>

#include "common/hresult.h"
#include "common/value_read.h"
#include "server/registration/key_tree.h"
#include "server/registration/registrar/registry_ops.h"
#include "server/registration/registrar/script_text.h"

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

// What the register pass did at one node, for its rollback. Each node is applied at most once.
struct Step {
    bool opened;    // key entry: its key was opened or created
    bool created;   // ... and the creation made it new
    bool wrote;     // the entry's value was written
    bool hadValue;  // ... over a value of that name, kept here
    DWORD type;
    DWORD size;
    BYTE* data;  // through the memory seam
};

// The block walk over one parsed script: the register pass with its rollback, or the unregister
// pass.
class BlockWalk {
public:
    BlockWalk(RegistrySeam& registry, MemorySeam& memory, const ScriptTree& tree) noexcept
        : registry_(registry), memory_(memory), tree_(tree) {}
    ~BlockWalk() {
        if (!steps_) return;
        for (std::size_t i = 0; i < tree_.size(); ++i) FreeValue(steps_[i]);
        memory_.Free(steps_);
    }
    BlockWalk(const BlockWalk&) = delete;
    BlockWalk& operator=(const BlockWalk&) = delete;

    // The record of the register pass; false when it cannot be allocated.
    bool PrepareSteps() noexcept {
        if (tree_.size() == 0) return true;
        steps_ = static_cast<Step*>(memory_.Alloc(tree_.size() * sizeof(Step)));
        if (!steps_) return false;
        for (std::size_t i = 0; i < tree_.size(); ++i) steps_[i] = Step{};
        return true;
    }
    HRESULT RegisterRoot(std::size_t root) noexcept {
        const HRESULT hr = RegisterBlock(root, tree_[root].root);
        if (FAILED(hr)) UndoBlock(root, tree_[root].root);
        return hr;
    }
    void UnregisterRoot(std::size_t root) noexcept { UnregisterBlock(root, tree_[root].root, false); }

private:
    HRESULT RegisterBlock(std::size_t owner, HKEY parent) noexcept;
    HRESULT RegisterEntry(std::size_t i, HKEY parent, SeamKey& current) noexcept;
    HRESULT WriteValue(HKEY key, const wchar_t* name, const ScriptNode& node, Step& step) noexcept;
    HRESULT KeepValue(HKEY key, const wchar_t* name, Step& step) noexcept;
    void FreeValue(Step& step) noexcept;
    void UndoBlock(std::size_t owner, HKEY parent) noexcept;
    void UndoEntry(std::size_t i, HKEY parent) noexcept;
    void UndoValue(HKEY key, const wchar_t* name, const Step& step) noexcept;
    void UnregisterBlock(std::size_t owner, HKEY parent, bool skip) noexcept;
    void UnregisterEntry(std::size_t i, HKEY parent, bool skip) noexcept;

    RegistrySeam& registry_;
    MemorySeam& memory_;
    const ScriptTree& tree_;
    Step* steps_ = nullptr;  // one per node, in the register pass
    BYTE binary_[kMaxToken / 2];
};

// ---- Register pass ----------------------------------------------------------------------

// The entries of the block of node `owner`; the block's current key is the one open key of
// this walk at its level.
HRESULT BlockWalk::RegisterBlock(std::size_t owner, HKEY parent) noexcept {
    SeamKey current(registry_);
    for (std::size_t i = owner + 1; i < tree_[owner].end; i = tree_[i].end)
        CORVANE_RETURN_IF_FAILED(RegisterEntry(i, parent, current));
    return S_OK;
}

// What a ForceRemove or Delete entry deletes is not recorded: the script asked for it, and it
// stays deleted when the pass fails later.
HRESULT BlockWalk::RegisterEntry(std::size_t i, HKEY parent, SeamKey& current) noexcept {
    const ScriptNode& node = tree_[i];
    Step& step = steps_[i];
    if (node.kind == ScriptNode::Kind::Value) return WriteValue(parent, node.name, node, step);
    if ((node.forceRemove || node.deleteOnly) && !IsProtected(node)) DeleteKeyTree(registry_, parent, node.name);
    if (node.deleteOnly) return S_OK;
    current.reset();
    if (OpenOrCreateKey(registry_, parent, node.name, current, step.created) != ERROR_SUCCESS) return DISP_E_EXCEPTION;
    step.opened = true;
    if (node.type != REG_NONE) CORVANE_RETURN_IF_FAILED(WriteValue(current.get(), nullptr, node, step));
    return RegisterBlock(i, current.get());
}

// Writes the node's assignment (null name: the default value), keeping the value it replaces.
// A value that cannot be written, or whose old value cannot be kept, fails the walk.
HRESULT BlockWalk::WriteValue(HKEY key, const wchar_t* name, const ScriptNode& node, Step& step) noexcept {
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
    CORVANE_RETURN_IF_FAILED(KeepValue(key, name, step));
    CORVANE_RETURN_IF_WIN32_ERROR(registry_.RegSetValueExW(key, name, 0, node.type, bytes, size));
    step.wrote = true;
    return S_OK;
}

// Reads the value the write will replace, type and bytes (a value of no data is kept as such);
// none is there when it is not found, also when it went between the queries. The read is the
// bounded one: a value that another writer grows past its last data query cannot be kept, and
// the walk then fails with ERROR_MORE_DATA before it writes the value, as for any other value
// that cannot be kept.
HRESULT BlockWalk::KeepValue(HKEY key, const wchar_t* name, Step& step) noexcept {
    FreeValue(step);
    BlockRoom room(memory_);
    ValueData kept;
    CORVANE_RETURN_IF_FAILED(ReadRegistryValue(registry_, key, name, NoData::Read, room, kept));
    if (kept.status == ERROR_FILE_NOT_FOUND) return S_OK;
    CORVANE_RETURN_IF_WIN32_ERROR(kept.status);
    step.type = kept.type;
    step.size = kept.bytes;
    step.data = room.release();
    step.hadValue = true;
    return S_OK;
}

void BlockWalk::FreeValue(Step& step) noexcept {
    if (step.data) memory_.Free(step.data);
    step.data = nullptr;
    step.hadValue = false;
}

// ---- Rollback of the register pass ------------------------------------------------------

// The rollback of a failed register pass: the entries of the block of node `owner`, last
// first, so that a value written twice gets back the value from before the first write.
void BlockWalk::UndoBlock(std::size_t owner, HKEY parent) noexcept {
    std::size_t after = tree_[owner].end;
    for (;;) {
        std::size_t last = after;
        for (std::size_t i = owner + 1; i < after; i = tree_[i].end) last = i;
        if (last == after) return;
        UndoEntry(last, parent);
        after = last;
    }
}

// A key that cannot be opened any more was deleted by a later ForceRemove or Delete entry,
// with all that the pass wrote below it. A key the pass created goes last, when nothing is
// left below it, unless the unregister pass would keep it too (NoRemove). A protected name
// is no reason to keep it: that guards only forced deletion, and the ProgID's own CLSID
// subkey has that name.
void BlockWalk::UndoEntry(std::size_t i, HKEY parent) noexcept {
    const ScriptNode& node = tree_[i];
    const Step& step = steps_[i];
    if (node.kind == ScriptNode::Kind::Value) {
        UndoValue(parent, node.name, step);
        return;
    }
    if (!step.opened) return;
    SeamKey key(registry_);
    if (OpenKeyForRemoval(registry_, parent, node.name, key) != ERROR_SUCCESS) return;
    UndoBlock(i, key.get());
    UndoValue(key.get(), nullptr, step);
    if (!step.created || node.noRemove || HasSubkeys(registry_, key.get())) return;
    key.reset();
    registry_.RegDeleteKeyW(parent, node.name);
}

// Puts back the value a write replaced, or deletes the one it added.
void BlockWalk::UndoValue(HKEY key, const wchar_t* name, const Step& step) noexcept {
    if (!step.wrote) return;
    if (step.hadValue)
        registry_.RegSetValueExW(key, name, 0, step.type, step.data, step.size);
    else
        registry_.RegDeleteValueW(key, name);
}

// ---- Unregister pass --------------------------------------------------------------------

// The entries of the block of node `owner`. In skip mode the registry is not touched.
void BlockWalk::UnregisterBlock(std::size_t owner, HKEY parent, bool skip) noexcept {
    for (std::size_t i = owner + 1; i < tree_[owner].end; i = tree_[i].end) UnregisterEntry(i, parent, skip);
}

// A key that cannot be opened is not there: its block is walked in skip mode, which ends with
// the entry. A key that still has subkeys after its block holds keys the script does not name,
// and stays with them. The key's assignment goes with the key.
void BlockWalk::UnregisterEntry(std::size_t i, HKEY parent, bool skip) noexcept {
    const ScriptNode& node = tree_[i];
    if (node.kind == ScriptNode::Kind::Value) {
        if (!skip) registry_.RegDeleteValueW(parent, node.name);
        return;
    }
    SeamKey key(registry_);
    // A name too long for the registry names no key there.
    const bool keySkip = skip || node.nameLength > kMaxName ||
                         OpenKeyForRemoval(registry_, parent, node.name, key) != ERROR_SUCCESS;
    UnregisterBlock(i, key.get(), keySkip);
    if (keySkip || HasSubkeys(registry_, key.get())) return;
    key.reset();
    if (!node.noRemove) registry_.RegDeleteKeyW(parent, node.name);
}

}  // namespace

HRESULT ApplyScript(RegistrySeam& registry, MemorySeam& memory, const ScriptTree& tree, bool reg) noexcept {
    BlockWalk walk(registry, memory, tree);
    if (reg && !walk.PrepareSteps()) return E_OUTOFMEMORY;
    for (std::size_t root = 0; root < tree.size(); root = tree[root].end) {
        if (!reg) {
            walk.UnregisterRoot(root);
            continue;
        }
        CORVANE_RETURN_IF_FAILED(walk.RegisterRoot(root));
    }
    return S_OK;
}

}  // namespace corvane::registrar
