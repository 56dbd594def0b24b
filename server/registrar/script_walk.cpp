#include "server/registrar/script_walk.h"

#include <oleauto.h>

#include <cwchar>
#include <iterator>

#include "common/hresult.h"
#include "server/registrar/registry_ops.h"
#include "server/registrar/script_text.h"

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

// Keys that forced deletion never removes, whatever the script says.
const wchar_t* const kProtectedNames[] = {L"CLSID", L"TYPELIB"};

constexpr wchar_t kForceRemove[] = L"ForceRemove";
constexpr wchar_t kDelete[] = L"Delete";
constexpr wchar_t kNoRemove[] = L"NoRemove";
constexpr wchar_t kVal[] = L"val";

// Key names kept for the deletion after a nested block, and value names of val entries.
constexpr std::size_t kNameBuffer = 260;
// Nested blocks deeper than this fail, so that a script cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// A name copied out of the token buffer, which the next read overwrites.
struct Name {
    wchar_t text[kNameBuffer];
    // False when the token does not fit; nothing is ever cut short.
    bool CopyFrom(const TokenReader& reader) noexcept {
        if (reader.tokenLength() >= kNameBuffer) return false;
        std::wmemcpy(text, reader.token(), reader.tokenLength() + 1);
        return true;
    }
};

bool IsProtected(const TokenReader& reader) noexcept {
    for (const wchar_t* name : kProtectedNames) {
        if (reader.TokenIs(name)) return true;
    }
    return false;
}

int HexDigit(wchar_t c) noexcept {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return 0;
}

class Walk {
public:
    Walk(RegistrySeam& registry, const wchar_t* text, std::size_t length) noexcept
        : registry_(registry), reader_(text, length) {}
    HRESULT ApplyAll(bool reg) noexcept;

private:
    HRESULT RegisterRoot(HKEY root) noexcept;
    HRESULT RegisterBlock(HKEY parent, int depth) noexcept;
    HRESULT RegisterEntry(HKEY parent, PlatformKey& current, int depth) noexcept;
    HRESULT RegisterKey(HKEY parent, PlatformKey& current, int depth) noexcept;
    HRESULT RegisterNamedValue(HKEY parent) noexcept;
    HRESULT WriteValue(HKEY key, const wchar_t* name) noexcept;

    HRESULT UnregisterBlock(HKEY parent, bool skip, int depth) noexcept;
    HRESULT UnregisterEntry(HKEY parent, bool skip, bool& noDelete, int depth) noexcept;
    HRESULT UnregisterKey(HKEY parent, bool skip, bool noDelete, int depth) noexcept;
    HRESULT UnregisterKeyRest(HKEY key, bool skip, int depth) noexcept;
    HRESULT UnregisterNamedValue(HKEY parent, bool skip) noexcept;

    HRESULT CheckKeyName() const noexcept;
    HRESULT SkipKeyRest(int depth) noexcept;
    HRESULT ReadValueName(Name& name) noexcept;
    HRESULT ReadTypeAndData(DWORD& type) noexcept;

    RegistrySeam& registry_;
    TokenReader reader_;
    BYTE binary_[kMaxToken / 2];
};

HRESULT Walk::ApplyAll(bool reg) noexcept {
    while (reader_.MoreText()) {
        CORVANE_RETURN_IF_FAILED(reader_.Next());
        HKEY root = nullptr;
        for (const RootKey& r : kRootKeys) {
            if (reader_.TokenIs(r.name)) {
                root = r.key;
                break;
            }
        }
        if (!root) return DISP_E_EXCEPTION;
        CORVANE_RETURN_IF_FAILED(reader_.Next());
        if (reader_.token()[0] != L'{') return DISP_E_EXCEPTION;
        CORVANE_RETURN_IF_FAILED(reg ? RegisterRoot(root) : UnregisterBlock(root, false, 1));
    }
    return S_OK;
}

// The rollback reads the block again up to the token the register pass failed at, and removes
// what the entries before it wrote; the entries still open at that token end there.
HRESULT Walk::RegisterRoot(HKEY root) noexcept {
    const std::size_t start = reader_.position();
    const HRESULT hr = RegisterBlock(root, 1);
    if (SUCCEEDED(hr)) return hr;
    reader_.Rewind(start, reader_.tokenStart());
    UnregisterBlock(root, false, 1);
    return hr;
}

// ---- Register pass ----------------------------------------------------------------------

