// How the tools' code says that something failed: a Status that is either
// success or a Failure, one line for the user and the file it is about.
// Every operation of the tools that can fail returns a Status; one that
// also produces a value takes it as an out-parameter. Whether such a value
// is touched on failure is the operation's to say: readers may leave an
// image half filled, while a decode keeps its record (the module's result,
// the rows delivered) on failure as on success, for the caller to report.
#ifndef ZORB_TOOLS_STATUS_H
#define ZORB_TOOLS_STATUS_H

#include <optional>
#include <string>
#include <utility>

namespace zorb::tool {

struct Failure {
    std::string reason; // one line, without a newline
    std::string file;   // the file the reason is about, or "" when none

    explicit Failure(std::string why, std::string path = {}) : reason(std::move(why)), file(std::move(path)) {}

    // The same reason, about file.
    Failure about(std::string path) && {
        file = std::move(path);
        return std::move(*this);
    }
    // "FILE: reason", or the reason alone.
    std::string line() const { return file.empty() ? reason : file + ": " + reason; }
};

class [[nodiscard]] Status {
public:
    Status() = default; // success
    Status(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const Failure &failure() const { return *failure_; }
    const std::string &reason() const { return failure_->reason; }
    // The failure's line ("FILE: reason"), or "" on success.
    std::string line() const { return failure_ ? failure_->line() : std::string(); }

    // A failure made about path (the file it names replaced); success
    // stays success.
    Status about(std::string path) && {
        if (failure_)
            failure_->file = std::move(path);
        return std::move(*this);
    }

private:
    std::optional<Failure> failure_;
};

} // namespace zorb::tool

#endif
