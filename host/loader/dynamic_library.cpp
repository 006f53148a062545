/*
 * Loads a shared library and owns its system handle, with one implementation for Windows and one
 * for systems with dlopen. Open turns a refusal into an exception carrying the system's text,
 * while Symbol answers null for a name it cannot find. Moving passes the handle on and leaves null
 * behind, so a handle is closed once. Addresses obtained from Symbol are usable only while the
 * library stays loaded.
 */
#include "host/loader/dynamic_library.h"

#include <utility>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Without this test, a self-move would close the library and leave the object empty.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { Close(); }

#if defined(_WIN32)

const char* const DynamicLibrary::kFileSuffix = ".dll";

namespace {

// The system's text for the calling thread's last error, on one line.
std::string LastErrorText() {
    // Read first, before another system call can replace the thread's error code.
    const DWORD code = GetLastError();
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree below. If no text is found, buffer stays null and the result is,
    // for example, "error 126".
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? std::string(buffer, length) : "error " + std::to_string(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

DynamicLibrary DynamicLibrary::Open(const std::filesystem::path& path) {
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    HMODULE module = LoadLibraryW(absolute.wstring().c_str());
    if (!module) throw DynamicLibraryError(LastErrorText());
    return DynamicLibrary(reinterpret_cast<void*>(module));
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Close() noexcept {
    if (handle_) FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

#else

const char* const DynamicLibrary::kFileSuffix = ".so";

DynamicLibrary DynamicLibrary::Open(const std::filesystem::path& path) {
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    // RTLD_LOCAL: two plug-ins may use the same internal names without meeting.
    void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Because of RTLD_NOW, a library with an unresolved function fails here and not at its first
    // call.
    if (!handle) {
        // dlerror clears the pending error, so it is called once and its text copied at once.
        const char* error = dlerror();
        std::string reason = error ? error : "unknown reason";
        // The loader's text usually begins with the path the caller already knows.
        const std::string prefix = absolute.string() + ": ";
        if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
        throw DynamicLibraryError(reason);
    }
    return DynamicLibrary(handle);
}

void* DynamicLibrary::Symbol(const char* name) const {
    // glibc's dlsym takes a null handle as a request to search the whole process, so a closed
    // library has to be caught here.
    if (!handle_) return nullptr;
    return dlsym(handle_, name);
}

void DynamicLibrary::Close() noexcept {
    if (handle_) dlclose(std::exchange(handle_, nullptr));
}

#endif

}  // namespace host
