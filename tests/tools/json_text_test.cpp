// JSON strings for zorb info --json: escapes, and file names that are not UTF-8.
#include <gtest/gtest.h>

#include "json_text.h"

namespace zorb::tool {
namespace {

TEST(JsonQuoted, EscapesAndKeepsValidUtf8) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", "\"\""},
        {"scan 1.zorb", "\"scan 1.zorb\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\nnew", "\"tab\\there\\nnew\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84\""},
        // Not UTF-8: a lone byte, a cut sequence, an overlong form, a
        // surrogate, a code point past U+10FFFF.
        {"\xFF.zorb", "\"\xEF\xBF\xBD.zorb\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jsonQuoted(c.text), c.quoted) << c.text;
}

} // namespace
} // namespace zorb::tool
