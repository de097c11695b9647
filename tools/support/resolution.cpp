/*
 * Turns resolution text into pixels per inch and converts that to pixels per metre.
 */
#include "resolution.h"

#include <charconv>
#include <cmath>

namespace zorb::tool {

namespace {

std::optional<double> parseDpi(const std::string &text) {
    double value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    // The whole text must be consumed, and !(value > 0) also turns away NaN, which from_chars
    // accepts.
    if (error != std::errc() || ptr != end || !(value > 0) || value > 100000)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Resolution> parseResolution(const std::string &text) {
    const size_t cross = text.find('x');
    const auto x = parseDpi(text.substr(0, cross));
    const auto y = cross == std::string::npos ? x : parseDpi(text.substr(cross + 1));
    if (!x || !y)
        return std::nullopt;
    return Resolution{*x, *y};
}

// For example 300 / 0.0254 is 11811.02, which rounds to 11811.
unsigned pixelsPerMetre(double dpi) { return static_cast<unsigned>(std::lround(dpi / 0.0254)); }

} // namespace zorb::tool
