#include "server/registration/registrar/script_tree.h"

#include <cstring>
#include <cwchar>

#include "common/hresult.h"
#include "server/registration/registrar/script_text.h"

namespace corvane::registrar {
namespace {

struct RootKey {
    const wchar_t* name;
    HKEY key;
};
// Searched in this order, the short name of each key first.
const RootKey kRootKeys[] = {
    {L"HKCR", HKEY_CLASSES_ROOT},
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKCU", HKEY_CURRENT_USER},
    {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKLM", HKEY_LOCAL_MACHINE},
    {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKU", HKEY_USERS},
    {L"HKEY_USERS", HKEY_USERS},
    {L"HKPD", HKEY_PERFORMANCE_DATA},
    {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {L"HKDD", HKEY_DYN_DATA},
    {L"HKEY_DYN_DATA", HKEY_DYN_DATA},
    {L"HKCC", HKEY_CURRENT_CONFIG},
    {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

struct ValueType {
    const wchar_t* name;
    DWORD type;
};
const ValueType kValueTypes[] = {{L"S", REG_SZ}, {L"D", REG_DWORD}, {L"B", REG_BINARY}};

constexpr wchar_t kForceRemove[] = L"ForceRemove";
constexpr wchar_t kDelete[] = L"Delete";
constexpr wchar_t kNoRemove[] = L"NoRemove";
constexpr wchar_t kVal[] = L"val";

// Nested blocks deeper than this fail, so that a script cannot exhaust the stack of the walks.
constexpr int kMaxDepth = 64;
// Nodes of the first array: enough for the module's own script.
constexpr std::size_t kFirstCapacity = 32;

}  // namespace

// Reads the script token by token and appends its nodes; each function leaves the reader on
// the token after what it read.
class ScriptTree::Parser {
public:
    Parser(ScriptTree& tree, const wchar_t* text, std::size_t length) noexcept : tree_(tree), reader_(text, length) {}

    HRESULT Script() noexcept {
        while (reader_.MoreText()) CORVANE_RETURN_IF_FAILED(Root());
        return S_OK;
    }

private:
    HRESULT Root() noexcept;
    HRESULT Block(int depth) noexcept;
    HRESULT Entry(bool& noRemove, int depth) noexcept;
    HRESULT KeyEntry(ScriptNode& node, int depth) noexcept;
    HRESULT ValueEntry() noexcept;
    HRESULT Assignment(ScriptNode& node) noexcept;
    HRESULT Keep(const wchar_t*& text, std::size_t& length) noexcept;
    // Appends the node (without a block: it ends where it starts), then its block.
    HRESULT Append(const ScriptNode& node, std::size_t& index) noexcept {
        index = tree_.size();
        return tree_.Add(node) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT BlockOf(std::size_t index, int depth) noexcept {
        CORVANE_RETURN_IF_FAILED(Block(depth));
        tree_.at(index).end = tree_.size();
        return S_OK;
    }

    ScriptTree& tree_;
    TokenReader reader_;
};

HRESULT ScriptTree::Parser::Root() noexcept {
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    ScriptNode node{};
    node.kind = ScriptNode::Kind::Root;
    for (const RootKey& r : kRootKeys) {
        if (reader_.TokenIs(r.name)) {
            node.root = r.key;
            break;
        }
    }
    if (!node.root) return DISP_E_EXCEPTION;
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    if (reader_.token()[0] != L'{') return DISP_E_EXCEPTION;
    std::size_t index = 0;
    CORVANE_RETURN_IF_FAILED(Append(node, index));
    return BlockOf(index, 1);
}

// A block after its "{", up to and with its "}".
HRESULT ScriptTree::Parser::Block(int depth) noexcept {
    if (depth > kMaxDepth) return DISP_E_EXCEPTION;
    bool noRemove = false;
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    while (!reader_.TokenIs(L"}")) CORVANE_RETURN_IF_FAILED(Entry(noRemove, depth));
    return S_OK;
}

// NoRemove marks its own entry and every later one of the block. After it, and after
// ForceRemove or Delete, the next token is taken as it comes.
HRESULT ScriptTree::Parser::Entry(bool& noRemove, int depth) noexcept {
    ScriptNode node{};
    node.kind = ScriptNode::Kind::Key;
    node.forceRemove = reader_.TokenIs(kForceRemove);
    node.deleteOnly = !node.forceRemove && reader_.TokenIs(kDelete);
    if (node.forceRemove || node.deleteOnly) {
        CORVANE_RETURN_IF_FAILED(reader_.Next());
    } else if (reader_.TokenIs(kNoRemove)) {
        noRemove = true;
        CORVANE_RETURN_IF_FAILED(reader_.Next());
        if (reader_.TokenIs(kVal)) return ValueEntry();
    } else if (reader_.TokenIs(kVal)) {
        return ValueEntry();
    }
    node.noRemove = noRemove;
    return KeyEntry(node, depth);
}

// One key per level: a key name holds no backslash, and is not empty, which would name the
// parent key itself.
HRESULT ScriptTree::Parser::KeyEntry(ScriptNode& node, int depth) noexcept {
    if (reader_.tokenLength() == 0 || std::wmemchr(reader_.token(), L'\\', reader_.tokenLength()))
        return DISP_E_EXCEPTION;
    CORVANE_RETURN_IF_FAILED(Keep(node.name, node.nameLength));
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    if (reader_.TokenIs(L"=")) {
        CORVANE_RETURN_IF_FAILED(Assignment(node));
        CORVANE_RETURN_IF_FAILED(reader_.Next());
    }
    std::size_t index = 0;
    CORVANE_RETURN_IF_FAILED(Append(node, index));
    if (!reader_.TokenIs(L"{")) return S_OK;
    CORVANE_RETURN_IF_FAILED(BlockOf(index, depth + 1));
    return reader_.Next();
}

// After "val": the value name, "=", the type and the data.
HRESULT ScriptTree::Parser::ValueEntry() noexcept {
    ScriptNode node{};
    node.kind = ScriptNode::Kind::Value;
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    if (reader_.tokenLength() > kMaxName) return DISP_E_EXCEPTION;
    CORVANE_RETURN_IF_FAILED(Keep(node.name, node.nameLength));
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    if (!reader_.TokenIs(L"=")) return DISP_E_EXCEPTION;
    CORVANE_RETURN_IF_FAILED(Assignment(node));
    std::size_t index = 0;
    CORVANE_RETURN_IF_FAILED(Append(node, index));
    return reader_.Next();
}

// After "=": the type letter, then the data.
HRESULT ScriptTree::Parser::Assignment(ScriptNode& node) noexcept {
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    node.type = REG_NONE;
    for (const ValueType& t : kValueTypes) {
        if (reader_.TokenIs(t.name)) node.type = t.type;
    }
    if (node.type == REG_NONE) return DISP_E_EXCEPTION;
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    return Keep(node.data, node.dataLength);
}

// Copies the token, which the next read overwrites. No token takes more room than its text
// did (a plain one is followed by white space or the end), so the room never runs out.
HRESULT ScriptTree::Parser::Keep(const wchar_t*& text, std::size_t& length) noexcept {
    length = reader_.tokenLength();
    if (tree_.textsRoom_ - tree_.textsUsed_ < length + 1) return E_UNEXPECTED;
    wchar_t* copy = tree_.texts_ + tree_.textsUsed_;
    std::wmemcpy(copy, reader_.token(), length + 1);
    tree_.textsUsed_ += length + 1;
    text = copy;
    return S_OK;
}

ScriptTree::ScriptTree(MemorySeam& memory) noexcept
    : memory_(memory), nodes_(memory, kFirstCapacity * sizeof(ScriptNode)) {}

ScriptTree::~ScriptTree() {
    if (texts_) memory_.Free(texts_);
}

HRESULT ScriptTree::Parse(const wchar_t* text, std::size_t length) noexcept {
    texts_ = static_cast<wchar_t*>(memory_.Alloc((length + 1) * sizeof(wchar_t)));
    if (!texts_) return E_OUTOFMEMORY;
    textsRoom_ = length + 1;
    Parser parser(*this, text, length);
    return parser.Script();
}

bool ScriptTree::Add(const ScriptNode& node) noexcept {
    const std::size_t index = size();
    BYTE* at = nodes_.Extend(sizeof(ScriptNode));
    if (!at) return false;
    std::memcpy(at, &node, sizeof(ScriptNode));
    nodes()[index].end = index + 1;
    return true;
}

}  // namespace corvane::registrar
