// An output file being written, so that nothing is lost on the way:
//
// - a regular file (or a name that does not exist yet) is written to
//   NAME.tmp.PID.N in the same directory and renamed over NAME only by
//   commit(), after an fsync; until then NAME keeps its old content. An
//   existing file keeps its mode (and, for root, its owner). A symlink is
//   followed: the file it points to is replaced, in that file's own
//   directory, and the link stays a link.
// - anything else that exists (a device, a FIFO, a socket) and "-"
//   (stdout) are written in place, as a stream: there is nothing to rename,
//   and replacing them would destroy them.
//
// An OutputFile destroyed before commit() removes its temporary file; so
// does SIGINT or SIGTERM (interrupt_cleanup.h).
#ifndef ZORB_TOOLS_OUTPUT_FILE_H
#define ZORB_TOOLS_OUTPUT_FILE_H

#include <string>
#include <vector>

#include "byte_output.h"
#include "status.h"

namespace zorb::tool {

class OutputFile final : public ByteOutput {
public:
    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens path for writing; a failure gives the system's reason.
    Status open(const std::string &path);
    Status write(const void *data, size_t size) override;
    // The temporary file, while nothing has gone through write().
    int seekableDescriptor() const override;
    // Makes the output whole: the temporary file becomes the target.
    Status commit();
    // Drops what was written to a temporary file (in-place output cannot be
    // taken back).
    void discard();

    // Whether write or commit failed: the output, not the input, is to blame.
    bool failed() const { return failed_; }

private:
    Status flush();
    Status fail(const std::string &reason);

    int fd_ = -1;
    bool open_ = false;
    bool isStdout_ = false;
    bool failed_ = false;
    bool wroteThrough_ = false;
    int cleanupEntry_ = -1;
    std::string target_; // the file renamed over (symlinks followed)
    std::string temp_;   // empty when written in place
    std::vector<unsigned char> buffer_;
    size_t buffered_ = 0;
};

// Sets target to the path that writing to path replaces: path itself, or
// the file at the end of its chain of symlinks (which need not exist).
// Fails for a loop of links.
Status followSymlinks(const std::string &path, std::string &target);

} // namespace zorb::tool

#endif
