#pragma once

#include <string>

// The message of the E that call throws, or a text no test expects when it
// returns normally. An exception of another type is not caught, so the test
// reports it as an error.
template <class E, class Call>
std::string ThrownMessage(Call&& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "(returned without an error)";
}
