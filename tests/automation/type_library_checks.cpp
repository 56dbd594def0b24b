/*
 * Compares a loaded CORVANELib type library with fixed expectations, and loads, registers and
 * unregisters that library for tests. ExpectStavrelLibrary checks the library, then the coclass,
 * then the interface; the last step goes from the dispatch type to its virtual-table twin and
 * holds both against kMembers. Helpers copy names and attributes out of descriptors that COM owns,
 * so that the checks compare plain values. ScopedTypeLibRegistration keeps the library registered
 * for its own lifetime and clears any earlier registration first.
 */
#include "type_library_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane.h"
#include "support/constants.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// One row of the member table: the vtable slot, the member, and what its one parameter is.
struct Member {
    // Counted in pointers from the start of the vtable, so IDispatch's own slots, 0 to 6, come
    // before the first row.
    int slot;
    const wchar_t* name;
    DISPID dispid;
    INVOKEKIND kind;
    // A putter takes this type by value; a getter or CreateKey takes a pointer to it.
    VARTYPE valueType;  // BSTR, or VARIANT_BOOL for CreateKey's result
    bool hidden;
    const wchar_t* help;
};

constexpr INVOKEKIND kGet = INVOKE_PROPERTYGET;
constexpr INVOKEKIND kPut = INVOKE_PROPERTYPUT;
constexpr INVOKEKIND kCall = INVOKE_FUNC;
const wchar_t kCreateKeyHelp[] =
    L" Create a Registry key.  Returns True if the key was created successfully or already exists";

// Row order matters: row j is function j of the virtual-table view and function j + 7 of the
// dispatch view. Rows that share a dispid must be adjacent with the getter first, because
// ExpectMember looks at the previous row to find the first function of an id.
const Member kMembers[] = {
    {7, L"ApplicationName", 1, kGet, VT_BSTR, false, L"Application name"},
    {8, L"ApplicationName", 1, kPut, VT_BSTR, false, L"Application name"},
    {9, L"KeyName", 2, kGet, VT_BSTR, false, L"Your Registry key name"},
    {10, L"KeyName", 2, kPut, VT_BSTR, false, L"Your Registry key name"},
    {11, L"Value", 3, kGet, VT_BSTR, false, L"Key value"},
    {12, L"Value", 3, kPut, VT_BSTR, false, L"Key value"},
    {13, L"Vendor", 4, kGet, VT_BSTR, true, L"Vendor name"},
    {14, L"Vendor", 4, kPut, VT_BSTR, true, L"Vendor name"},
    {15, L"CreateKey", 5, kCall, VT_BOOL, false, kCreateKeyHelp},
    {16, L"ExpandableValue", 6, kPut, VT_BSTR, false, L"Expandable value may contain environment variables"},
    {17, L"ExpandedValue", 7, kGet, VT_BSTR, false, L"Expanded value of environment variables"},
};

constexpr WORD kInterfaceFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// In vtable order: the first three belong to IUnknown, the other four to IDispatch.
const wchar_t* const kInherited[] = {L"QueryInterface", L"AddRef",        L"Release", L"GetTypeInfoCount",
                                     L"GetTypeInfo",    L"GetIDsOfNames", L"Invoke"};

struct Documentation {
    std::wstring name, doc, helpFile;
    // Starts at a value no check expects, so a comparison with 0 passes only if GetDocumentation
    // wrote the field.
    DWORD context = 0xFFFFFFFF;
    bool hasHelpFile = false;
};

// ITypeLib and ITypeInfo answer GetDocumentation alike: by type index and by member id.
template <typename Source, typename Id>
Documentation DocOf(Source* source, Id id) {
    UniqueBstr name, doc, file;
    Documentation d;
    EXPECT_EQ(source->GetDocumentation(id, name.put(), doc.put(), &d.context, file.put()), S_OK);
    d.name = BstrText(name.get());
    d.doc = BstrText(doc.get());
    // Tested on the raw pointer, so that a null help file is told apart from an empty string.
    d.hasHelpFile = file.get() != nullptr;
    return d;
}

