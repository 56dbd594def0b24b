#include "server/registration/key_snapshot.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "common/hresult.h"
#include "common/key_tree_in_view.h"
#include "common/value_read.h"

namespace corvane {
namespace {

// The buffer holds, for each saved tree, a header (root, view, path, whether the key exists, the
// byte count of its records) and then the key's record. A key's record is its byte count (with
// everything below it), its name (relative to its parent; the saved key's is empty), its class
// string, its value and subkey counts, one record per value (name, type, byte count, data), and
// then its subkeys' records. Every field starts on a 4-byte boundary, and texts keep their NUL,
// so that they are used where they lie.
constexpr std::size_t Padded(std::size_t bytes) noexcept { return (bytes + 3) & ~std::size_t{3}; }

constexpr std::size_t kMaxKeyName = 255;  // the registry's longest key name
constexpr DWORD kMaxClassLength = 32768;  // the longest class string read; a longer one fails the save

class Reader {
public:
    explicit Reader(const BYTE* at) noexcept : at_(at) {}
    DWORD Dword() noexcept {
        DWORD value;
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    HKEY Key() noexcept {
        HKEY key;
        std::memcpy(&key, at_, sizeof key);
        at_ += Padded(sizeof key);
        return key;
    }
    // A text as AppendText wrote it; `length` without the NUL.
    const wchar_t* Text(DWORD& length) noexcept {
        length = Dword();
        const wchar_t* text = reinterpret_cast<const wchar_t*>(at_);
        at_ += Padded((length + 1) * sizeof(wchar_t));
        return text;
    }
    const BYTE* Bytes(DWORD size) noexcept {
        const BYTE* bytes = at_;
        at_ += Padded(size);
        return bytes;
    }
    const BYTE* at() const noexcept { return at_; }

private:
    const BYTE* at_;
};

struct TreeHeader {
    HKEY root;
    REGSAM view;
    const wchar_t* path;
    bool present;
    const BYTE* records;
    const BYTE* end;
};

TreeHeader ReadHeader(const BYTE* at) noexcept {
    Reader reader(at);
    TreeHeader header{};
    header.root = reader.Key();
    header.view = reader.Dword();
    DWORD pathLength = 0;
    header.path = reader.Text(pathLength);
    header.present = reader.Dword() != 0;
    const DWORD recordBytes = reader.Dword();
    header.records = reader.at();
    header.end = header.records + recordBytes;
    return header;
}

struct SavedValue {
    const wchar_t* name;
    DWORD nameLength;
    DWORD type;
    DWORD size;
    const BYTE* data;
};

SavedValue ReadValue(Reader& reader) noexcept {
    SavedValue value{};
    value.name = reader.Text(value.nameLength);
    value.type = reader.Dword();
    value.size = reader.Dword();
    value.data = reader.Bytes(value.size);
    return value;
}

struct SavedKey {
    const wchar_t* name;
    DWORD nameLength;
    const wchar_t* cls;  // null for none
    DWORD values;
    DWORD subkeys;
    const BYTE* firstValue;
    const BYTE* end;

