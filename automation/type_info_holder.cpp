// Placeholder until late binding lands: the holder answers nothing.
#include "automation/type_info_holder.h"

#include "corvane.h"

namespace corvane {

TypeInfoHolder& StavrelTypeInfo() noexcept {
    static TypeInfoHolder holder(&IID_IStavrel, &LIBID_CORVANELib, 1, 0);
    return holder;
}

HRESULT TypeInfoHolder::LoadTypeInfo(LCID) noexcept { return E_NOTIMPL; }
void TypeInfoHolder::ReleaseTypeInfo(DWORD_PTR) noexcept {}
void TypeInfoHolder::BuildNameCache(ITypeInfo*) noexcept {}
HRESULT TypeInfoHolder::GetTypeInfoCount(UINT* count) noexcept {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}
HRESULT TypeInfoHolder::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
}
HRESULT TypeInfoHolder::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept { return E_NOTIMPL; }
HRESULT TypeInfoHolder::Invoke(IDispatch*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                               UINT*) noexcept {
    return E_NOTIMPL;
}

}  // namespace corvane
