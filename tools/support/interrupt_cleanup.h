// Temporary files that an interrupted run must not leave behind. The names
// being written sit in a fixed table; on SIGINT, SIGTERM or SIGHUP a handler
// removes them with unlink (safe inside a signal handler) and lets the
// signal end the process as it would have. A kill -9 cannot be caught: its
// NAME.tmp.PID.N files stay.
#ifndef ZORB_TOOLS_INTERRUPT_CLEANUP_H
#define ZORB_TOOLS_INTERRUPT_CLEANUP_H

namespace zorb::tool {

// Adds a file to remove on a signal, installing the handler the first
// time. Returns the entry to pass to forgetTemporaryFile, or -1 when the
// table is full or the name too long (the file is then not removed on a
// signal, and is otherwise handled as usual).
int rememberTemporaryFile(const char *path);

// Takes the entry out of the table (after the file was renamed or removed).
void forgetTemporaryFile(int entry);

} // namespace zorb::tool

#endif
