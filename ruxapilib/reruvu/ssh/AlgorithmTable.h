#pragma once

// Lookups shared by the algorithm tables of Cipher, Mac and Compressor:
// arrays of rows whose first member is `const char* name`, listed in the
// engine's order of preference.

#include <cstddef>
#include <string>
#include <string_view>

namespace SSH {

// The row of that exact name (case included), or null.
template <class Row, size_t N>
const Row* FindAlgorithm(const Row (&table)[N], std::string_view name)
{
    for (const Row& row : table)
        if (name == row.name)
            return &row;
    return nullptr;
}

// Every name of the table, comma-separated, in table order.
template <class Row, size_t N>
std::string AlgorithmNames(const Row (&table)[N])
{
    std::string names;
    for (const Row& row : table)
        names += (names.empty() ? "" : ",") + std::string(row.name);
    return names;
}

}  // namespace SSH
