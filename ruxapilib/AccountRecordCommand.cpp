/*
 * Shared body of the AddAccount and UpdateAccount commands. The parameter list is built once from
 * the Account's sent fields, and the constructor sets the record's system and account names.
 * describeLine reads the same fields back in the same order, so each value's index matches its
 * name in the list.
 */
#include "ruxapilib/AccountRecordCommand.h"

namespace {

using Field = Account::Field;

// systemname to description.
const std::size_t kPositionalCount = 19;

const std::string& parameterList()
{
    // Built on the first call and kept for the whole process; the field names are joined with
    // commas, so three fields give "a,b,c".
    static const std::string list = [] {
        std::string names;
        for (const Field* field : sentRecordFields<Account>())
            names += (names.empty() ? "" : ",") + std::string(field->getParamName());
        return names;
    }();
    return list;
}

}  // namespace

AccountRecordCommand::AccountRecordCommand(std::string name, const std::string& systemName,
                                           const std::string& accountName)
    : Command(std::move(name), parameterList(), "")
{
    account.setSystemName(systemName);
    account.setAccountName(accountName);
}

IDResult* AccountRecordCommand::getResult() const
{
    return static_cast<IDResult*>(storedResult());
}

void AccountRecordCommand::validate()
{
    account.validate();
}

void AccountRecordCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line AccountRecordCommand::describeLine() const
{
    const bool named = namedFormSelected();
    const std::vector<const Field*>& sent = sentRecordFields<Account>();
    // The positional form sends only the first kPositionalCount fields; the named form sends every
    // sent field.
    const std::size_t count = named ? sent.size() : kPositionalCount;
    Line line{named, {}};
    for (std::size_t i = 0; i < count; ++i)
        line.values.push_back({i, sent[i]->paramText(account), sent[i]->isSecret()});
    return line;
}
