#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An appliance response split into rows at line feeds (a carriage return
// before the line feed is dropped) and each row into fields at tabs. A final
// line feed ends the last row instead of opening an empty one; an empty
// line inside the text stays as a row with one empty field.
class ResponseTable
{
public:
    ResponseTable() = default;
    explicit ResponseTable(const std::string& text);

    std::size_t rowCount() const { return rows.size(); }
    // 0 for a row that does not exist.
    std::size_t fieldCount(std::size_t row) const;
    // The empty string for a row or column that does not exist.
    std::string field(std::size_t row, std::size_t col) const;
    // The rows from `row` on, joined back into text: the first from column
    // `col`, later ones whole, fields joined by tabs, each row ended by "\n".
    // Empty when `row` does not exist.
    std::string text(std::size_t row, std::size_t col) const;

private:
    std::vector<std::vector<std::string>> rows;
};
