// The loader's DynamicLibrary in a page: a "library" is one of the plug-ins linked into
// the module, found by its file's stem; closing it does nothing.
#include <cstring>

#include "host/loader/dynamic_library.h"
#include "web/engine/linked_plugins.h"

namespace host {

const char* const DynamicLibrary::kFileSuffix = ".so";

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) handle_ = std::exchange(other.handle_, nullptr);
    return *this;
}

DynamicLibrary::~DynamicLibrary() = default;

DynamicLibrary DynamicLibrary::Open(const std::filesystem::path& path) {
    const web::LinkedPlugin* plugin = web::FindLinkedPlugin(path.stem().string());
    if (!plugin) throw DynamicLibraryError("no plug-in of that name is linked into the page");
    return DynamicLibrary(const_cast<web::LinkedPlugin*>(plugin));
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    const auto* plugin = static_cast<const web::LinkedPlugin*>(handle_);
    if (std::strcmp(name, "GetInfo") == 0) return reinterpret_cast<void*>(plugin->getInfo);
    if (std::strcmp(name, "CreateMachine") == 0)
        return reinterpret_cast<void*>(plugin->createMachine);
    return nullptr;
}

void DynamicLibrary::Close() noexcept { handle_ = nullptr; }

}  // namespace host
