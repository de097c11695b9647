/*
 * Draws a text progress bar that is rewritten in place on one terminal line. The public updates
 * take lock_, change the counters and call drawLocked, which decides whether to draw; it and
 * clearLocked rely on the caller to hold the lock.
 */
#include "progress.h"

#include <unistd.h>

namespace zorb::tool {

namespace {
constexpr int BAR_WIDTH = 30;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
} // namespace

ProgressBar::ProgressBar(bool visible, std::string unit, uint64_t total, std::FILE *out,
                         std::chrono::milliseconds delay)
    : visible_(visible), unit_(std::move(unit)), total_(total), out_(out),
      start_(std::chrono::steady_clock::now()), delay_(delay) {}

bool ProgressBar::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void ProgressBar::setTotal(uint64_t total) {
    std::lock_guard<std::mutex> guard(lock_);
    total_ = total;
    drawLocked(false);
}

void ProgressBar::setDone(uint64_t done) {
    std::lock_guard<std::mutex> guard(lock_);
    done_ = done;
    // Reaching the total forces a draw, so the full bar is not lost to the redraw interval; the
    // starting delay still applies.
    drawLocked(done_ == total_);
}

void ProgressBar::add(uint64_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    done_ += count;
    drawLocked(done_ == total_);
}

void ProgressBar::printLine(const std::string &line) {
    std::lock_guard<std::mutex> guard(lock_);
    clearLocked();
    std::fprintf(out_, "%s\n", line.c_str());
    drawLocked(true);
}

void ProgressBar::finish() {
    std::lock_guard<std::mutex> guard(lock_);
    clearLocked();
    // From here on drawLocked returns at once, so calling finish again, as the destructor does, is
    // harmless.
    visible_ = false;
}

void ProgressBar::drawLocked(bool force) {
    if (!visible_ || total_ == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < delay_)
        return;
    if (!force && drawn_ && now - lastDraw_ < REDRAW_INTERVAL)
        return;
    lastDraw_ = now;
    const uint64_t done = std::min(done_, total_);
    // Multiplying first keeps the fraction: 12 of 40 gives 12 * 30 / 40 = 9 marks and 21 dots.
    // With done capped at total_, the dots cannot go negative.
    const int filled = static_cast<int>(done * BAR_WIDTH / total_);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BAR_WIDTH - filled), '.');
    std::fprintf(out_, "\r[%s] %llu/%llu %s", bar.c_str(), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_), unit_.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressBar::clearLocked() {
    if (!drawn_)
        return;
    std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
    drawn_ = false;
}

} // namespace zorb::tool
