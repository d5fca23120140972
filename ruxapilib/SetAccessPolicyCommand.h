#pragma once

#include "ruxapilib/Command.h"

// "SetAccessPolicy": adds a user's (or group's) permission on an account to
// an access policy, or drops it, as `action` says. The appliance takes this
// operation only in the named form, whatever its catalogue says.
class SetAccessPolicyCommand : public Command
{
public:
    SetAccessPolicyCommand(const std::string& accessPolicyName, const std::string& action);

    Result* getResult() const override;
    void parseResponse(const ResponseTable& table) override;

    std::string getAccessPolicyName() const { return accessPolicyName; }
    std::string getAction() const { return action; }
    std::string getSystemName() const { return systemName; }
    void setSystemName(const std::string& value) { systemName = value; }
    std::string getAccountName() const { return accountName; }
    void setAccountName(const std::string& value) { accountName = value; }
    std::string getFileName() const { return fileName; }
    void setFileName(const std::string& value) { fileName = value; }
    std::string getCollectionName() const { return collectionName; }
    void setCollectionName(const std::string& value) { collectionName = value; }
    std::string getUserName() const { return userName; }
    void setUserName(const std::string& value) { userName = value; }
    std::string getGroupName() const { return groupName; }
    void setGroupName(const std::string& value) { groupName = value; }

protected:
    Line describeLine() const override;

private:
    std::string accessPolicyName;
    std::string action;
    std::string systemName;
    std::string accountName;
    std::string fileName;
    std::string collectionName;
    std::string userName;
    std::string groupName;
};
