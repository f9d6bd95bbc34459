#pragma once
// The engine's exceptions. Every failure inside the engine is raised as one of
// these; an engine exception carries the number of the message it was built from.
#include <cstdint>
#include <exception>
#include <string>

namespace sorvelin::engine {

// Base of everything the engine throws: a message in UTF-16 (what() gives it in UTF-8).
class Exception : public std::exception {
public:
    explicit Exception(std::u16string message);
    const std::u16string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    std::u16string FMessage;
    std::string FUtf8;
};

class EDevuRerException : public Exception {
public:
    using Exception::Exception;
};

// Raised with a core message; ErrorCode is its index in the core message table.
class EDevuRerCoreException : public EDevuRerException {
public:
    explicit EDevuRerCoreException(std::u16string message) : EDevuRerException(std::move(message)) {}
    EDevuRerCoreException(std::u16string message, std::int32_t code)
        : EDevuRerException(std::move(message)), FErrorCode(code) {}
    std::int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    std::int32_t FErrorCode = 0;
};

// Raised with an adapter message; ErrorCode is its index in the adapter message table.
class EDevuRerXlsAdapterException : public EDevuRerException {
public:
    EDevuRerXlsAdapterException(std::u16string message, std::int32_t code)
        : EDevuRerException(std::move(message)), FErrorCode(code) {}
    std::int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    std::int32_t FErrorCode;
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

// Errors of the basic utilities (not engine messages): bad numeric text, an
// index or value out of range, short stream reads and writes, missing resources.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
class ERangeError : public Exception {
public:
    using Exception::Exception;
    ERangeError();
};
class EArgumentOutOfRangeException : public Exception {
public:
    using Exception::Exception;
    EArgumentOutOfRangeException(); // "Index out of bounds"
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
