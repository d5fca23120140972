#pragma once

#include "ruxapilib/Command.h"

#include <string>
#include <vector>

class Account;

// The parameters AddAccount and UpdateAccount send from an Account; both
// operations take the same list. Only the first values (systemname to
// description) are part of the positional form.
namespace AccountCommandParams {

// The comma list handed to the Command constructor.
const std::string& parameterList();

// The values in parameter index order, the password marked secret.
std::vector<Command::LineValue> values(const Account& account, bool named);

}  // namespace AccountCommandParams
