#include "server/registration/key_snapshot.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "common/hresult.h"
#include "server/registration/key_tree.h"

namespace corvane {
namespace {

// The longest key path kept, relative to the saved key or whole.
constexpr std::size_t kMaxPath = 1024;

// The buffer holds, for each saved tree, a header (root, view, path, whether the key exists,
// the byte count of its records) and then one record per key (its path relative to the saved
// key) followed by one per value (name, type, data). Every field starts on a 4-byte boundary,
// and texts keep their NUL, so that they are used where they lie.
enum Record : DWORD { kKey = 1, kValue = 2 };

constexpr std::size_t Padded(std::size_t bytes) noexcept { return (bytes + 3) & ~std::size_t{3}; }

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
    DWORD pathLength;
    bool present;
    const BYTE* records;
    const BYTE* end;
};

TreeHeader ReadHeader(const BYTE* at) noexcept {
    Reader reader(at);
    TreeHeader header{};
    header.root = reader.Key();
    header.view = reader.Dword();
    header.path = reader.Text(header.pathLength);
    header.present = reader.Dword() != 0;
    const DWORD recordBytes = reader.Dword();
    header.records = reader.at();
    header.end = header.records + recordBytes;
    return header;
}

// `path`, then a backslash and `tail` unless it is empty, into `out`; false when it does not fit.
bool JoinPath(const wchar_t* path, std::size_t length, const wchar_t* tail, std::size_t tailLength,
              wchar_t (&out)[kMaxPath]) noexcept {
    const std::size_t total = length + (tailLength ? tailLength + 1 : 0);
    if (total >= kMaxPath) return false;
    std::memcpy(out, path, length * sizeof(wchar_t));
    if (tailLength) {
        out[length] = L'\\';
        std::memcpy(out + length + 1, tail, tailLength * sizeof(wchar_t));
    }
    out[total] = L'\0';
    return true;
}

// Deletes the key's whole tree, reached through its parent opened in the view; a missing key
// or parent is no error.
LSTATUS DeleteTreeInView(RegistrySeam& registry, const TreeHeader& tree) noexcept {
    DWORD split = tree.pathLength;
    while (split > 0 && tree.path[split - 1] != L'\\') --split;
    wchar_t parentPath[kMaxPath];
    if (!JoinPath(tree.path, split ? split - 1 : 0, nullptr, 0, parentPath)) return ERROR_FILENAME_EXCED_RANGE;
    SeamKey parent(registry);
    LSTATUS status = registry.RegOpenKeyExW(tree.root, parentPath, 0, KEY_READ | KEY_WRITE | tree.view, parent.put());
    if (status == ERROR_SUCCESS) status = DeleteKeyTree(registry, parent.get(), tree.path + split);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// Writes the saved keys and values again, each key created in the view.
LSTATUS WriteTree(RegistrySeam& registry, const TreeHeader& tree) noexcept {
    Reader reader(tree.records);
    SeamKey key(registry);
    while (reader.at() < tree.end) {
        const DWORD record = reader.Dword();
        DWORD length = 0;
        const wchar_t* name = reader.Text(length);
        if (record == kKey) {
            wchar_t path[kMaxPath];
            if (!JoinPath(tree.path, tree.pathLength, name, length, path)) return ERROR_FILENAME_EXCED_RANGE;
            key.reset();
            const LSTATUS created = registry.RegCreateKeyExW(tree.root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                             KEY_SET_VALUE | tree.view, nullptr, key.put(), nullptr);
            if (created != ERROR_SUCCESS) return created;
            continue;
        }
        const DWORD type = reader.Dword();
        const DWORD size = reader.Dword();
        const BYTE* data = reader.Bytes(size);
        const LSTATUS written = registry.RegSetValueExW(key.get(), name, 0, type, data, size);
        if (written != ERROR_SUCCESS) return written;
    }
    return ERROR_SUCCESS;
}

}  // namespace

KeySnapshot::KeySnapshot(RegistrySeam& registry, MemorySeam& memory) noexcept
    : registry_(registry), memory_(memory), buffer_(nullptr, memory) {}

BYTE* KeySnapshot::Reserve(std::size_t bytes) noexcept {
    const std::size_t padded = Padded(bytes);
    if (size_ + padded > capacity_) {
        std::size_t capacity = capacity_ ? capacity_ * 2 : 1024;
        while (capacity < size_ + padded) capacity *= 2;
        SeamBuffer grown = AllocateBuffer(memory_, capacity);
        if (!grown) return nullptr;
        if (size_) std::memcpy(grown.get(), buffer_.get(), size_);
        buffer_ = std::move(grown);
        capacity_ = capacity;
    }
    BYTE* at = static_cast<BYTE*>(buffer_.get()) + size_;
    std::memset(at, 0, padded);
    size_ += padded;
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

HRESULT KeySnapshot::SaveTree(HKEY key, wchar_t* relative, std::size_t length, REGSAM view) noexcept {
    DWORD subkeys = 0, values = 0, maxName = 0, maxData = 0;
    CORVANE_RETURN_IF_WIN32_ERROR(registry_.RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                                             &values, &maxName, &maxData, nullptr, nullptr));
    if (!AppendDword(kKey) || !AppendText(relative, length)) return E_OUTOFMEMORY;
    SeamBuffer name = AllocateBuffer(memory_, (maxName + 1) * sizeof(wchar_t));
    SeamBuffer data = AllocateBuffer(memory_, maxData ? maxData : 1);
    if (!name || !data) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < values; ++i) {
        DWORD nameLength = maxName + 1, type = 0, size = maxData;
        CORVANE_RETURN_IF_WIN32_ERROR(registry_.RegEnumValueW(key, i, static_cast<wchar_t*>(name.get()), &nameLength,
                                                              nullptr, &type, static_cast<BYTE*>(data.get()), &size));
        if (!AppendDword(kValue) || !AppendText(static_cast<wchar_t*>(name.get()), nameLength) || !AppendDword(type) ||
            !AppendDword(size) || !Append(data.get(), size))
            return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < subkeys; ++i) {
        wchar_t subkey[256];
        DWORD subkeyLength = static_cast<DWORD>(std::size(subkey));
        CORVANE_RETURN_IF_WIN32_ERROR(
            registry_.RegEnumKeyExW(key, i, subkey, &subkeyLength, nullptr, nullptr, nullptr, nullptr));
        wchar_t path[kMaxPath];
        // The saved key's own records have an empty relative path.
        const bool fits = length ? JoinPath(relative, length, subkey, subkeyLength, path)
                                 : JoinPath(subkey, subkeyLength, nullptr, 0, path);
        if (!fits) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        SeamKey child(registry_);
        CORVANE_RETURN_IF_WIN32_ERROR(registry_.RegOpenKeyExW(key, subkey, 0, KEY_READ | view, child.put()));
        CORVANE_RETURN_IF_FAILED(SaveTree(child.get(), path, ::lstrlenW(path), view));
    }
    return S_OK;
}

