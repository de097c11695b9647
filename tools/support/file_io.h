// Whole-file reads and all-or-nothing writes for the tools.
#ifndef ZORB_TOOLS_FILE_IO_H
#define ZORB_TOOLS_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace zorb::tool {

// Reads a whole file; on failure returns false with the system's reason.
bool readWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);

// Writes bytes to path through an OutputFile (output_file.h): a regular
// file either keeps its old content or gets all of the new one; a device,
// FIFO or "-" (stdout) is written in place.
bool writeFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error);

// Copies all of stdin into an anonymous memory file and gives a path that
// opens it (/proc/self/fd/N), for readers that take only file names. The
// file lasts as long as the process; returns false with the reason.
bool stdinAsNamedFile(std::string &path, std::string &error);

} // namespace zorb::tool

#endif