    // Calls `use` with each saved value; the position after the last one.
    template <typename Use>
    const BYTE* EachValue(Use use) const noexcept {
        Reader reader(firstValue);
        for (DWORD i = 0; i < values; ++i) use(ReadValue(reader));
        return reader.at();
    }
};

SavedKey ReadKey(const BYTE* at) noexcept {
    Reader reader(at);
    SavedKey key{};
    key.end = at + reader.Dword();
    key.name = reader.Text(key.nameLength);
    DWORD classLength = 0;
    key.cls = reader.Text(classLength);
    if (!classLength) key.cls = nullptr;
    key.values = reader.Dword();
    key.subkeys = reader.Dword();
    key.firstValue = reader.at();
    return key;
}

template <typename Use>
void EachSubkey(const SavedKey& key, Use use) noexcept {
    const BYTE* at = key.EachValue([](const SavedValue&) {});
    for (DWORD i = 0; i < key.subkeys; ++i) {
        const SavedKey subkey = ReadKey(at);
        use(subkey);
        at = subkey.end;
    }
}

// Registry names compare without regard to case, as the registry compares them.
bool SameName(const wchar_t* a, DWORD aLength, const wchar_t* b, DWORD bLength) noexcept {
    return ::CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

bool HasValue(const SavedKey& key, const wchar_t* name, DWORD length) noexcept {
    bool found = false;
    key.EachValue(
        [&](const SavedValue& value) { found = found || SameName(value.name, value.nameLength, name, length); });
    return found;
}

bool HasSubkey(const SavedKey& key, const wchar_t* name, DWORD length) noexcept {
    bool found = false;
    EachSubkey(key, [&](const SavedKey& subkey) {
        found = found || SameName(subkey.name, subkey.nameLength, name, length);
    });
    return found;
}

LSTATUS FirstError(LSTATUS first, LSTATUS next) noexcept { return first != ERROR_SUCCESS ? first : next; }

// Puts one saved tree back in its view. Keys that are there are only ever opened, never
// created or deleted, so each keeps its class string, volatility and access list.
class PutBack {
public:
    PutBack(RegistrySeam& registry, MemorySeam& memory, REGSAM view) noexcept
        : registry_(registry), memory_(memory), view_(view) {}

    // The saved key `saved`, named `name` below `parent` (a relative path for the saved key).
    LSTATUS Key(HKEY parent, const wchar_t* name, const SavedKey& saved) noexcept {
        SeamKey key(registry_);
        const LSTATUS opened = registry_.RegOpenKeyExW(parent, name, 0, KEY_READ | view_, key.put());
        if (opened == ERROR_FILE_NOT_FOUND) return CreateAgain(parent, name, saved);
        if (opened != ERROR_SUCCESS) return opened;
        LSTATUS first = Values(parent, name, key.get(), saved);
        first = FirstError(first, RemoveNewSubkeys(key.get(), saved));
        EachSubkey(saved,
                   [&](const SavedKey& subkey) { first = FirstError(first, Key(key.get(), subkey.name, subkey)); });
        return first;
    }

private:
    // A buffer for the largest of the key's saved values and a guard after it.
    SeamBuffer ValueBuffer(const SavedKey& saved, DWORD& capacity) noexcept {
        DWORD largest = 0;
        saved.EachValue([&](const SavedValue& value) {
            if (value.size > largest) largest = value.size;
        });
        capacity = largest + sizeof(DWORD);
        return AllocateBuffer(memory_, capacity);
    }

    // Writes the value with its exact byte count. RegSetValueExW counts a NUL that follows a
    // text's data in memory as part of it, so the copy is followed by a character that is none.
    LSTATUS Write(HKEY key, const SavedValue& value, BYTE* buffer) noexcept {
        if (value.size) std::memcpy(buffer, value.data, value.size);
        std::memset(buffer + value.size, 0xFF, sizeof(DWORD));
        return registry_.RegSetValueExW(key, value.name, 0, value.type, buffer, value.size);
    }

    // Whether the key holds the value with the same type and bytes; `buffer` holds `capacity`.
    bool Holds(HKEY key, const SavedValue& value, BYTE* buffer, DWORD capacity) noexcept {
        DWORD type = REG_NONE, size = capacity;
        return registry_.RegQueryValueExW(key, value.name, nullptr, &type, buffer, &size) == ERROR_SUCCESS &&
               type == value.type && size == value.size && std::memcmp(buffer, value.data, size) == 0;
    }

    // Deletes the values that appeared and writes each saved one that changed or went. The key
    // is opened for writing only when something must be written.
    LSTATUS Values(HKEY parent, const wchar_t* name, HKEY key, const SavedKey& saved) noexcept {
        DWORD maxName = 0;
        LSTATUS first = registry_.RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   &maxName, nullptr, nullptr, nullptr);
        if (first != ERROR_SUCCESS) return first;
        DWORD capacity = 0;
        SeamBuffer data = ValueBuffer(saved, capacity);
        SeamBuffer valueName = AllocateBuffer(memory_, (maxName + 1) * sizeof(wchar_t));
        if (!data || !valueName) return ERROR_OUTOFMEMORY;
        SeamKey writable(registry_);
        LSTATUS writableStatus = ERROR_SUCCESS;
        // Each write through the key opened for writing; the open's error where it cannot be.
        auto write = [&](auto&& step) noexcept -> LSTATUS {
            if (!writable && writableStatus == ERROR_SUCCESS)
                writableStatus = registry_.RegOpenKeyExW(parent, name, 0, KEY_SET_VALUE | view_, writable.put());
            return writable ? step(writable.get()) : writableStatus;
        };
        wchar_t* text = static_cast<wchar_t*>(valueName.get());
        for (DWORD i = 0;;) {
            DWORD length = maxName + 1;
            const LSTATUS status = registry_.RegEnumValueW(key, i, text, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return FirstError(first, status);
            if (HasValue(saved, text, length)) {
                ++i;
                continue;
            }
            const LSTATUS deleted = write([&](HKEY to) noexcept { return registry_.RegDeleteValueW(to, text); });
            if (deleted != ERROR_SUCCESS) ++i;
            first = FirstError(first, deleted);
        }
        BYTE* buffer = static_cast<BYTE*>(data.get());
        saved.EachValue([&](const SavedValue& value) {
            if (Holds(key, value, buffer, capacity)) return;
            first = FirstError(first, write([&](HKEY to) noexcept { return Write(to, value, buffer); }));
        });
        return first;
    }

    // Deletes, each with its tree, the subkeys that appeared.
    LSTATUS RemoveNewSubkeys(HKEY key, const SavedKey& saved) noexcept {
        LSTATUS first = ERROR_SUCCESS;
        for (DWORD i = 0;;) {
            wchar_t subkey[kMaxKeyName + 1];
            DWORD length = static_cast<DWORD>(std::size(subkey));
            const LSTATUS status = registry_.RegEnumKeyExW(key, i, subkey, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return FirstError(first, status);
            if (HasSubkey(saved, subkey, length)) {
                ++i;
                continue;
            }
            const LSTATUS deleted = DeleteKeyTreeInView(registry_, key, subkey, view_);
            if (deleted != ERROR_SUCCESS) ++i;
            first = FirstError(first, deleted);
        }
        return first;
    }

    // Creates the key `name` (a relative path) with the saved class string. Each level is
    // opened where it is there and created only where it is not: a create of a key that is
    // there may give it another class string (Wine 8 gives each key of the path the one asked for).
    LSTATUS CreatePath(HKEY parent, const wchar_t* name, const wchar_t* cls, SeamKey& key) noexcept {
        SeamKey level(registry_);
        HKEY at = parent;
        for (const wchar_t* part = name;;) {
            const wchar_t* stop = part;
            while (*stop && *stop != L'\\') ++stop;
            const std::size_t length = static_cast<std::size_t>(stop - part);
            if (length > kMaxKeyName) return ERROR_FILENAME_EXCED_RANGE;
            wchar_t component[kMaxKeyName + 1];
            std::memcpy(component, part, length * sizeof(wchar_t));
            component[length] = L'\0';
            const bool last = *stop == L'\0';
            SeamKey next(registry_);
            LSTATUS status = last ? ERROR_FILE_NOT_FOUND
                                  : registry_.RegOpenKeyExW(at, component, 0, KEY_CREATE_SUB_KEY | view_, next.put());
            if (status == ERROR_FILE_NOT_FOUND) status = CreateLevel(at, component, last ? cls : nullptr, next);
            if (status != ERROR_SUCCESS) return status;
            if (last) {
                key = std::move(next);
                return ERROR_SUCCESS;
            }
            level = std::move(next);
            at = level.get();
            part = stop + 1;
        }
    }

    // One new key; volatile where the parent is, which takes no other kind of subkey.
    LSTATUS CreateLevel(HKEY parent, const wchar_t* name, const wchar_t* cls, SeamKey& key) noexcept {
        const REGSAM access = KEY_READ | KEY_WRITE | view_;
        wchar_t* className = const_cast<wchar_t*>(cls);
        const LSTATUS status = registry_.RegCreateKeyExW(parent, name, 0, className, REG_OPTION_NON_VOLATILE, access,
                                                         nullptr, key.put(), nullptr);
        if (status != ERROR_CHILD_MUST_BE_VOLATILE) return status;
        return registry_.RegCreateKeyExW(parent, name, 0, className, REG_OPTION_VOLATILE, access, nullptr, key.put(),
                                         nullptr);
    }

    // A key that went, written again with everything below it.
    LSTATUS CreateAgain(HKEY parent, const wchar_t* name, const SavedKey& saved) noexcept {
        SeamKey key(registry_);
        LSTATUS first = CreatePath(parent, name, saved.cls, key);
        if (first != ERROR_SUCCESS) return first;
        DWORD capacity = 0;
        SeamBuffer data = ValueBuffer(saved, capacity);
        if (!data) return ERROR_OUTOFMEMORY;
        saved.EachValue([&](const SavedValue& value) {
            first = FirstError(first, Write(key.get(), value, static_cast<BYTE*>(data.get())));
        });
        EachSubkey(saved, [&](const SavedKey& subkey) {
            first = FirstError(first, CreateAgain(key.get(), subkey.name, subkey));
        });
        return first;
    }

    RegistrySeam& registry_;
    MemorySeam& memory_;
    const REGSAM view_;
};

}  // namespace

KeySnapshot::KeySnapshot(RegistrySeam& registry, MemorySeam& memory) noexcept
    : registry_(registry), memory_(memory), buffer_(memory, 1024) {}

BYTE* KeySnapshot::Reserve(std::size_t bytes) noexcept {
    const std::size_t padded = Padded(bytes);
    BYTE* at = buffer_.Extend(padded);
    if (at) std::memset(at, 0, padded);
    return at;
}

bool KeySnapshot::Append(const void* data, std::size_t bytes) noexcept {
    BYTE* at = Reserve(bytes);
    if (at && bytes) std::memcpy(at, data, bytes);
    return at != nullptr;
}

// The text and its NUL (left by Reserve) as one field, after its length.
bool KeySnapshot::AppendText(const wchar_t* text, std::size_t length) noexcept {
    if (!AppendDword(static_cast<DWORD>(length))) return false;
    BYTE* at = Reserve((length + 1) * sizeof(wchar_t));
    if (at && length) std::memcpy(at, text, length * sizeof(wchar_t));
    return at != nullptr;
}

// The value's name, type, byte count and data, read with the bounded read straight into the
// buffer: a value that grows while it is read is asked for again into more room.
HRESULT KeySnapshot::SaveValue(HKEY key, const wchar_t* name, std::size_t length) noexcept {
    if (!AppendText(name, length)) return E_OUTOFMEMORY;
    const std::size_t fields = buffer_.size();
    if (!AppendDword(0) || !AppendDword(0)) return E_OUTOFMEMORY;  // the type and byte count, once read
    AppendRoom room(buffer_);
    ValueData read;
    CORVANE_RETURN_IF_FAILED(ReadRegistryValue(registry_, key, name, NoData::Read, room, read));
    CORVANE_RETURN_IF_WIN32_ERROR(read.status);
    std::memcpy(buffer_.data() + fields, &read.type, sizeof read.type);
    std::memcpy(buffer_.data() + fields + sizeof read.type, &read.bytes, sizeof read.bytes);
    // The data lie in the room the read had: taken into use first, so that growing for the
    // padding keeps them.
    if (!buffer_.Extend(read.bytes)) return E_OUTOFMEMORY;
    const std::size_t padding = Padded(read.bytes) - read.bytes;
    BYTE* pad = buffer_.Extend(padding);
    if (!pad) return E_OUTOFMEMORY;
    std::memset(pad, 0, padding);
    return S_OK;
}

// Each key is read level by level, opened by its own name below its parent, so no path is
// longer than the registry's key names.
HRESULT KeySnapshot::SaveKey(HKEY key, const wchar_t* name, std::size_t length, REGSAM view) noexcept {
    DWORD subkeys = 0, values = 0, maxName = 0, classLength = 0;
    wchar_t shortClass[32];
    SeamBuffer longClass(memory_);
    wchar_t* cls = shortClass;
    // A class string longer than the buffer answers ERROR_MORE_DATA (Wine 8:
    // ERROR_INSUFFICIENT_BUFFER), with or without the length it needs: the buffer grows.
    for (DWORD capacity = static_cast<DWORD>(std::size(shortClass));;) {
        classLength = capacity;
        const LSTATUS status = registry_.RegQueryInfoKeyW(key, cls, &classLength, nullptr, &subkeys, nullptr, nullptr,
                                                          &values, &maxName, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) break;
        if ((status != ERROR_MORE_DATA && status != ERROR_INSUFFICIENT_BUFFER) || capacity >= kMaxClassLength)
            return HRESULT_FROM_WIN32(status);
        capacity = classLength >= capacity && classLength < kMaxClassLength ? classLength + 1 : capacity * 2;
        longClass = AllocateBuffer(memory_, capacity * sizeof(wchar_t));
        if (!longClass) return E_OUTOFMEMORY;
        cls = static_cast<wchar_t*>(longClass.get());
    }
    const std::size_t start = buffer_.size();
    if (!AppendDword(0) || !AppendText(name, length) || !AppendText(cls, classLength) || !AppendDword(values) ||
        !AppendDword(subkeys))
        return E_OUTOFMEMORY;
    SeamBuffer valueName = AllocateBuffer(memory_, (maxName + 1) * sizeof(wchar_t));
    if (!valueName) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < values; ++i) {
        DWORD nameLength = maxName + 1;
        wchar_t* text = static_cast<wchar_t*>(valueName.get());
        CORVANE_RETURN_IF_WIN32_ERROR(
            registry_.RegEnumValueW(key, i, text, &nameLength, nullptr, nullptr, nullptr, nullptr));
        CORVANE_RETURN_IF_FAILED(SaveValue(key, text, nameLength));
    }
    for (DWORD i = 0; i < subkeys; ++i) {
        wchar_t subkey[kMaxKeyName + 1];
        DWORD subkeyLength = static_cast<DWORD>(std::size(subkey));
        CORVANE_RETURN_IF_WIN32_ERROR(
            registry_.RegEnumKeyExW(key, i, subkey, &subkeyLength, nullptr, nullptr, nullptr, nullptr));
        SeamKey child(registry_);
        CORVANE_RETURN_IF_WIN32_ERROR(registry_.RegOpenKeyExW(key, subkey, 0, KEY_READ | view, child.put()));
        CORVANE_RETURN_IF_FAILED(SaveKey(child.get(), subkey, subkeyLength, view));
    }
    const DWORD recordBytes = static_cast<DWORD>(buffer_.size() - start);
    std::memcpy(buffer_.data() + start, &recordBytes, sizeof recordBytes);
    return S_OK;
}

HRESULT KeySnapshot::Save(HKEY root, const wchar_t* path, REGSAM view) noexcept {
    SeamKey key(registry_);
    const LSTATUS status = registry_.RegOpenKeyExW(root, path, 0, KEY_READ | view, key.put());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
    const std::size_t start = buffer_.size();
    if (!Append(&root, sizeof root) || !AppendDword(view) || !AppendText(path, ::lstrlenW(path)) ||
        !AppendDword(status == ERROR_SUCCESS) || !AppendDword(0)) {
        buffer_.Truncate(start);
        return E_OUTOFMEMORY;
    }
    const std::size_t records = buffer_.size();
    if (key) {
        const HRESULT saved = SaveKey(key.get(), L"", 0, view);
        if (FAILED(saved)) {
            buffer_.Truncate(start);
            return saved;
        }
    }
    const DWORD recordBytes = static_cast<DWORD>(buffer_.size() - records);
    std::memcpy(buffer_.data() + records - sizeof recordBytes, &recordBytes, sizeof recordBytes);
    return S_OK;
}

LSTATUS KeySnapshot::Restore() noexcept {
    LSTATUS first = ERROR_SUCCESS;
    for (std::size_t at = 0; at < buffer_.size();) {
        const BYTE* start = buffer_.data();
        const TreeHeader tree = ReadHeader(start + at);
        PutBack putBack(registry_, memory_, tree.view);
        LSTATUS status = ERROR_SUCCESS;
        if (tree.present) {
            status = putBack.Key(tree.root, tree.path, ReadKey(tree.records));
        } else {
            status = DeleteKeyTreeInView(registry_, tree.root, tree.path, tree.view);
            if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
        }
        first = FirstError(first, status);
        at = static_cast<std::size_t>(tree.end - start);
    }
    return first;
}

}  // namespace corvane
