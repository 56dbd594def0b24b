#include "server/registrar/registrar.h"

#include <new>

#include "common/handles.h"
#include "common/hresult.h"
#include "server/registrar/script_text.h"
#include "server/registrar/script_walk.h"

namespace corvane {

struct ScriptRegistrar::Impl {
    explicit Impl(Platform& p) noexcept : platform(p), variables(p) {}
    Platform& platform;
    registrar::VariableTable variables;
};

// The state is allocated through the platform like every other block of the registrar; when
// that fails, every call answers E_OUTOFMEMORY.
ScriptRegistrar::ScriptRegistrar(Platform& platform) noexcept : impl_(nullptr) {
    if (void* block = platform.Alloc(sizeof(Impl))) impl_ = new (block) Impl(platform);
}

ScriptRegistrar::~ScriptRegistrar() {
    if (!impl_) return;
    Platform& platform = impl_->platform;
    impl_->~Impl();
    platform.Free(impl_);
}

HRESULT ScriptRegistrar::AddVariable(const wchar_t* name, const wchar_t* text) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, impl_);
    return impl_->variables.Add(name, text);
}

HRESULT ScriptRegistrar::ApplyText(const wchar_t* text, BOOL reg) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, impl_);
    CORVANE_RETURN_HR_IF_NULL(E_INVALIDARG, text);
    registrar::TextBuffer script(impl_->platform);
    CORVANE_RETURN_IF_FAILED(registrar::Preprocess(text, impl_->variables, script));
    return registrar::ApplyScript(impl_->platform, script.text(), script.length(), reg != FALSE);
}

// The resource is converted with its byte count, so nothing past its end is read and no NUL
// needs to follow it.
HRESULT ScriptRegistrar::ApplyResource(const wchar_t* modulePath, UINT resourceId, const wchar_t* resourceType,
                                       BOOL reg) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, impl_);
    CORVANE_RETURN_HR_IF_NULL(E_INVALIDARG, modulePath);
    UniqueModule module(::LoadLibraryExW(modulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return HrFromLastError();
    HRSRC info = ::FindResourceW(module.get(), MAKEINTRESOURCEW(resourceId), resourceType);
    if (!info) return HrFromLastError();
    HGLOBAL loaded = ::LoadResource(module.get(), info);
    if (!loaded) return HrFromLastError();
    const auto* bytes = static_cast<const char*>(::LockResource(loaded));
    const int size = static_cast<int>(::SizeofResource(module.get(), info));

    const int length = size ? ::MultiByteToWideChar(CP_ACP, 0, bytes, size, nullptr, 0) : 0;
    if (size && !length) return HrFromLastError();
    PlatformBuffer text(impl_->platform, (static_cast<std::size_t>(length) + 1) * sizeof(wchar_t));
    if (!text) return E_OUTOFMEMORY;
    if (length && ::MultiByteToWideChar(CP_ACP, 0, bytes, size, text.get<wchar_t>(), length) != length)
        return HrFromLastError();
    text.get<wchar_t>()[length] = L'\0';
    return ApplyText(text.get<wchar_t>(), reg);
}

}  // namespace corvane
