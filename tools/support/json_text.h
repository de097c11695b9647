// Writing JSON by hand for the tools' --json outputs: strings quoted and
// escaped, always valid UTF-8.
#ifndef ZORB_TOOLS_JSON_TEXT_H
#define ZORB_TOOLS_JSON_TEXT_H

#include <string>

namespace zorb::tool {

// text as a JSON string with its quotes. Quotes, backslashes and control
// characters are escaped; bytes that are not UTF-8 (file names may hold
// any bytes) become U+FFFD.
std::string jsonQuoted(const std::string &text);

} // namespace zorb::tool

#endif
