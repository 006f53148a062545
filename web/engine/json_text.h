// Texts for the page's script as JSON: the machines' names and value texts are the
// plug-ins' own bytes, quoted here so that any of them arrives as written.
#pragma once

#include <string>
#include <string_view>

namespace web {

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

}  // namespace web
