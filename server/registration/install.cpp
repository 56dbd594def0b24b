// DllInstall: the machine-wide walks of DllRegisterServer and DllUnregisterServer, or the same
// walks for the current user only, with HKEY_CLASSES_ROOT mapped onto the user's classes.
#include "server/registration/install.h"

#include "common/hresult.h"
#include "common/registry_seam.h"
#include "server/module.h"
#include "server/registration/key_snapshot.h"
#include "server/registration/registration.h"
#include "server/registration/type_library_registration.h"

namespace corvane {
namespace {

constexpr wchar_t kUserClasses[] = L"Software\\Classes";

// HKEY_CLASSES_ROOT mapped onto HKEY_CURRENT_USER\Software\Classes for the owner's scope. The
// mapping ends before the key is closed, on every path out.
class UserClassesRoot {
public:
    explicit UserClassesRoot(RegistrySeam& registry) noexcept
        : registry_(registry), classes_(registry), override_(registry) {}

    // `create`: a missing user classes key is created (registration) rather than reported.
    HRESULT Map(bool create) noexcept {
        const LSTATUS status = create ? registry_.RegCreateKeyExW(HKEY_CURRENT_USER, kUserClasses, 0, nullptr,
                                                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                                                  classes_.put(), nullptr)
                                      : registry_.RegOpenKeyExW(HKEY_CURRENT_USER, kUserClasses, 0, KEY_ALL_ACCESS,
                                                                classes_.put());
        CORVANE_RETURN_IF_WIN32_ERROR(status);
        CORVANE_RETURN_IF_WIN32_ERROR(registry_.RegOverridePredefKey(HKEY_CLASSES_ROOT, classes_.get()));
        override_.reset(HKEY_CLASSES_ROOT);
        return S_OK;
    }
    HKEY classes() const noexcept { return classes_.get(); }

private:
    RegistrySeam& registry_;
    SeamKey classes_;  // declared before the mapping, so closed after it is undone
    SeamPredefKeyOverride override_;
};

enum class InstallScope { Machine, User, Invalid };

InstallScope ScopeOfCommand(const wchar_t* command) noexcept {
    if (!command || !*command) return InstallScope::Machine;
    // Ordinal: the letter case is ignored the same way in every locale.
    if (::CompareStringOrdinal(command, -1, L"user", -1, TRUE) == CSTR_EQUAL) return InstallScope::User;
    return InstallScope::Invalid;
}

// Runs a per-user walk and then puts back what it changed in the machine's keys of the type
// library: Wine 8's RegisterTypeLib writes the interface's key machine-wide in the other registry
// view whatever HKEY_CLASSES_ROOT is mapped onto, and its UnRegisterTypeLib deletes from it there,
// also what a machine-wide registration wrote. Nothing is walked when the keys cannot be saved.
// The walk's failure, or else the failure to put a key back.
template <typename Walk>
HRESULT KeepingMachineTypeLibKeys(Module& module, Walk walk) noexcept {
    KeySnapshot machine(module.seams().registry, module.seams().memory);
    CORVANE_RETURN_IF_FAILED(SaveMachineTypeLibKeys(module.instance(), TypeLibrarySeamsOf(module), machine));
    const HRESULT walked = walk();
    const LSTATUS restored = machine.Restore();
    CORVANE_RETURN_IF_FAILED(walked);
    CORVANE_RETURN_IF_WIN32_ERROR(restored);
    return walked;
}

}  // namespace

// Windows' RegisterTypeLib writes machine-wide whatever HKEY_CLASSES_ROOT is mapped onto,
// unless this process has first enabled per-user registration (Wine 8's follows the mapping
// anyway, and lacks the call).
HRESULT RegisterServerForUser(Module& module) noexcept {
    module.seams().typeLibraries.OaEnablePerUserTLibRegistration();
    return KeepingMachineTypeLibKeys(module, [&module]() noexcept {
        UserClassesRoot root(module.seams().registry);
        CORVANE_RETURN_IF_FAILED(root.Map(true));
        return RegisterServer(module, TRUE);
    });
}

HRESULT UnregisterServerForUser(Module& module) noexcept {
    module.seams().typeLibraries.OaEnablePerUserTLibRegistration();
    return KeepingMachineTypeLibKeys(module, [&module]() noexcept {
        UserClassesRoot root(module.seams().registry);
        const HRESULT mapped = root.Map(false);
        // No user classes key: nothing of the user's to remove.
        if (mapped == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return S_OK;
        // Without the mapping the walk would remove the machine-wide registration.
        CORVANE_RETURN_IF_FAILED(mapped);
        // The other view is looked for among the user's classes too, not machine-wide.
        return UnregisterServer(module, TRUE, root.classes());
    });
}

HRESULT InstallServer(Module& module, BOOL install, const wchar_t* command) noexcept {
    switch (ScopeOfCommand(command)) {
    case InstallScope::Machine: return install ? RegisterServer(module, TRUE) : UnregisterServer(module, TRUE);
    case InstallScope::User: return install ? RegisterServerForUser(module) : UnregisterServerForUser(module);
    case InstallScope::Invalid: break;
    }
    return E_INVALIDARG;
}

}  // namespace corvane
