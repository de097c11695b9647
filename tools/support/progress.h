// A one-line progress bar on stderr for long conversions: "12/40 files"
// for a batch, "rows" for one large file. Drawn only when it is visible
// (the tool passes isatty(stderr)) and the work has gone on for a moment,
// so that quick work never flickers; messages printed through it never
// mix with the bar. Safe to use from many threads.
#ifndef ZORB_TOOLS_PROGRESS_H
#define ZORB_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace zorb::tool {

class ProgressBar {
public:
    static constexpr std::chrono::milliseconds DEFAULT_DELAY{300};

    ProgressBar(bool visible, std::string unit, uint64_t total, std::FILE *out = stderr,
                std::chrono::milliseconds delay = DEFAULT_DELAY);
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void setTotal(uint64_t total);
    void setDone(uint64_t done);
    void advance() { add(1); }
    void add(uint64_t count);
    // Prints a whole line (a newline is added) above the bar.
    void printLine(const std::string &line);
    // Takes the bar off the screen; later updates draw nothing.
    void finish();

    // Whether the tool shows progress on this process's stderr.
    static bool stderrIsTerminal();

private:
    void drawLocked(bool force);
    void clearLocked();

    std::mutex lock_;
    bool visible_;
    bool drawn_ = false;
    std::string unit_;
    uint64_t total_;
    uint64_t done_ = 0;
    std::FILE *out_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds delay_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace zorb::tool

#endif
