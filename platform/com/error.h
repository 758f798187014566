// Automation errors: raised as C++ exceptions carrying the error's number,
// source and description, as the run-time's Err.Raise does.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace com {

// The run-time's standard error numbers the system meets.
inline constexpr int32_t errInvalidProcedureCall = 5;
inline constexpr int32_t errOverflow = 6;
inline constexpr int32_t errSubscriptOutOfRange = 9;
inline constexpr int32_t errTypeMismatch = 13;
inline constexpr int32_t errFileNotFound = 53;
inline constexpr int32_t errFileAlreadyOpen = 55;
inline constexpr int32_t errFileAlreadyExists = 58;
inline constexpr int32_t errDiskFull = 61;
inline constexpr int32_t errPermissionDenied = 70;
inline constexpr int32_t errPathNotFound = 76;
inline constexpr int32_t errObjectNotSet = 91;
inline constexpr int32_t errInvalidUseOfNull = 94;
inline constexpr int32_t errCantCreateObject = 429;
inline constexpr int32_t errNotSupported = 438;
inline constexpr int32_t errDuplicateKey = 457;

// Base of the numbers a component raises for errors of its own.
inline constexpr int32_t vbObjectError = -2147221504;

// The run-time's English description of a standard number; "" for others.
std::string DefaultDescription(int32_t number);

class Error : public std::exception {
public:
    Error() = default;
    // An empty description takes the standard one of the number.
    explicit Error(int32_t number, std::string source = {}, std::string description = {});

    int32_t Number = 0;
    std::string Source;
    std::string Description;

    const char* what() const noexcept override { return Description.c_str(); }
};

// Raises error `number` with its standard description.
[[noreturn]] void Raise(int32_t number, const std::string& source = {});
// Raises error `number` with the given source and description.
[[noreturn]] void Raise(int32_t number, const std::string& source, const std::string& description);

}  // namespace com
