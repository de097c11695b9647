#include "filter_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace zorb::tool {

namespace {

std::filesystem::path executableDir() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : self.parent_path();
}

} // namespace

std::string FilterModule::defaultPath() {
    const auto dir = executableDir();
    // The build tree and an installed copy both keep the module in the
    // library folder beside the tool's folder.
    for (const auto &candidate : {dir / ".." / "lib" / "libzorbflt.so",
                                  dir / ZORB_INSTALL_LIBDIR / "libzorbflt.so",
                                  dir / "libzorbflt.so"}) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error))
            return std::filesystem::weakly_canonical(candidate, error).string();
    }
    return (dir / ".." / "lib" / "libzorbflt.so").lexically_normal().string();
}

FilterModule::FilterModule(const std::string &path) : path_(path.empty() ? defaultPath() : path) {
    // A path with no slash would make dlopen search the system's folders.
    std::string loadPath = path_;
    if (loadPath.find('/') == std::string::npos)
        loadPath = "./" + loadPath;
    handle_ = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *reason = dlerror();
        error_ = "cannot load the filter module " + path_ + ": " + (reason ? reason : "unknown error");
        return;
    }
    info_ = reinterpret_cast<FltInfoFn>(dlsym(handle_, "fltInfo"));
    load_ = reinterpret_cast<FltLoadFn>(dlsym(handle_, "fltLoad"));
    if (!ok())
        error_ = path_ + " is not a filter module (fltInfo or fltLoad missing)";
}

FilterModule::~FilterModule() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

} // namespace zorb::tool
