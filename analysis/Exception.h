#pragma once

#include <exception>
#include <string>
#include <utility>

// The one error type of the program: it carries the text that the error
// display shows.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// Raised where the arithmetic would otherwise produce a NaN, such as the mean
// of an empty list.
class EInvalidOp : public Exception {
public:
    EInvalidOp() : Exception("Invalid floating point operation") {}
};