// Index -1 asks for the documentation of the library itself.
Documentation LibDoc(ITypeLib* lib, INT index) { return DocOf(lib, index); }
Documentation TypeDoc(ITypeInfo* info, MEMBERID id) { return DocOf(info, id); }

// The names GetNames reports for a function: the member, then its stored parameter names.
std::vector<std::wstring> FuncNames(ITypeInfo* info, MEMBERID id) {
    // Four entries hold a member and its one parameter with room to spare. For an inherited
    // function with more parameters the list is cut short, which does no harm because only its
    // first name is compared.
    BSTR names[4] = {};
    UINT n = 0;
    EXPECT_EQ(info->GetNames(id, names, 4, &n), S_OK);
    std::vector<std::wstring> out;
    for (UINT i = 0; i < n; ++i) {
        out.push_back(BstrText(names[i]));
        ::SysFreeString(names[i]);
    }
    return out;
}

// The type a reference type of `info` names, with its containing library's attributes.
struct Referenced {
    std::wstring name;
    GUID guid{};
    TYPEKIND kind = TKIND_MAX;
    TLIBATTR lib{};
};

Referenced RefType(ITypeInfo* info, HREFTYPE ref) {
    Referenced r;
    ComPtr<ITypeInfo> target;
    EXPECT_EQ(info->GetRefTypeInfo(ref, target.put()), S_OK);
    // The checks here are EXPECTs because ASSERT cannot be used in a function that returns a
    // value. On failure the caller gets the default Referenced, whose empty name and zero GUID
    // then fail its comparisons too.
    if (!target) return r;
    r.name = TypeDoc(target.get(), MEMBERID_NIL).name;
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(target->GetTypeAttr(&attr), S_OK);
    if (attr) {
        r.guid = attr->guid;
        r.kind = attr->typekind;
        // The attributes belong to the type info and must go back to the one that gave them, so
        // the fields needed are copied first.
        target->ReleaseTypeAttr(attr);
    }
    ComPtr<ITypeLib> lib;
    UINT index = 0;
    EXPECT_EQ(target->GetContainingTypeLib(lib.put(), &index), S_OK);
    TLIBATTR* libAttr = nullptr;
    if (lib && SUCCEEDED(lib->GetLibAttr(&libAttr))) {
        r.lib = *libAttr;
        lib->ReleaseTLibAttr(libAttr);
    }
    return r;
}

// An HREFTYPE has meaning only for the type info that issued it, so both steps use the same
// `info`.
Referenced ImplType(ITypeInfo* info, UINT index) {
    HREFTYPE ref = 0;
    EXPECT_EQ(info->GetRefTypeOfImplType(index, &ref), S_OK);
    return RefType(info, ref);
}

// A copy of a type's attributes, so that each check reads as one line.
TYPEATTR Attr(ITypeInfo* info) {
    TYPEATTR copy{};
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
    if (attr) {
        // This is a shallow copy: after the release only its plain values may be read, not what
        // its pointers refer to.
        copy = *attr;
        info->ReleaseTypeAttr(attr);
    }
    return copy;
}

void ExpectNoCustomData(ITypeInfo* info, UINT index) {
    ComPtr<ITypeInfo2> info2;
    ASSERT_EQ(info->QueryInterface(IID_ITypeInfo2, info2.put_void()), S_OK);
    CUSTDATA data{};
    ASSERT_EQ(info2->GetAllFuncCustData(index, &data), S_OK);
    EXPECT_EQ(data.cCustData, 0u);
    ::ClearCustData(&data);
}

