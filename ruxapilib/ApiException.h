#pragma once

#include <exception>
#include <string>

// Base of the library's errors. Abstract: only ParseException,
// ValidationException and SshException are thrown.
class ApiException : public std::exception
{
public:
    virtual ~ApiException() = 0;
    const char* what() const noexcept override { return message.c_str(); }
    // "message=" followed by the message; the tool prints this form.
    virtual std::string toString() const;

    std::string getMessage() const { return message; }

protected:
    explicit ApiException(std::string message) : message(std::move(message)) {}

    std::string message;
};
