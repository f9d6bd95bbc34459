#pragma once
// The engine's errors and small text tables, and the raise paths that build engine exceptions
// from them. Callers name an error by its meaning: Raise(TEngineError::InvalidRowIndex, {row})
// gives 'Invalid row index: "70000"'. Without arguments a message is returned as it stands,
// placeholders included.
#include "engine/foundation/EngineErrors.h"
#include "engine/foundation/MessageFormat.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace sorvelin::engine {

// The message template of an error, placeholders included (EngineErrorTexts.cpp holds them all);
// RangeCheck for a value outside the list.
std::u16string_view EngineErrorText(TEngineError error);

std::u16string FormatMessage(TEngineError error, std::span<const TMessageArg> args = {});
std::u16string FormatMessage(TEngineError error, std::initializer_list<TMessageArg> args);
// Raises the engine's exception carrying the error's name and its text made from the arguments.
[[noreturn]] void Raise(TEngineError error, std::span<const TMessageArg> args = {});
[[noreturn]] void Raise(TEngineError error, std::initializer_list<TMessageArg> args);

// The one spelling of Raise(TEngineError::FileInvalid): "Error reading Excel records. File invalid".
[[noreturn]] void RaiseFileInvalid();

// Conditional-format validation texts 0..13; the raise names ConditionalFormatInvalid.
const std::u16string& GetCondFmtErrorText(int index);
[[noreturn]] void RaiseCondFmtError(int index);

// 0 "Custom", 1 "Series", 2 "AM", 3 "PM".
const std::u16string& GetDvrCaption(int index);

// Text of a BIFF error code ("#DIV/0!" for 7); "#N/A" for a code outside 0..43,
// the empty text for a code inside that is no error code.
const std::u16string& GetErrorText(int code);
// Error code of an error text (exact case); unknown text gives 42 (#N/A), or
// raises TEngineError::InvalidErrorCode when raiseOnUnknown is set.
std::int32_t ParseErrorText(std::u16string_view text, bool raiseOnUnknown);

// The formula-syntax texts 0..38 ("TRUE", "=", "$", ...) and their first characters.
const std::u16string& GetFormulaText(int index);
char16_t GetFormulaChar(int index);
const std::u16string& BoolToFormulaText(bool value);

// Loads one message text while holding the process-wide resource lock.
std::u16string LoadResStringLocked(std::u16string_view resource);

} // namespace sorvelin::engine
