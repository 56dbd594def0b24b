// Compiled, not run: each CASE builds a set of seams with one of them left out, which must not
// compile, since no seam falls back to Windows by itself. CASE 0 is the control that names all.
#include "keystore/stavrel.h"
#include "server/module.h"
#include "server/registration/registrar/registrar.h"
#include "server/registration/type_library_registration.h"

namespace corvane {
namespace {

[[maybe_unused]] void Wire() {
    RegistrySeam& r = RealRegistry();
    MemorySeam& m = RealMemory();
    EnvironmentSeam& e = RealEnvironment();
    MessageBoxSeam& b = RealMessageBox();
    ModuleSeam& f = RealModules();
    TypeLibrarySeam& l = RealTypeLibraries();
#if CASE == 0
    [[maybe_unused]] PlatformSeams module{r, m, e, b, f, l};
    [[maybe_unused]] StavrelSeams keyObject{r, m, e, b};
    [[maybe_unused]] RegistrarSeams registrar{r, m, f};
    [[maybe_unused]] TypeLibrarySeams libraries{m, f, l};
#elif CASE == 1
    [[maybe_unused]] PlatformSeams module{r, m, e, b, f};
#elif CASE == 2
    [[maybe_unused]] StavrelSeams keyObject{r, m, e};
#elif CASE == 3
    [[maybe_unused]] RegistrarSeams registrar{r, m};
#elif CASE == 4
    [[maybe_unused]] TypeLibrarySeams libraries{m, f};
#endif
}

}  // namespace
}  // namespace corvane

int main() { return 0; }
