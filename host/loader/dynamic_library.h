// The host's one seam to the operating system's loader: open a shared library by
// path, look up an exported symbol, close it again. Everything platform-specific
// about loading code lives behind this class.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace host {

// The system refused to open a library; what() carries the system's own reason.
class DynamicLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DynamicLibrary {
public:
    // File name suffix of a loadable library on this platform: ".so" or ".dll".
    static const char* const kFileSuffix;

    // Opens the library at path (made absolute first, so that a bare file name never
    // sends the system searching its own library folders). Throws DynamicLibraryError.
    static DynamicLibrary Open(const std::filesystem::path& path);

    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // Address of the exported symbol name, or null when the library has none.
    void* Symbol(const char* name) const;

    // The exported function name as a pointer of type Function, or null.
    template <typename Function>
    Function FunctionNamed(const char* name) const {
        return reinterpret_cast<Function>(Symbol(name));
    }

    bool IsOpen() const { return handle_ != nullptr; }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void Close() noexcept;

    void* handle_ = nullptr;
};

}  // namespace host