// A block after its "{"; the block's current key is the one open key of this walk.
HRESULT Walk::RegisterBlock(HKEY parent, int depth) noexcept {
    if (depth > kMaxDepth) return DISP_E_EXCEPTION;
    PlatformKey current(registry_);
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    while (!reader_.TokenIs(L"}")) CORVANE_RETURN_IF_FAILED(RegisterEntry(parent, current, depth));
    return S_OK;
}

// One entry, from its first token; leaves the reader on the token after it.
HRESULT Walk::RegisterEntry(HKEY parent, PlatformKey& current, int depth) noexcept {
    const bool forceRemove = reader_.TokenIs(kForceRemove);
    if (forceRemove || reader_.TokenIs(kDelete)) {
        CORVANE_RETURN_IF_FAILED(reader_.Next());
        CORVANE_RETURN_IF_FAILED(CheckKeyName());
        if (!IsProtected(reader_)) DeleteKeyTree(registry_, parent, reader_.token());
        if (!forceRemove) return SkipKeyRest(depth);
        return RegisterKey(parent, current, depth);
    }
    if (reader_.TokenIs(kNoRemove)) CORVANE_RETURN_IF_FAILED(reader_.Next());
    if (reader_.TokenIs(kVal)) return RegisterNamedValue(parent);
    return RegisterKey(parent, current, depth);
}

HRESULT Walk::RegisterKey(HKEY parent, PlatformKey& current, int depth) noexcept {
    CORVANE_RETURN_IF_FAILED(CheckKeyName());
    current.reset();
    if (OpenOrCreateKey(registry_, parent, reader_.token(), current) != ERROR_SUCCESS) return DISP_E_EXCEPTION;
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    if (reader_.TokenIs(L"=")) {
        CORVANE_RETURN_IF_FAILED(WriteValue(current.get(), nullptr));
        CORVANE_RETURN_IF_FAILED(reader_.Next());
    }
    if (!reader_.TokenIs(L"{")) return S_OK;
    CORVANE_RETURN_IF_FAILED(RegisterBlock(current.get(), depth + 1));
    return reader_.Next();
}

HRESULT Walk::RegisterNamedValue(HKEY parent) noexcept {
    Name name;
    CORVANE_RETURN_IF_FAILED(ReadValueName(name));
    CORVANE_RETURN_IF_FAILED(WriteValue(parent, name.text));
    return reader_.Next();
}

// Reads the type letter and the data after "=" and writes the value (null name: the default
// value). A value that cannot be written fails the pass with the registry's error.
HRESULT Walk::WriteValue(HKEY key, const wchar_t* name) noexcept {
    DWORD type = REG_NONE;
    CORVANE_RETURN_IF_FAILED(ReadTypeAndData(type));
    const wchar_t* data = reader_.token();
    const std::size_t length = reader_.tokenLength();
    ULONG number = 0;
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    switch (type) {
    case REG_SZ:
        bytes = reinterpret_cast<const BYTE*>(data);
        size = static_cast<DWORD>((length + 1) * sizeof(wchar_t));
        break;
    case REG_DWORD:
        // The header declares the text non-const; the function only reads it.
        CORVANE_RETURN_IF_FAILED(::VarUI4FromStr(const_cast<wchar_t*>(data), LOCALE_INVARIANT, 0, &number));
        bytes = reinterpret_cast<const BYTE*>(&number);
        size = sizeof(number);
        break;
    default:  // REG_BINARY: pairs of hexadecimal digits, high digit first
        if (length % 2 != 0) return E_FAIL;
        for (std::size_t i = 0; i < length / 2; ++i)
            binary_[i] = static_cast<BYTE>(HexDigit(data[2 * i]) << 4 | HexDigit(data[2 * i + 1]));
        bytes = binary_;
        size = static_cast<DWORD>(length / 2);
        break;
    }
    CORVANE_RETURN_IF_WIN32_ERROR(registry_.RegSetValueExW(key, name, 0, type, bytes, size));
    return S_OK;
}

// ---- Unregister pass --------------------------------------------------------------------

// A block after its "{". In skip mode the block is read without touching the registry.
HRESULT Walk::UnregisterBlock(HKEY parent, bool skip, int depth) noexcept {
    if (depth > kMaxDepth) return DISP_E_EXCEPTION;
    bool noDelete = false;
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    while (!reader_.TokenIs(L"}")) CORVANE_RETURN_IF_FAILED(UnregisterEntry(parent, skip, noDelete, depth));
    return S_OK;
}

