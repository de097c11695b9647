// The filter module as a host sees it: a shared library loaded at run time
// and its two entry points looked up by name.
#ifndef ZORB_TOOLS_FILTER_MODULE_H
#define ZORB_TOOLS_FILTER_MODULE_H

#include <string>

#include "zorbflt.h"

namespace zorb::tool {

class FilterModule {
public:
    // Loads the module at path, or the one beside the tool when path is empty.
    // On failure, ok() is false and error() says why.
    explicit FilterModule(const std::string &path = {});
    ~FilterModule();
    FilterModule(const FilterModule &) = delete;
    FilterModule &operator=(const FilterModule &) = delete;

    bool ok() const { return info_ != nullptr && load_ != nullptr; }
    const std::string &error() const { return error_; }
    const std::string &path() const { return path_; }

    int32_t info(InfoQuery &query) const { return info_(&query); }
    int32_t load(LoadRequest &request) const { return load_(&request); }

    // Where the tool looks for the module when no path is given.
    static std::string defaultPath();

private:
    void *handle_ = nullptr;
    FltInfoFn info_ = nullptr;
    FltLoadFn load_ = nullptr;
    std::string path_;
    std::string error_;
};

} // namespace zorb::tool

#endif
