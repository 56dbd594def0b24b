// RAII owners for the platform resources the server holds: one generic owner, then one line
// per handle kind. put() releases the old value before it hands out the address.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

namespace corvane {

template <typename T, typename Close, T Invalid = T{}>
class Unique {
public:
    Unique() noexcept = default;
    explicit Unique(T value) noexcept : value_(value) {}
    Unique(Unique&& other) noexcept : value_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Invalid; }
    T* put() noexcept {
        reset();
        return &value_;
    }
    T release() noexcept { return std::exchange(value_, Invalid); }
    void reset(T value = Invalid) noexcept {
        T old = std::exchange(value_, value);
        if (old != Invalid) Close{}(old);
    }

private:
    T value_ = Invalid;
};

struct CloseRegKey { void operator()(HKEY k) const noexcept { ::RegCloseKey(k); } };
struct FreeBstr { void operator()(BSTR s) const noexcept { ::SysFreeString(s); } };
struct FreeModule { void operator()(HMODULE m) const noexcept { ::FreeLibrary(m); } };
struct FreeTaskMem { void operator()(void* p) const noexcept { ::CoTaskMemFree(p); } };

using UniqueHkey = Unique<HKEY, CloseRegKey>;
using UniqueBstr = Unique<BSTR, FreeBstr>;
using UniqueModule = Unique<HMODULE, FreeModule>;

// A predefined key (HKEY_CLASSES_ROOT, ...) mapped elsewhere with RegOverridePredefKey; the
// owner holds the predefined key and gives it back its default mapping.
struct RestorePredefKey { void operator()(HKEY k) const noexcept { ::RegOverridePredefKey(k, nullptr); } };
using PredefKeyOverride = Unique<HKEY, RestorePredefKey>;

// A VARIANT that is cleared when it goes out of scope.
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

// A COM interface pointer that owns one reference.
template <typename I>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already owns.
    static ComPtr attach(I* p) noexcept {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    I* get() const noexcept { return p_; }
    I* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    I** put() noexcept {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    I* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept {
        if (I* old = std::exchange(p_, nullptr)) old->Release();
    }

private:
    I* p_ = nullptr;
};

// A critical section and the guard that holds it for one scope.
class CriticalSection {
public:
    CriticalSection() noexcept = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { destroy(); }

    // Initialisation and deletion are explicit so that the module can tie them to attach and
    // detach; the destructor only covers an owner that was never destroyed by hand.
    void init() noexcept {
        if (!live_) ::InitializeCriticalSection(&cs_);
        live_ = true;
    }
    void destroy() noexcept {
        if (live_) ::DeleteCriticalSection(&cs_);
        live_ = false;
    }
    void enter() noexcept { ::EnterCriticalSection(&cs_); }
    void leave() noexcept { ::LeaveCriticalSection(&cs_); }

    class Guard {
    public:
        explicit Guard(CriticalSection& cs) noexcept : cs_(cs) { cs_.enter(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { cs_.leave(); }

    private:
        CriticalSection& cs_;
    };
    [[nodiscard]] Guard lock() noexcept { return Guard(*this); }

private:
    CRITICAL_SECTION cs_{};
    bool live_ = false;
};

}  // namespace corvane
