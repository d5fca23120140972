#pragma once

#include "ruxapilib/Command.h"
#include "ruxapilib/IDResult.h"
#include "ruxapilib/QURVSystem.h"

// A command that sends a QURVSystem. AddSystem and UpdateSystem take the
// same parameters in the same order, except that UpdateSystem has
// "newsystemname" second and no "templatesystemname". The caller fills the
// record through getSystem(); the command validates it, masks the
// functional account credentials and the enable password in the display
// form, and reads the ID from the answer.
class SystemRecordCommand : public Command
{
public:
    enum class Operation { Add, Update };

    IDResult* getResult() const override;
    void validate() override;
    void parseResponse(const ResponseTable& table) override;

    QURVSystem& getSystem() { return system; }
    const QURVSystem& getSystem() const { return system; }

protected:
    SystemRecordCommand(Operation operation, const std::string& systemName);

    Line describeLine() const override;

    // Sent by UpdateSystem only.
    std::string newSystemName;

private:
    Operation operation;
    QURVSystem system;
};
