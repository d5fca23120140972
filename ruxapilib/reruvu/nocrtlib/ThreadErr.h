#pragma once

#include <exception>
#include <string>

// Failure to set up or start a thread (ThreadObject.h).
class ThreadErr : public std::exception
{
public:
    explicit ThreadErr(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
