// Identifiers of the resources the module carries.
#pragma once

#define IDR_STAVREL_SCRIPT 101  // REGISTRY: the registration script
#define IDS_PROJNAME 100        // STRINGTABLE: the project name
#define IDR_TYPELIB 1           // TYPELIB: CORVANELib
