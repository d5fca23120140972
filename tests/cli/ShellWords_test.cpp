// Batch lines split into words as a POSIX shell splits them.

#include "cli/ShellWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Words = std::vector<std::string>;

TEST(ShellWords, SplitsLikeAShellWithoutExpanding)
{
    const struct
    {
        std::string line;
        // The expected words in order; an empty vector means the line yields no words, as for
        // blank lines and lines that are only a comment.
        Words words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"# a comment", {}},
        {"  # indented comment", {}},
        {"setpassword web01 root N3w", {"setpassword", "web01", "root", "N3w"}},
        {" \tspaced\t  out  ", {"spaced", "out"}},
        {"a 'single quoted  words' b", {"a", "single quoted  words", "b"}},
        {R"(a "double \"quoted\" \\ \$x \n" b)", {"a", R"(double "quoted" \ $x \n)", "b"}},
        {R"(back\ slashed \'x\' \\)", {"back slashed", "'x'", "\\"}},
        {R"('it'"'"'s' adj"acent"'ly')", {"it's", "adjacently"}},
        {"'' \"\" x", {"", "", "x"}},
        {"'#not' a#b #rest is comment", {"#not", "a#b"}},
        {"$HOME `id` * ~", {"$HOME", "`id`", "*", "~"}},
        {"caf\xc3\xa9 '\xe2\x82\xac'", {"caf\xc3\xa9", "\xe2\x82\xac"}},
    };
    for (const auto& c : cases) {
        // Seeded with a stale word so that the comparison below fails unless splitShellWords
        // replaces the vector's contents rather than appending to them.
        Words words = {"left over"};
        std::string error;
        // ASSERT ends the test at the first line that fails to split, printing that line and the
        // error text it produced.
        ASSERT_TRUE(splitShellWords(c.line, words, error)) << c.line << ": " << error;
        EXPECT_EQ(words, c.words) << c.line;
    }
}

// Each malformed line must make splitShellWords return false and set error to exactly the message
// given for it.
TEST(ShellWords, RefusesUnclosedQuotesAndATrailingBackslash)
{
    const struct
    {
        std::string line, error;
    } cases[] = {
        {"setpassword web01 'root", "a single quote is not closed"},
        {R"(a "b\")", "a double quote is not closed"},
        {R"(a b\)", "the line ends with a backslash"},
    };
    for (const auto& c : cases) {
        Words words;
        std::string error;
        EXPECT_FALSE(splitShellWords(c.line, words, error)) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
}
