// The JSON string escaper of --json output.

#include "cli/Json.h"

#include <gtest/gtest.h>

#include <string>

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsUnicode)
{
    using namespace std::string_literals;
    const struct
    {
        std::string text, json;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
        {"tab\tcr\rlf\nbs\bff\f", R"("tab\tcr\rlf\nbs\bff\f")"},
        {"\x01\x1f\x7f"s, "\"\\u0001\\u001f\x7f\""},
        {"nul\0end"s, R"("nul\u0000end")"},
        // Well-formed UTF-8 of two, three and four bytes passes unchanged.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91\""},
        // Bytes that are no character: a lone continuation, a cut-off
        // sequence, an overlong form, a surrogate, a code point past U+10FFFF.
        {"a\x80z", R"("a\ufffdz")"},
        {"\xe2\x82", R"("\ufffd\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonString(c.text), c.json) << c.json;
}
