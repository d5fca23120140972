/*
 * Builds the status from row 0 through Result, then copies each later row's fields into rows; a
 * one-row response gives no rows.
 */
#include "ruxapilib/ListResult.h"

#include "ruxapilib/ResponseTable.h"

ListResult::ListResult(const ResponseTable& table) : Result(table)
{
    for (std::size_t r = 1; r < table.rowCount(); ++r) {
        std::vector<std::string> row;
        for (std::size_t c = 0; c < table.fieldCount(r); ++c)
            row.push_back(table.field(r, c));
        rows.push_back(std::move(row));
    }
}