HRESULT Walk::UnregisterEntry(HKEY parent, bool skip, bool& noDelete, int depth) noexcept {
    if (reader_.TokenIs(kForceRemove) || reader_.TokenIs(kDelete)) {
        CORVANE_RETURN_IF_FAILED(reader_.Next());
        return UnregisterKey(parent, skip, noDelete, depth);
    }
    if (reader_.TokenIs(kNoRemove)) {
        noDelete = true;
        CORVANE_RETURN_IF_FAILED(reader_.Next());
    }
    if (reader_.TokenIs(kVal)) return UnregisterNamedValue(parent, skip);
    return UnregisterKey(parent, skip, noDelete, depth);
}

// A key that cannot be opened is not there: its nested block is read in skip mode, which ends
// with the entry. A key that still has subkeys after its block holds keys the script does not
// name, and stays with them.
HRESULT Walk::UnregisterKey(HKEY parent, bool skip, bool noDelete, int depth) noexcept {
    CORVANE_RETURN_IF_FAILED(CheckKeyName());
    Name name;
    PlatformKey key(registry_);
    // A name too long to copy is too long for the registry as well: no such key exists.
    const bool keySkip = skip || !name.CopyFrom(reader_) ||
                         OpenKeyForRemoval(registry_, parent, name.text, key) != ERROR_SUCCESS;
    const HRESULT hr = UnregisterKeyRest(key.get(), keySkip, depth);
    if (FAILED(hr) && hr != kReachedLimit) return hr;
    if (!keySkip && !HasSubkeys(registry_, key.get())) {
        key.reset();
        if (!noDelete) registry_.RegDeleteKeyW(parent, name.text);
    }
    return hr;
}

// The key entry after its name: the assignment is passed over, the nested block walked.
HRESULT Walk::UnregisterKeyRest(HKEY key, bool skip, int depth) noexcept {
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    if (reader_.TokenIs(L"=")) {
        DWORD type = REG_NONE;
        CORVANE_RETURN_IF_FAILED(ReadTypeAndData(type));
        CORVANE_RETURN_IF_FAILED(reader_.Next());
    }
    if (!reader_.TokenIs(L"{")) return S_OK;
    CORVANE_RETURN_IF_FAILED(UnregisterBlock(key, skip, depth + 1));
    return reader_.Next();
}

// The value is deleted once its whole entry has been read, so a rollback that stops inside
// the entry leaves a value that the register pass never wrote.
HRESULT Walk::UnregisterNamedValue(HKEY parent, bool skip) noexcept {
    Name name;
    CORVANE_RETURN_IF_FAILED(ReadValueName(name));
    DWORD type = REG_NONE;
    CORVANE_RETURN_IF_FAILED(ReadTypeAndData(type));
    if (!skip) registry_.RegDeleteValueW(parent, name.text);
    return reader_.Next();
}

// ---- Grammar shared by both passes ------------------------------------------------------

// One key per level: a key name holds no backslash, and is not empty, which would name the
// parent key itself.
HRESULT Walk::CheckKeyName() const noexcept {
    if (reader_.tokenLength() == 0) return DISP_E_EXCEPTION;
    return std::wmemchr(reader_.token(), L'\\', reader_.tokenLength()) ? DISP_E_EXCEPTION : S_OK;
}

// A key entry after its name, read as the unregister pass reads it in skip mode and without
// touching the registry: after Delete, so that both passes end the entry at the same token.
HRESULT Walk::SkipKeyRest(int depth) noexcept { return UnregisterKeyRest(nullptr, true, depth); }

// After "val": the value name, then "=".
HRESULT Walk::ReadValueName(Name& name) noexcept {
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    if (!name.CopyFrom(reader_)) return DISP_E_EXCEPTION;
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    return reader_.TokenIs(L"=") ? S_OK : DISP_E_EXCEPTION;
}

// After "=": the type letter, then the data, which is left as the current token.
HRESULT Walk::ReadTypeAndData(DWORD& type) noexcept {
    CORVANE_RETURN_IF_FAILED(reader_.Next());
    const ValueType* found = nullptr;
    for (const ValueType& t : kValueTypes) {
        if (reader_.TokenIs(t.name)) found = &t;
    }
    if (!found) return DISP_E_EXCEPTION;
    type = found->type;
    return reader_.Next();
}

}  // namespace

HRESULT ApplyScript(RegistrySeam& registry, const wchar_t* text, std::size_t length, bool reg) noexcept {
    Walk walk(registry, text, length);
    return walk.ApplyAll(reg);
}

}  // namespace corvane::registrar
