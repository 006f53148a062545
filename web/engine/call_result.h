// What the page's C functions hand back beyond numbers: a text that stays valid until the
// next call that returns one, and the message of the last call that failed. The page
// runs each module instance on one thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace web {

// Keeps text and returns it as a C string.
const char* Returned(std::string text);
// Returns value as JSON text; bytes of a song's names that are not UTF-8 become U+FFFD.
const char* Returned(const nlohmann::json& value);
// Notes why a call failed; page_last_error returns it.
void Failed(std::string message);

}  // namespace web
