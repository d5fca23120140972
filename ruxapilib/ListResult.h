#pragma once

#include "ruxapilib/Result.h"

#include <cstddef>
#include <string>
#include <vector>

// A result that carries returned rows after its status row: row 0 reads as
// a plain Result, every later row is one returned record, split into fields.
class ListResult : public Result
{
public:
    explicit ListResult(const ResponseTable& table);

    std::size_t getRowCount() const { return rows.size(); }
    const std::vector<std::string>& getRow(std::size_t index) const { return rows.at(index); }

private:
    std::vector<std::vector<std::string>> rows;
};