void ExpectLibraryAttributes(ITypeLib* lib) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_CORVANELib);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0u);
    EXPECT_EQ(attr->syskind, kSysKind);
    // The loader adds LIBFLAG_FHASDISKIMAGE; the library itself declares no flag.
    EXPECT_EQ(attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);
    lib->ReleaseTLibAttr(attr);

    Documentation d = LibDoc(lib, -1);
    EXPECT_EQ(d.name, L"CORVANELib");
    EXPECT_EQ(d.doc, L"Ombrith Corvane Simple API");
    EXPECT_EQ(d.context, 0u);
    EXPECT_FALSE(d.hasHelpFile);

    // ExpectCoclass and ExpectInterface fetch their types by these indexes, 0 for the coclass and
    // 1 for the interface.
    ASSERT_EQ(lib->GetTypeInfoCount(), 2u);
    // TKIND_MAX is no real kind, so a failed call cannot look like a match.
    TYPEKIND kind = TKIND_MAX;
    EXPECT_EQ(lib->GetTypeInfoType(0, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);
    EXPECT_EQ(lib->GetTypeInfoType(1, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_DISPATCH);
}

void ExpectCoclass(ITypeLib* lib) {
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfo(0, coclass.put()), S_OK);
    TYPEATTR a = Attr(coclass.get());
    EXPECT_EQ(a.guid, CLSID_Stavrel);
    EXPECT_EQ(a.typekind, TKIND_COCLASS);
    // Equality, not a bit test: any further flag on the coclass fails.
    EXPECT_EQ(a.wTypeFlags, TYPEFLAG_FCANCREATE);
    EXPECT_EQ(a.wMajorVerNum, 0);
    EXPECT_EQ(a.wMinorVerNum, 0);
    EXPECT_EQ(a.cImplTypes, 1);
    Documentation d = TypeDoc(coclass.get(), MEMBERID_NIL);
    EXPECT_EQ(d.name, L"Stavrel");
    EXPECT_EQ(d.doc, L"Stavrel Class");
    EXPECT_EQ(d.context, 0u);

    INT implFlags = -1;
    EXPECT_EQ(coclass->GetImplTypeFlags(0, &implFlags), S_OK);
    // Being exactly the default flag also rules out a source or restricted interface.
    EXPECT_EQ(implFlags, IMPLTYPEFLAG_FDEFAULT);
    Referenced iface = ImplType(coclass.get(), 0);
    EXPECT_EQ(iface.name, L"IStavrel");
    EXPECT_EQ(iface.guid, IID_IStavrel);
    EXPECT_EQ(iface.lib.guid, LIBID_CORVANELib);
}

// IDispatch, taken from stdole2 (the OLE Automation library 2.0, locale 0).
void ExpectIDispatchFromStdOle(const Referenced& base) {
    EXPECT_EQ(base.name, L"IDispatch");
    EXPECT_EQ(base.guid, IID_IDispatch);
    EXPECT_EQ(base.lib.guid, kStdOleLibid);
    EXPECT_EQ(base.lib.wMajorVerNum, 2);
    EXPECT_EQ(base.lib.wMinorVerNum, 0);
    EXPECT_EQ(base.lib.lcid, 0u);
}

