/*
 * Builds a Result from a parsed response and formats it as the rc/msg pair that logs show.
 */
#include "ruxapilib/Result.h"

#include "ruxapilib/IntText.h"
#include "ruxapilib/ResponseTable.h"

Result::Result(const ResponseTable& table)
{
    message = parseInt(table.field(0, 0), rc) ? table.text(0, 1) : table.text(0, 0);
}

std::string Result::toString() const
{
    return "rc=" + intToText(rc) + ",msg=" + message;
}
