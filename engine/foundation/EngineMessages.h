#pragma once
// The engine's numbered messages and small text tables, and the raise paths
// that build engine exceptions from them. Callers name a message by its table
// and index: RaiseCoreError(3, {row}) gives 'Invalid row index: "70000"'.
// Without arguments a message is returned as it stands, placeholders included.
#include "engine/foundation/MessageFormat.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace sorvelin::engine {

std::u16string FormatCoreMessage(int code, std::span<const TMessageArg> args = {});
std::u16string FormatCoreMessage(int code, std::initializer_list<TMessageArg> args);
// Raises EDevuRerCoreException with ErrorCode = code.
[[noreturn]] void RaiseCoreError(int code, std::span<const TMessageArg> args = {});
[[noreturn]] void RaiseCoreError(int code, std::initializer_list<TMessageArg> args);

std::u16string FormatAdapterMessage(int code, std::span<const TMessageArg> args = {});
std::u16string FormatAdapterMessage(int code, std::initializer_list<TMessageArg> args);
// Raises EDevuRerXlsAdapterException with ErrorCode = code.
[[noreturn]] void RaiseAdapterError(int code, std::span<const TMessageArg> args = {});
[[noreturn]] void RaiseAdapterError(int code, std::initializer_list<TMessageArg> args);

// Adapter message 4, "Error reading Excel records. File invalid".
[[noreturn]] void RaiseFileInvalid();

// Conditional-format validation texts 0..13; the raise gives a plain EDevuRerException.
const std::u16string& GetCondFmtErrorText(int index);
[[noreturn]] void RaiseCondFmtError(int index);

// 0 "Custom", 1 "Series", 2 "AM", 3 "PM".
const std::u16string& GetDvrCaption(int index);

// Text of a BIFF error code ("#DIV/0!" for 7); "#N/A" for a code outside 0..43,
// the empty text for a code inside that is no error code.
const std::u16string& GetErrorText(int code);
// Error code of an error text (exact case); unknown text gives 42 (#N/A), or
// raises core message 105 when raiseOnUnknown is set.
std::int32_t ParseErrorText(std::u16string_view text, bool raiseOnUnknown);

// The formula-syntax texts 0..38 ("TRUE", "=", "$", ...) and their first characters.
const std::u16string& GetFormulaText(int index);
char16_t GetFormulaChar(int index);
const std::u16string& BoolToFormulaText(bool value);

// Loads one message text while holding the process-wide resource lock.
std::u16string LoadResStringLocked(std::u16string_view resource);

} // namespace sorvelin::engine