// Checks function `index` of the virtual-table view against row `m`, first through its FUNCDESC
// and then through the lookups by member id. The caller passes the row at the same index, which
// the comparison with the previous row relies on.
void ExpectMember(ITypeInfo* vtable, UINT index, const Member& m) {
    SCOPED_TRACE(testing::Message() << "slot " << m.slot);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(index, &f), S_OK);
    EXPECT_EQ(f->memid, m.dispid);
    EXPECT_EQ(f->invkind, m.kind);
    EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(f->callconv, CC_STDCALL);
    // oVft is a byte offset: slot 7 is 56 with 8-byte pointers and 28 with 4-byte ones.
    EXPECT_EQ(f->oVft, static_cast<SHORT>(m.slot * sizeof(void*)));
    // The virtual-table view shows the real HRESULT return; the value itself comes back through
    // the retval parameter.
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    EXPECT_EQ(f->wFuncFlags, m.hidden ? FUNCFLAG_FHIDDEN : 0);
    EXPECT_EQ(f->cParamsOpt, 0);
    EXPECT_EQ(f->cScodes, 0);
    ASSERT_EQ(f->cParams, 1);
    const ELEMDESC& p = f->lprgelemdescParam[0];
    if (m.kind == kPut) {
        EXPECT_EQ(p.tdesc.vt, m.valueType);
        EXPECT_EQ(p.paramdesc.wParamFlags, PARAMFLAG_FIN);
    } else {
        // An ASSERT, because lptdesc is meaningful only when the type is VT_PTR.
        ASSERT_EQ(p.tdesc.vt, VT_PTR);
        EXPECT_EQ(p.tdesc.lptdesc->vt, m.valueType);
        EXPECT_EQ(p.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    }
    // `p` refers into the descriptor, so neither it nor `f` may be used after this.
    vtable->ReleaseFuncDesc(f);

    // GetNames and GetDocumentation by member id answer for the first function with that id,
    // a property's getter; the putters' stored parameter names are checked in the image.
    if (index == 0 || kMembers[index - 1].dispid != m.dispid) {
        // Slot 8 shares dispid 1 with slot 7 and is skipped here. Slot 16, ExpandableValue, is a
        // putter with an id of its own, so it is checked, and GetNames gives only the member name
        // for it.
        std::vector<std::wstring> expected{m.name};
        if (m.kind != kPut) expected.push_back(L"pVal");
        EXPECT_EQ(FuncNames(vtable, m.dispid), expected);
    }
    Documentation d = TypeDoc(vtable, m.dispid);
    EXPECT_EQ(d.doc, m.help);
    EXPECT_EQ(d.context, 0u);
    ExpectNoCustomData(vtable, index);
}

// The virtual-table view: the 11 members in slot order after IDispatch's 7 slots.
void ExpectVtableView(ITypeInfo* dispatch) {
    HREFTYPE ref = 0;
    // Index -1 asks a dual interface's dispatch type for its virtual-table twin.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ComPtr<ITypeInfo> vtable;
    ASSERT_EQ(dispatch->GetRefTypeInfo(ref, vtable.put()), S_OK);
    TYPEATTR a = Attr(vtable.get());
    EXPECT_EQ(a.typekind, TKIND_INTERFACE);
    EXPECT_EQ(a.guid, IID_IStavrel);
    EXPECT_EQ(a.cFuncs, 11);
    // cFuncs counts only the interface's own functions, while the vtable size includes the
    // inherited slots: 7 + 11 = 18 pointers.
    EXPECT_EQ(a.cbSizeVft, 18 * sizeof(void*));
    EXPECT_EQ(a.cImplTypes, 1);
    EXPECT_EQ(a.wTypeFlags, kInterfaceFlags);
    ExpectIDispatchFromStdOle(ImplType(vtable.get(), 0));
    for (UINT j = 0; j < 11; ++j) ExpectMember(vtable.get(), j, kMembers[j]);
}

// The dispatch view, which the name cache is built from: 7 inherited functions, restricted,
// then the 11 members in the same order.
void ExpectDispatchView(ITypeInfo* dispatch) {
    TYPEATTR a = Attr(dispatch);
    // An ASSERT, because the loop below relies on this count to index kInherited and kMembers.
    ASSERT_EQ(a.cFuncs, 18);
    for (UINT j = 0; j < 18; ++j) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(dispatch->GetFuncDesc(j, &f), S_OK);
        // The lookup is by id, so a putter gets its getter's names. The comparison still holds,
        // since both carry the same member name.
        std::vector<std::wstring> names = FuncNames(dispatch, f->memid);
        ASSERT_FALSE(names.empty());
        if (j < 7) {
            EXPECT_EQ(names[0], kInherited[j]);
            // The system numbers inherited functions by interface level: IUnknown's 0x6000000n,
            // IDispatch's 0x6001000n.
            const MEMBERID id = j < 3 ? 0x60000000 + j : 0x60010000 + (j - 3);
            // For example, Release at j = 2 has 0x60000002, GetTypeInfoCount at j = 3 has
            // 0x60010000 and Invoke at j = 6 has 0x60010003.
            EXPECT_EQ(f->memid, id);
            // A bit test, so other flags may be set here, unlike the exact comparison for the
            // library's own members.
            EXPECT_TRUE(f->wFuncFlags & FUNCFLAG_FRESTRICTED) << j;
        } else {
            const Member& m = kMembers[j - 7];
            EXPECT_EQ(names[0], m.name);
            EXPECT_EQ(f->memid, m.dispid);
            EXPECT_EQ(f->invkind, m.kind);
            EXPECT_EQ(f->wFuncFlags, m.hidden ? FUNCFLAG_FHIDDEN : 0) << j;
            EXPECT_EQ(TypeDoc(dispatch, f->memid).doc, m.help);
        }
        dispatch->ReleaseFuncDesc(f);
    }
}

