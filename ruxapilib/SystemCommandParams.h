#pragma once

#include "ruxapilib/Command.h"

#include <string>
#include <vector>

class QURVSystem;

// The parameters AddSystem and UpdateSystem send from a QURVSystem. Both
// operations take the same names in the same order, except that UpdateSystem
// has "newsystemname" second and no "templatesystemname". Only the first
// values (systemname to platspecificvalue) are part of the positional form.
namespace SystemCommandParams {

enum class Operation { Add, Update };

// The comma list handed to the Command constructor.
const std::string& parameterList(Operation operation);

// The values in parameter index order; the functional account credentials
// and the enable password are marked secret. newSystemName is used by
// Update only.
std::vector<Command::LineValue> values(Operation operation, const QURVSystem& system,
                                       const std::string& newSystemName, bool named);

}  // namespace SystemCommandParams
