#include "interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace zorb::tool {

namespace {

constexpr int ENTRIES = 256;
constexpr size_t NAME_BYTES = 4096;

enum : int { FREE = 0, FILLING = 1, LIVE = 2 };

// Static storage, zero from the start: nothing is allocated, so the handler
// finds it whole at any moment. A name is read only while its entry is LIVE.
struct Entry {
    std::atomic<int> state;
    char name[NAME_BYTES];
};
Entry entries[ENTRIES];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the table without locks");

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporaryFiles(int signal) {
    const int savedErrno = errno;
    for (Entry &entry : entries) {
        if (entry.state.load(std::memory_order_acquire) == LIVE)
            ::unlink(entry.name);
    }
    errno = savedErrno;
    // SA_RESETHAND restored the default action; the signal, blocked while
    // the handler runs, ends the process once it returns.
    ::raise(signal);
}

void installHandler() {
    for (int signal : SIGNALS) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue; // a signal the caller chose to ignore (nohup) stays ignored
        struct sigaction action {};
        action.sa_handler = removeTemporaryFiles;
        sigemptyset(&action.sa_mask);
        for (int other : SIGNALS)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

int rememberTemporaryFile(const char *path) {
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    const size_t length = std::strlen(path);
    if (length >= NAME_BYTES)
        return -1;
    for (int i = 0; i < ENTRIES; ++i) {
        int expected = FREE;
        if (entries[i].state.compare_exchange_strong(expected, FILLING, std::memory_order_acquire)) {
            std::memcpy(entries[i].name, path, length + 1);
            entries[i].state.store(LIVE, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void forgetTemporaryFile(int entry) {
    if (entry >= 0 && entry < ENTRIES)
        entries[entry].state.store(FREE, std::memory_order_release);
}

} // namespace zorb::tool