void ExpectInterface(ITypeLib* lib) {
    ComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(lib->GetTypeInfo(1, dispatch.put()), S_OK);
    ComPtr<ITypeInfo> byGuid;
    // Lookup by GUID must also lead to the dispatch view, not to the virtual-table one.
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IStavrel, byGuid.put()), S_OK);
    EXPECT_EQ(Attr(byGuid.get()).typekind, TKIND_DISPATCH);

    TYPEATTR a = Attr(dispatch.get());
    EXPECT_EQ(a.guid, IID_IStavrel);
    EXPECT_EQ(a.typekind, TKIND_DISPATCH);
    // The loader leaves FOLEAUTOMATION out of the dispatch view; the library stores it, as the
    // virtual-table view and the image show.
    EXPECT_EQ(a.wTypeFlags & ~TYPEFLAG_FOLEAUTOMATION, kInterfaceFlags & ~TYPEFLAG_FOLEAUTOMATION);
    EXPECT_EQ(a.wMajorVerNum, 0);
    EXPECT_EQ(a.wMinorVerNum, 0);
    EXPECT_EQ(a.cImplTypes, 1);
    Documentation d = TypeDoc(dispatch.get(), MEMBERID_NIL);
    EXPECT_EQ(d.name, L"IStavrel");
    EXPECT_EQ(d.doc, L"Ombrith Corvane Interface");
    EXPECT_EQ(d.context, 0u);
    ExpectIDispatchFromStdOle(ImplType(dispatch.get(), 0));

    ExpectVtableView(dispatch.get());
    ExpectDispatchView(dispatch.get());
}

}  // namespace

ComPtr<ITypeLib> LoadDllTypeLib() {
    ComPtr<ITypeLib> lib;
    // REGKIND_NONE loads the library from the file without registering it, so this works whatever
    // the registry holds. A failed load is recorded as a test failure and returns null.
    EXPECT_EQ(::LoadTypeLibEx(CorvaneDllPath().c_str(), REGKIND_NONE, lib.put()), S_OK);
    return lib;
}

void ExpectStavrelLibrary(ITypeLib* lib) {
    ASSERT_NE(lib, nullptr);
    // A failed ASSERT inside one of these returns from that helper only, so the remaining checks
    // still run and report.
    ExpectLibraryAttributes(lib);
    ExpectCoclass(lib);
    ExpectInterface(lib);
}

// The result is ignored because callers also use this when nothing is registered.
void UnregisterStavrelTypeLib() { ::UnRegisterTypeLib(LIBID_CORVANELib, 1, 0, 0, kSysKind); }

ScopedTypeLibRegistration::ScopedTypeLibRegistration() {
    // Clearing first means that a registration left by an earlier run cannot stand in for the one
    // made below.
    UnregisterStavrelTypeLib();
    ComPtr<ITypeLib> lib = LoadDllTypeLib();
    // A local copy, because RegisterTypeLib takes a non-const path.
    std::wstring path = CorvaneDllPath();
    // No help directory is given. The outcome is kept in hr_ rather than asserted here, so a test
    // has to check result() before it relies on the registration.
    hr_ = lib ? ::RegisterTypeLib(lib.get(), path.data(), nullptr) : E_FAIL;
}

// Runs even if registering failed, and leaves the library unregistered; a registration that
// existed before the constructor is not restored.
ScopedTypeLibRegistration::~ScopedTypeLibRegistration() { UnregisterStavrelTypeLib(); }

}  // namespace corvane::test
