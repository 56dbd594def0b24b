// The object map of the server: one entry, for Stavrel, then the terminating entry.
#include "corvane.h"
#include "server/class_object.h"
#include "server/instances.h"
#include "server/module.h"
#include "server/registration/registration.h"

namespace corvane {
namespace {

const wchar_t* NoDescription() noexcept { return nullptr; }
const void* NoCategories() noexcept { return nullptr; }
void NoClassHook(BOOL) noexcept {}

ObjectMapEntry g_objectMap[] = {
    {&CLSID_Stavrel, &UpdateStavrelRegistry, &ClassObject::Create, &CreateStavrel, nullptr, 0, &NoDescription,
     &NoCategories, &NoClassHook},
    {},
};

}  // namespace

ObjectMapEntry* ServerObjectMap() noexcept { return g_objectMap; }

}  // namespace corvane
