#pragma once

// Base of the records the appliance manages.
class BusinessObj
{
public:
    virtual ~BusinessObj() = 0;
    // Throws ValidationException when the record must not be sent.
    virtual void validate();
};
