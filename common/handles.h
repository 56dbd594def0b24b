// RAII owners for the platform resources the server holds: one generic owner with a deleter,
// then one line per handle kind, in two families. Unique* (here) frees through Windows itself;
// Seam* (beside each seam: SeamKey, SeamBstr, SeamBuffer, SeamModule, SeamPredefKeyOverride)
// frees through the seam the resource came from, so its deleter carries that seam.
// put() releases the old value before it hands out the address; release() gives up ownership.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <type_traits>
#include <utility>

namespace corvane {

template <typename T, typename Deleter, T Invalid = T{}>
class Unique {
public:
    Unique() noexcept = default;
    explicit Unique(Deleter deleter) noexcept : deleter_(deleter) {}
    explicit Unique(T value, Deleter deleter = Deleter{}) noexcept : value_(value), deleter_(deleter) {}
    Unique(Unique&& other) noexcept : value_(other.release()), deleter_(other.deleter_) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) {
            reset(other.release());
            deleter_ = other.deleter_;
        }
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    T get() const noexcept { return value_; }
    T operator->() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Invalid; }
    const Deleter& deleter() const noexcept { return deleter_; }

    T* put() noexcept {
        reset();
        return &value_;
    }
    // For the void** out parameters of QueryInterface and its kin.
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    T release() noexcept { return std::exchange(value_, Invalid); }
    void reset(T value = Invalid) noexcept {
        T old = std::exchange(value_, value);
        if (old != Invalid) deleter_(old);
    }

private:
    T value_ = Invalid;
    Deleter deleter_{};
};

// The deleter of a resource that goes back to the seam it came from: `Release` is the seam's
// member function that gives the resource back, or a function taking the seam and the value.
template <typename Seam, auto Release>
struct ReleaseOn {
    ReleaseOn() noexcept = default;
    ReleaseOn(Seam& owner) noexcept : seam(&owner) {}
    template <typename T>
    void operator()(T value) const noexcept {
        if constexpr (std::is_member_function_pointer_v<decltype(Release)>)
            (seam->*Release)(value);
        else
            Release(*seam, value);
    }
    Seam* seam = nullptr;
};

struct CloseRegKey {
    void operator()(HKEY key) const noexcept { ::RegCloseKey(key); }
};
struct FreeBstr {
    void operator()(BSTR text) const noexcept { ::SysFreeString(text); }
};
struct FreeModule {
    void operator()(HMODULE module) const noexcept { ::FreeLibrary(module); }
};
struct DeleteCriticalSection {
    void operator()(CRITICAL_SECTION* section) const noexcept { ::DeleteCriticalSection(section); }
};
struct CloseHandleOf {
    void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
struct ReleaseInterface {
    template <typename I>
    void operator()(I* p) const noexcept {
        p->Release();
    }
};

using UniqueHkey = Unique<HKEY, CloseRegKey>;
using UniqueBstr = Unique<BSTR, FreeBstr>;
using UniqueModule = Unique<HMODULE, FreeModule>;
// A kernel handle; CreateFileW's INVALID_HANDLE_VALUE is stored as null.
using UniqueHandle = Unique<HANDLE, CloseHandleOf>;
using UniqueCriticalSection = Unique<CRITICAL_SECTION*, DeleteCriticalSection>;
// A COM interface pointer that owns one reference; constructing from a pointer takes over a
// reference the caller already holds.
template <typename I>
using ComPtr = Unique<I*, ReleaseInterface>;

// A VARIANT that is cleared when it goes out of scope (a value, not a handle: no deleter).
class UniqueVariant {
public:
    UniqueVariant() noexcept { ::VariantInit(&v_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant() { ::VariantClear(&v_); }
    VARIANT* get() noexcept { return &v_; }
    VARIANT* put() noexcept {
        ::VariantClear(&v_);
        return &v_;
    }
    const VARIANT& operator*() const noexcept { return v_; }
    const VARIANT* operator->() const noexcept { return &v_; }

private:
    VARIANT v_;
};

// The file-system redirection of a 32-bit process on 64-bit Windows (System32 read as SysWOW64),
// turned off for one scope when `turnOff` is set and back on at its end.
class FileSystemRedirectionOff {
public:
    explicit FileSystemRedirectionOff(bool turnOff) noexcept {
        if (turnOff) off_ = ::Wow64DisableWow64FsRedirection(&old_) != FALSE;
    }
    FileSystemRedirectionOff(const FileSystemRedirectionOff&) = delete;
    FileSystemRedirectionOff& operator=(const FileSystemRedirectionOff&) = delete;
    ~FileSystemRedirectionOff() {
        if (off_) ::Wow64RevertWow64FsRedirection(old_);
    }

private:
    PVOID old_ = nullptr;
    bool off_ = false;
};

// The calling thread in a single-threaded COM apartment for one scope, as script hosts run.
class ComApartment {
public:
    ComApartment() noexcept : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    HRESULT status() const noexcept { return hr_; }

private:
    HRESULT hr_;
};

// A critical section and the guard that holds it for one scope. Initialisation and deletion
// are explicit so that the module can tie them to attach and detach.
class CriticalSection {
public:
    CriticalSection() noexcept = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void init() noexcept {
        if (live_) return;
        ::InitializeCriticalSection(&section_);
        live_.reset(&section_);
    }
    void destroy() noexcept { live_.reset(); }
    void enter() noexcept { ::EnterCriticalSection(&section_); }
    [[nodiscard]] bool tryEnter() noexcept { return ::TryEnterCriticalSection(&section_) != FALSE; }
    void leave() noexcept { ::LeaveCriticalSection(&section_); }

    class Guard {
    public:
        explicit Guard(CriticalSection& section) noexcept : section_(section) { section_.enter(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { section_.leave(); }

    private:
        CriticalSection& section_;
    };
    [[nodiscard]] Guard lock() noexcept { return Guard(*this); }

private:
    CRITICAL_SECTION section_{};
    UniqueCriticalSection live_;
};

}  // namespace corvane
