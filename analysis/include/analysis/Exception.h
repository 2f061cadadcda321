#pragma once

#include <stdexcept>
#include <string>

namespace inkstat {

// The one error type of the program: it carries the text that the error
// display shows. The text is held by std::runtime_error, whose copies share
// it, so copying an error, as throwing and catching it may do, never throws.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}

    std::string Message() const { return what(); }
};

// Raised where the arithmetic would otherwise produce a NaN, such as the mean
// of an empty list.
class EInvalidOp : public Exception {
public:
    EInvalidOp() : Exception("Invalid floating point operation") {}
};

}  // namespace inkstat
