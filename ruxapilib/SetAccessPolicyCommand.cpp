/*
 * Builds the SetAccessPolicy command. The constructor fixes the policy and the action, and every
 * other value comes from a setter.
 */
#include "ruxapilib/SetAccessPolicyCommand.h"

SetAccessPolicyCommand::SetAccessPolicyCommand(const std::string& accessPolicyName,
                                               const std::string& action)
    : Command("SetAccessPolicy",
              "accesspolicyname,action,systemname,accountname,filename,collectionname,username,"
              "groupname",
              ""),
      accessPolicyName(accessPolicyName),
      action(action)
{
}

Result* SetAccessPolicyCommand::getResult() const
{
    return storedResult();
}

void SetAccessPolicyCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<Result>(table));
}

Command::Line SetAccessPolicyCommand::describeLine() const
{
    // The first element is always true, so the named form is sent whatever namedFormSelected says.
    // Indices 0 to 7 follow the order of the parameter list given to the constructor.
    return {true,
            {{0, accessPolicyName}, {1, action}, {2, systemName}, {3, accountName}, {4, fileName},
             {5, collectionName}, {6, userName}, {7, groupName}}};
}
