// The battery's checks by name: which libraries each applies to, from which
// strictness it runs, and the order the battery runs them in.
#pragma once

#include <span>
#include <string>

#include "host/validate/check.h"

namespace host::validate {

// Which libraries a check applies to.
enum class Applies { kAll, kGenerators, kEffects };

struct CheckDefinition {
    const char* name;    // for --check
    const char* title;   // a few words, for the report line
    const char* proves;  // what passing it shows, for the list of checks
    int fromStrictness;  // runs at this strictness and above
    Applies applies;
    std::string (*run)(CheckContext&);
};

// The whole battery in the order it runs.
std::span<const CheckDefinition> AllChecks();

}  // namespace host::validate
