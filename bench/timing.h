// Wall-clock timing for the benchmark: one measurement is one call, and a
// figure is the median of many, which a few slow runs on a busy machine
// do not move.
#ifndef ZORB_BENCH_TIMING_H
#define ZORB_BENCH_TIMING_H

#include <algorithm>
#include <chrono>
#include <vector>

namespace zorb::bench {

// Seconds that one call of work takes.
template <typename Work>
double secondsOf(Work &&work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    const double upper = values[middle];
    if (values.size() % 2 != 0)
        return upper;
    return (*std::max_element(values.begin(), values.begin() + middle) + upper) / 2;
}

} // namespace zorb::bench

#endif
