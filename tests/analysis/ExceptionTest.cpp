#include <exception>
#include <type_traits>

#include <gtest/gtest.h>

#include "analysis/Analysis.h"

namespace inkstat {
namespace {

// Throwing copies the error, and a copy that throws on the way would end the
// program with std::terminate instead of reporting it.
static_assert(std::is_nothrow_copy_constructible_v<Exception>);
static_assert(std::is_nothrow_copy_assignable_v<Exception>);
static_assert(std::is_nothrow_copy_constructible_v<EInvalidOp>);
static_assert(std::is_base_of_v<std::exception, Exception>);

TEST(Exception, CopiesKeepTheMessage)
{
    const Exception original("Scan line index out of range");
    Exception copy("other");
    copy = original;
    EXPECT_EQ(copy.Message(), "Scan line index out of range");
    EXPECT_STREQ(copy.what(), "Scan line index out of range");

    const EInvalidOp invalid;
    const Exception& asBase = invalid;
    EXPECT_EQ(Exception(asBase).Message(), "Invalid floating point operation");
}

}  // namespace
}  // namespace inkstat
