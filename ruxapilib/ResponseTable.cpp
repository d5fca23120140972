/*
 * Splits response text into rows at line feeds and each row into fields at tabs, and joins any
 * tail of the rows back into text. The constructor is the only place that fills rows.
 */
#include "ruxapilib/ResponseTable.h"

namespace {

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // At the last field tab is npos, and npos - start still exceeds what remains, so substr
        // takes the rest: "a\tb" gives "a" and "b", and "" gives one empty field.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

}  // namespace

ResponseTable::ResponseTable(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        else if (end > start && text[end - 1] == '\r')
            --end;
        rows.push_back(splitFields(text.substr(start, end - start)));
        start = next;
    }
}

std::size_t ResponseTable::fieldCount(std::size_t row) const
{
    return row < rows.size() ? rows[row].size() : 0;
}

std::string ResponseTable::field(std::size_t row, std::size_t col) const
{
    if (row >= rows.size() || col >= rows[row].size())
        return std::string();
    return rows[row][col];
}

std::string ResponseTable::text(std::size_t row, std::size_t col) const
{
    std::string out;
    for (std::size_t r = row; r < rows.size(); ++r) {
        const auto& fields = rows[r];
        for (std::size_t c = r == row ? col : 0; c < fields.size(); ++c) {
            // The tab goes between fields only, never before the first field printed in a row.
            if (c != (r == row ? col : 0))
                out += '\t';
            out += fields[c];
        }
        out += '\n';
    }
    return out;
}
