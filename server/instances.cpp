#include "server/instances.h"

#include "automation/type_info_holder.h"
#include "common/hresult.h"
#include "corvane.h"
#include "keystore/stavrel.h"
#include "server/com_table.h"
#include "server/module.h"

namespace corvane {
namespace {

// The process-wide holder of IStavrel's type information in CORVANELib 1.0, hosted by the
// module attached at the time, whose type-library seam finds the library.
TypeInfoHolder g_stavrelTypeInfo(&CurrentTypeInfoHost, &IID_IStavrel, &LIBID_CORVANELib, 1, 0);
TypeInfoHolder& StavrelTypeInfo() noexcept { return g_stavrelTypeInfo; }

// The key object with its four IDispatch methods. Its interface pointer is at once IStavrel,
// IDispatch and IUnknown; both forms hand it out.
using StavrelObject = DispatchImpl<CStavrel, &StavrelTypeInfo>;

// The key object calls Windows through the module's seams, and allocates its strings where the
// instance was allocated.
StavrelSeams KeyObjectSeams(const PlatformSeams& seams) noexcept {
    return StavrelSeams{seams.registry, seams.memory, seams.environment, seams.messageBox};
}

// The interface table of the class; IUnknown is answered by the first row. Nothing else is
// offered, ISupportErrorInfo included: the server sets no error information.
constexpr InterfaceRow<StavrelObject> kStavrelInterfaces[] = {
    {&IID_IStavrel, &InterfaceOf<StavrelObject, IStavrel>},
    {&IID_IDispatch, &InterfaceOf<StavrelObject, IDispatch>},
};

HRESULT QueryStavrel(StavrelObject* object, REFIID riid, void** ppv) noexcept {
    return QueryInterfaceByTable(object, kStavrelInterfaces, riid, ppv);
}

// The teardown both forms share, in this order: the count held at 1 so that nothing inside
// can start it again, the instance's unit of the lock count given back, the key object's
// state released (by the destructor), the memory freed.
template <typename T>
void DestroyInstance(T* object, ULONG& count, MemorySeam& memory) noexcept {
    count = 1;
    // An instance that outlives the detach of its module has no module left to count it.
    if (Module* module = CurrentModule()) module->ObjectGone();
    FreeOn(memory, object);
}

// The last Release of either form tears the instance down.
template <typename T>
ULONG ReleaseInstance(T* object, ULONG& count, MemorySeam& memory) noexcept {
    if (--count != 0) return count;
    DestroyInstance(object, count, memory);
    return 0;
}

class PlainInstance final : public StavrelObject {
public:
    PlainInstance(MemorySeam& memory, const PlatformSeams& seams) noexcept
        : StavrelObject(KeyObjectSeams(seams)), memory_(memory) {}
    ~PlainInstance() = default;

    CStavrel& keyObject() noexcept { return *this; }
    void Destroy() noexcept { DestroyInstance(this, count_, memory_); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return QueryStavrel(this, riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count_; }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseInstance(this, count_, memory_); }

private:
    MemorySeam& memory_;
    ULONG count_ = 0;
};

// The object an outer object aggregates. Its methods are the non-delegating IUnknown, the only
// ones that reach the own count; the key object inside delegates its IUnknown methods to the
// controlling unknown.
class AggregatedInstance final : public IUnknown {
public:
    AggregatedInstance(MemorySeam& memory, const PlatformSeams& seams, IUnknown* outer) noexcept
        : memory_(memory), inner_(seams, outer) {}
    ~AggregatedInstance() = default;

    CStavrel& keyObject() noexcept { return inner_; }
    void Destroy() noexcept { DestroyInstance(this, count_, memory_); }

    // IUnknown is this object itself; every other interface is the inner object's, and its
    // AddRef reaches the controlling unknown, not the own count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsNullId(riid) || !::IsEqualIID(riid, IID_IUnknown)) return QueryStavrel(&inner_, riid, ppv);
        CORVANE_RETURN_HR_IF_NULL(E_POINTER, ppv);
        *ppv = static_cast<IUnknown*>(this);
        ++count_;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count_; }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseInstance(this, count_, memory_); }

private:
    // Holds the controlling unknown without a reference: the controlling object owns this
    // instance, so a reference back would keep both alive for ever.
    class Inner final : public StavrelObject {
    public:
        Inner(const PlatformSeams& seams, IUnknown* outer) noexcept
            : StavrelObject(KeyObjectSeams(seams)), outer_(outer) {}
        ~Inner() = default;

        // The controlling unknown decides; when it refuses, the inner object still hands out
        // its own IStavrel or IDispatch. The fallback is intended, not a slip.
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            const HRESULT hr = outer_->QueryInterface(riid, ppv);
            return SUCCEEDED(hr) ? hr : QueryStavrel(this, riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    private:
        IUnknown* outer_;
    };

    MemorySeam& memory_;
    ULONG count_ = 0;
    Inner inner_;
};

// The building steps both forms share. The lock count is taken only once the key object is
// built, so a failed allocation leaves it as it was; a failed first QueryInterface gives it
// back through the teardown.
template <typename T, typename... Args>
HRESULT BuildInstance(REFIID riid, void** ppv, Args... args) noexcept {
    Module* module = CurrentModule();
    if (!module) return E_UNEXPECTED;
    const PlatformSeams& seams = module->seams();
    MemorySeam& memory = seams.memory;
    T* object = NewOn<T>(memory, seams, args...);
    CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, object);
    if (FAILED(object->keyObject().Initialize())) {
        FreeOn(memory, object);
        return E_OUTOFMEMORY;
    }
    module->ObjectAlive();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    if (hr != S_OK) object->Destroy();
    return hr;
}

}  // namespace

HRESULT CreateStavrel(IUnknown* outer, REFIID riid, void** ppv) noexcept {
    return outer ? BuildInstance<AggregatedInstance>(riid, ppv, outer) : BuildInstance<PlainInstance>(riid, ppv);
}

}  // namespace corvane
