// An appliance's answer to a command: the row and field split, the plain and
// the ID result, and the password answer of "Retrieve". Reading a response
// never fails, so no exception may come out at all.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/IDResult.h"
#include "ruxapilib/IntText.h"
#include "ruxapilib/ResponseTable.h"
#include "ruxapilib/Result.h"
#include "ruxapilib/RetrieveCommand.h"

namespace {

bool endsWithCarriageReturn(const std::string& text)
{
    return !text.empty() && text.back() == '\r';
}

// Rejoining the table and splitting it again gives the same table, unless a
// row kept a carriage return of its own (only the one right before a line
// feed is dropped, so a second split takes one more).
void checkTable(const ResponseTable& table)
{
    bool keptCarriageReturn = false;
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        FUZZ_CHECK(table.fieldCount(row) >= 1);
        keptCarriageReturn = keptCarriageReturn
                             || endsWithCarriageReturn(table.field(row, table.fieldCount(row) - 1));
    }
    FUZZ_CHECK(table.fieldCount(table.rowCount()) == 0);
    FUZZ_CHECK(table.field(table.rowCount(), 0).empty());
    FUZZ_CHECK(table.text(table.rowCount(), 0).empty());
    if (keptCarriageReturn)
        return;
    const ResponseTable again(table.text(0, 0));
    FUZZ_CHECK(again.rowCount() == table.rowCount());
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        FUZZ_CHECK(again.fieldCount(row) == table.fieldCount(row));
        for (std::size_t col = 0; col < table.fieldCount(row); ++col)
            FUZZ_CHECK(again.field(row, col) == table.field(row, col));
    }
}

void checkResults(const ResponseTable& table)
{
    int code = -1;
    const bool coded = parseInt(table.field(0, 0), code);

    const Result plain(table);
    FUZZ_CHECK(plain.getRc() == (coded ? code : -1));
    FUZZ_CHECK(plain.getMessage() == (coded ? table.text(0, 1) : table.text(0, 0)));

    const IDResult withId(table);
    FUZZ_CHECK(withId.getRc() == plain.getRc());
    if (withId.getId() != "0-0") {
        FUZZ_CHECK(coded && IDResult::isId(withId.getId()));
        FUZZ_CHECK(withId.getId() == table.field(0, 1));
        FUZZ_CHECK(withId.getMessage() == table.field(0, 2));
    } else if (!IDResult::isId(table.field(0, 1))) {
        FUZZ_CHECK(withId.getMessage() == plain.getMessage());
    }
    FUZZ_CHECK(withId.toString() == withId.Result::toString() + ",id=" + withId.getId());
}

// The password reaches the caller and never the debug text.
void checkRetrieve(const std::string& text, const ResponseTable& table)
{
    RetrieveCommand command("web01", "root", "fuzzing");
    const std::string before = command.toString();
    command.processResponse(text);
    const Result* result = command.getResult();
    FUZZ_CHECK(result != nullptr);
    const Result plain(table);
    if (plain.getRc() == 0) {
        FUZZ_CHECK(result->getRc() == 0);
        FUZZ_CHECK(command.getPassword() == table.field(0, 1));
        FUZZ_CHECK(command.toString() == before + "Result: rc=0,password=**********\n");
    } else {
        FUZZ_CHECK(command.getPassword().empty());
        FUZZ_CHECK(result->toString() == plain.toString());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ResponseTable table(text);
    checkTable(table);
    checkResults(table);
    checkRetrieve(text, table);
    return 0;
}
