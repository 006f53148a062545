/*
 * Two module-wide strings own the text handed to the page, so a pointer outlives its call until
 * the same string is next assigned.
 */
#include "web/engine/call_result.h"

#include <emscripten/emscripten.h>

namespace web {
namespace {

std::string returned;
std::string lastError;

}  // namespace

const char* Returned(std::string text) {
    returned = std::move(text);
    return returned.c_str();
}

const char* Returned(const nlohmann::json& value) {
    // Without replace, dump throws on invalid UTF-8.
    return Returned(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Failed(std::string message) { lastError = std::move(message); }

}  // namespace web

extern "C" EMSCRIPTEN_KEEPALIVE const char* page_last_error() { return web::lastError.c_str(); }
