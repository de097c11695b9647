// The zorb tool's commands. Each takes its own arguments (without the
// command name) and returns the process's exit code.
#ifndef ZORB_TOOLS_COMMANDS_H
#define ZORB_TOOLS_COMMANDS_H

#include <string>
#include <vector>

namespace zorb::tool {

// Exit codes, the same for every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_INPUT = 1; // invalid or unreadable input
inline constexpr int EXIT_USAGE = 2;     // the command line is wrong

using Arguments = std::vector<std::string>;

int runInfo(const Arguments &args);
int runDecode(const Arguments &args);
int runEncode(const Arguments &args);

// Prints "zorb: message" (or "zorb CMD: message") on stderr.
void reportError(const std::string &message);

} // namespace zorb::tool

#endif
