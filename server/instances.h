// The instances of Stavrel: a plain instance, or an aggregated instance inside a controlling
// object, both around the key object.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace corvane {

// The instance creator of the object map: a plain instance when `outer` is null, an aggregated
// one otherwise (the class object has already refused any riid but IUnknown for that form).
// Each instance holds one unit of the lock count for as long as it exists.
HRESULT CreateStavrel(IUnknown* outer, REFIID riid, void** ppv) noexcept;

}  // namespace corvane
