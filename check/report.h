// The two forms of corvane-check's report: a short text for a person (one line per host
// bitness, then each problem in one sentence with its fix) and JSON for tools.
#pragma once

#include <string>

#include "check/diagnosis.h"
#include "check/facts.h"

namespace corvane::check {

std::wstring TextReport(const Facts& facts, const Diagnosis& diagnosis);
std::wstring JsonReport(const Facts& facts, const Diagnosis& diagnosis);

}  // namespace corvane::check
