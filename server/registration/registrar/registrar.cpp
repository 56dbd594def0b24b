#include "server/registration/registrar/registrar.h"

#include "common/hresult.h"
#include "server/registration/registrar/script_tree.h"
#include "server/registration/registrar/script_walk.h"

namespace corvane {

HRESULT ScriptRegistrar::ApplyText(const wchar_t* text, BOOL reg) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_INVALIDARG, text);
    registrar::TextBuffer script(memory_);
    CORVANE_RETURN_IF_FAILED(registrar::Preprocess(text, variables_, script));
    // The whole script is read before anything is written: a syntax error writes nothing.
    registrar::ScriptTree tree(memory_);
    CORVANE_RETURN_IF_FAILED(tree.Parse(script.text(), script.length()));
    return registrar::ApplyScript(registry_, memory_, tree, reg != FALSE);
}

// The resource is converted with its byte count, so nothing past its end is read and no NUL
// needs to follow it.
HRESULT ScriptRegistrar::ApplyResource(const wchar_t* modulePath, UINT resourceId, const wchar_t* resourceType,
                                       BOOL reg) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_INVALIDARG, modulePath);
    SeamModule module(modules_.LoadLibraryExW(modulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE), modules_);
    if (!module) return HrFromLastError(modules_);
    HRSRC info = modules_.FindResourceW(module.get(), MAKEINTRESOURCEW(resourceId), resourceType);
    if (!info) return HrFromLastError(modules_);
    HGLOBAL loaded = modules_.LoadResource(module.get(), info);
    if (!loaded) return HrFromLastError(modules_);
    const auto* bytes = static_cast<const char*>(modules_.LockResource(loaded));
    if (!bytes) return HrFromLastError(modules_);
    const int size = static_cast<int>(modules_.SizeofResource(module.get(), info));

    const int length = size ? modules_.MultiByteToWideChar(CP_ACP, 0, bytes, size, nullptr, 0) : 0;
    if (size && !length) return HrFromLastError(modules_);
    SeamBuffer buffer = AllocateBuffer(memory_, (static_cast<std::size_t>(length) + 1) * sizeof(wchar_t));
    if (!buffer) return E_OUTOFMEMORY;
    auto* text = static_cast<wchar_t*>(buffer.get());
    if (length && modules_.MultiByteToWideChar(CP_ACP, 0, bytes, size, text, length) != length)
        return HrFromLastError(modules_);
    text[length] = L'\0';
    return ApplyText(text, reg);
}

}  // namespace corvane
