// The parameter reference that comes with the program (docs/velvane.md, built in): the
// description its tables give each parameter of the plug-ins it documents, so that info
// says what a parameter does in the words of the documentation, written once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::cli {

// The reference's text, as built in.
std::string_view ParameterReferenceText();

// The description of parameter index called name of the library called library (its
// bare name, e.g. "Velvane") in reference: the Does column of the row with that index
// and name under the heading "## LIBRARY...", without its Markdown and without the
// named values a colon may lead to. Nothing where the reference has no such row.
std::optional<std::string> ReferenceDescription(std::string_view reference,
                                                std::string_view library, int32_t index,
                                                std::string_view name);

}  // namespace host::cli
