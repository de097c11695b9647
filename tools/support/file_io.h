// Whole-file reads, whole writes to a descriptor and all-or-nothing file
// writes for the tools.
#ifndef ZORB_TOOLS_FILE_IO_H
#define ZORB_TOOLS_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace zorb::tool {

// Reads a whole file; a failure gives the system's reason.
Status readWholeFile(const std::string &path, std::vector<uint8_t> &bytes);

// Writes all size bytes to fd, through short writes and interruptions; a
// failure gives the system's reason.
Status writeAll(int fd, const uint8_t *bytes, size_t size);

// Writes bytes to path through an OutputFile (output_file.h): a regular
// file either keeps its old content or gets all of the new one; a device,
// FIFO or "-" (stdout) is written in place.
Status writeFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes);

// Copies all of stdin into an anonymous memory file and gives a path that
// opens it (/proc/self/fd/N), for readers that take only file names. The
// file lasts as long as the process.
Status stdinAsNamedFile(std::string &path);

} // namespace zorb::tool

#endif
