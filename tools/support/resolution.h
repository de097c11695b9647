// Pixels per inch of a decoded page. A ZORB file does not record one, so it
// comes from the command line (zorb decode --dpi X[xY]).
#ifndef ZORB_TOOLS_RESOLUTION_H
#define ZORB_TOOLS_RESOLUTION_H

#include <optional>
#include <string>

namespace zorb::tool {

struct Resolution {
    double x = 0; // pixels per inch across
    double y = 0; // pixels per inch down
};

// Pages of a PDF without a given resolution are laid out at this one.
inline constexpr double DEFAULT_PDF_DPI = 200;

// "300" (both ways) or "204x196"; each a positive number up to 100000.
// Nothing for any other text.
std::optional<Resolution> parseResolution(const std::string &text);

// Pixels per metre, as PNG's pHYs chunk holds them.
unsigned pixelsPerMetre(double dpi);

} // namespace zorb::tool

#endif
