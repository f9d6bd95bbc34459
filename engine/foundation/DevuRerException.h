#pragma once
// The engine's exceptions. Every failure inside the engine is raised as one of
// these; an engine exception carries the name of its error (EngineErrors.h).
#include "engine/foundation/EngineErrors.h"

#include <cstdint>
#include <exception>
#include <string>

namespace sorvelin::engine {

// Base of everything the engine throws: the error's name and its message in UTF-16 (what() gives
// it in UTF-8). The name tells callers what failed; the class says of which kind.
class Exception : public std::exception {
public:
    // The error's own text, from its template without arguments.
    explicit Exception(TEngineError error);
    // A text made for this raise (the template with its arguments, or more words around it).
    Exception(TEngineError error, std::u16string message);
    TEngineError Error() const noexcept { return FError; }
    const std::u16string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    TEngineError FError;
    std::u16string FMessage;
    std::string FUtf8;
};

// Raise gives this class for a plain error, the two below for core and adapter errors.
class EDevuRerException : public Exception {
public:
    using Exception::Exception;
};

// Raised with a core message; ErrorCode is its index in the core message table.
class EDevuRerCoreException : public EDevuRerException {
public:
    using EDevuRerException::EDevuRerException;
    std::int32_t ErrorCode() const noexcept { return ErrorNumber(Error()); }
};

// Raised with an adapter message; ErrorCode is its index in the adapter message table.
class EDevuRerXlsAdapterException : public EDevuRerException {
public:
    using EDevuRerException::EDevuRerException;
    std::int32_t ErrorCode() const noexcept { return ErrorNumber(Error()); }
};

// A formula token the formula code cannot handle; callers turn it into the
// message that fits their context, using Token().
class ETokenException : public EDevuRerXlsAdapterException {
public:
    explicit ETokenException(std::uint8_t token);
    std::uint8_t Token() const noexcept { return FToken; }

private:
    std::uint8_t FToken;
};

// Errors of the basic utilities (not engine messages): bad numeric text, an index or value out of
// range, short stream reads and writes, missing resources. Each names its error; the range and
// index errors have one they raise by default.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
class ERangeError : public Exception {
public:
    using Exception::Exception;
    ERangeError() : Exception(TEngineError::RangeCheck) {}
};
class EArgumentOutOfRangeException : public Exception {
public:
    using Exception::Exception;
    EArgumentOutOfRangeException() : Exception(TEngineError::IndexOutOfBounds) {}
};
class EOverflowError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public Exception {
public:
    using Exception::Exception;
};
class EWriteError : public Exception {
public:
    using Exception::Exception;
};
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

} // namespace sorvelin::engine