HRESULT KeySnapshot::Save(HKEY root, const wchar_t* path, REGSAM view) noexcept {
    const std::size_t length = ::lstrlenW(path);
    if (length >= kMaxPath) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    SeamKey key(registry_);
    const LSTATUS status = registry_.RegOpenKeyExW(root, path, 0, KEY_READ | view, key.put());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
    const std::size_t start = size_;
    if (!Append(&root, sizeof root) || !AppendDword(view) || !AppendText(path, length) ||
        !AppendDword(status == ERROR_SUCCESS) || !AppendDword(0)) {
        size_ = start;
        return E_OUTOFMEMORY;
    }
    const std::size_t records = size_;
    if (key) {
        wchar_t relative[] = L"";
        const HRESULT saved = SaveTree(key.get(), relative, 0, view);
        if (FAILED(saved)) {
            size_ = start;
            return saved;
        }
    }
    const DWORD recordBytes = static_cast<DWORD>(size_ - records);
    std::memcpy(static_cast<BYTE*>(buffer_.get()) + records - sizeof recordBytes, &recordBytes, sizeof recordBytes);
    return S_OK;
}

LSTATUS KeySnapshot::PutBack(std::size_t at, std::size_t end) noexcept {
    const BYTE* saved = static_cast<const BYTE*>(buffer_.get()) + at;
    const TreeHeader tree = ReadHeader(saved);
    // Unchanged: nothing is written (and a key one may not write is not tried).
    wchar_t path[kMaxPath];
    if (!JoinPath(tree.path, tree.pathLength, nullptr, 0, path)) return ERROR_FILENAME_EXCED_RANGE;
    KeySnapshot now(registry_, memory_);
    if (SUCCEEDED(now.Save(tree.root, path, tree.view)) && now.size_ == end - at &&
        std::memcmp(now.buffer_.get(), saved, end - at) == 0)
        return ERROR_SUCCESS;
    const LSTATUS deleted = DeleteTreeInView(registry_, tree);
    if (deleted != ERROR_SUCCESS) return deleted;
    return tree.present ? WriteTree(registry_, tree) : ERROR_SUCCESS;
}

LSTATUS KeySnapshot::Restore() noexcept {
    LSTATUS first = ERROR_SUCCESS;
    for (std::size_t at = 0; at < size_;) {
        const std::size_t end = ReadHeader(static_cast<const BYTE*>(buffer_.get()) + at).end -
                                static_cast<const BYTE*>(buffer_.get());
        const LSTATUS status = PutBack(at, end);
        if (first == ERROR_SUCCESS) first = status;
        at = end;
    }
    return first;
}

}  // namespace corvane
