// The GUID definitions of corvane.h for a project built without C: the same file, compiled as
// C++ (each definition is a selectany constant, so several programs' copies do not collide).
#include "corvane.h"
#include "corvane_i.c"
