// A preprocessed registration script parsed into a flat array of nodes, before anything is
// applied to the registry: every syntax error is found here.
//
//   script   = { root-key "{" block }          root-key: HKCR, HKEY_CLASSES_ROOT, HKCU, ...
//   block    = { entry } "}"
//   entry    = ("ForceRemove" | "Delete") key-entry
//            | ["NoRemove"] ( "val" name "=" type data | key-entry )
//   key-entry = name [ "=" type data ] [ "{" block ]      type: s (REG_SZ), d (REG_DWORD), b (REG_BINARY)
//
// A key name is one key: never empty, no backslash. The data is kept as text; it is converted
// when the value is written.
#pragma once

#include <windows.h>

#include <cstddef>

#include "common/growable_buffer.h"
#include "common/memory_seam.h"

namespace corvane::registrar {

// Longest value name of a val entry, and longest key name the unregister pass looks for: a
// longer one names no key the registry can hold.
constexpr std::size_t kMaxName = 259;

// A root block, a key entry or a val entry. The nodes are in script order, each followed by
// the entries of its block: the children of node i start at i + 1, and each child's `end` is
// where the next one starts.
struct ScriptNode {
    enum class Kind : unsigned char { Root, Key, Value };
    Kind kind;
    bool forceRemove;  // ForceRemove: the key's tree is deleted before the key is created
    bool deleteOnly;   // Delete: the key's tree is deleted and nothing of the entry is written
    // The unregister pass keeps the key: NoRemove on this entry or an earlier one of its block.
    bool noRemove;
    DWORD type;           // of the assignment; REG_NONE when there is none
    HKEY root;            // Root: the predefined key
    const wchar_t* name;  // Key, Value: NUL-terminated
    std::size_t nameLength;
    const wchar_t* data;  // the assignment's data, NUL-terminated
    std::size_t dataLength;
    std::size_t end;  // one past the last node of this node's block
};

class ScriptTree {
public:
    explicit ScriptTree(MemorySeam& memory) noexcept;
    ~ScriptTree();
    ScriptTree(const ScriptTree&) = delete;
    ScriptTree& operator=(const ScriptTree&) = delete;

    // Parses the whole text. DISP_E_EXCEPTION for any syntax error, E_OUTOFMEMORY when the
    // nodes or their names cannot be allocated; the tree is then incomplete and must not be
    // applied.
    HRESULT Parse(const wchar_t* text, std::size_t length) noexcept;

    const ScriptNode& operator[](std::size_t i) const noexcept { return nodes()[i]; }
    std::size_t size() const noexcept { return nodes_.size() / sizeof(ScriptNode); }

private:
    class Parser;
    // Appends a node; false when the array cannot grow.
    bool Add(const ScriptNode& node) noexcept;
    ScriptNode& at(std::size_t i) noexcept { return nodes()[i]; }
    ScriptNode* nodes() const noexcept { return reinterpret_cast<ScriptNode*>(nodes_.data()); }

    MemorySeam& memory_;
    GrowableBuffer nodes_;  // the nodes, in script order
    // The names and data of all nodes, one NUL-terminated text after the other.
    wchar_t* texts_ = nullptr;
    std::size_t textsRoom_ = 0;
    std::size_t textsUsed_ = 0;
};

}  // namespace corvane::registrar
