// Gathers the facts corvane-check judges: reads both registry views (the 64-bit one only on
// 64-bit Windows) for the machine and the current user, the files they name and the usual
// places of Corvane's DLLs, and runs the live tries. Changes nothing but the live tries' own
// scratch key, new for each run, which it removes.
#pragma once

#include "check/facts.h"

namespace corvane::check {

Facts GatherFacts();

}  // namespace corvane::check
