#pragma once
// Problems a loader recovers from instead of raising (an unreadable name, bad
// formula tokens, a missing package part ...). Each is described by an error
// information object and offered to the process-wide trace handler, where a
// host may log it. Loaders test TraceOn before they build one.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

namespace TErrorKind {
constexpr std::int32_t TooManyPageBreaks = 256;
constexpr std::int32_t XlsxInvalidName = 258;
constexpr std::int32_t XlsxMissingPart = 259;
constexpr std::int32_t XlsxDamagedPart = 260;
constexpr std::int32_t RenderCorruptImage = 513;
constexpr std::int32_t PdfFontNotFound = 768;
constexpr std::int32_t HtmlSaveSharingViolation = 1024;
constexpr std::int32_t SaveLeftOut = 1280;
constexpr std::int32_t RecoveryInvalidName = 1536;
constexpr std::int32_t RecoveryInvalidFormulaTokens = 1537;
constexpr std::int32_t RecoveryInvalidFormat = 1538;
constexpr std::int32_t RecoveryDroppedItem = 1539;
} // namespace TErrorKind

class TDevuRerErrorInfo : public TDevuRerObject {
public:
    TDevuRerErrorInfo(std::int32_t errorKind, std::u16string message)
        : ErrorKind(errorKind), Message(std::move(message)) {}

    std::int32_t ErrorKind;
    std::u16string Message; // formatted, normally from an engine message table
};

class TXlsTooManyPageBreaksError : public TDevuRerErrorInfo {
public:
    TXlsTooManyPageBreaksError(std::u16string message, std::u16string fileName)
        : TDevuRerErrorInfo(TErrorKind::TooManyPageBreaks, std::move(message)), FileName(std::move(fileName)) {}
    std::u16string FileName;
};

class TXlsxInvalidNameError : public TDevuRerErrorInfo {
public:
    TXlsxInvalidNameError(std::u16string message, std::u16string fileName, std::u16string name,
                          std::u16string nameDefinition)
        : TDevuRerErrorInfo(TErrorKind::XlsxInvalidName, std::move(message)), FileName(std::move(fileName)),
          Name(std::move(name)), NameDefinition(std::move(nameDefinition)) {}
    std::u16string FileName;
    std::u16string Name;
    std::u16string NameDefinition;
};

class TXlsxMissingPartError : public TDevuRerErrorInfo {
public:
    TXlsxMissingPartError(std::u16string message, std::u16string fileName, std::u16string partName)
        : TDevuRerErrorInfo(TErrorKind::XlsxMissingPart, std::move(message)), FileName(std::move(fileName)),
          PartName(std::move(partName)) {}
    std::u16string FileName;
    std::u16string PartName;
};

// A package part whose bytes do not match the CRC-32 the package gives them, read as they are.
class TXlsxDamagedPartError : public TDevuRerErrorInfo {
public:
    TXlsxDamagedPartError(std::u16string message, std::u16string fileName, std::u16string partName)
        : TDevuRerErrorInfo(TErrorKind::XlsxDamagedPart, std::move(message)), FileName(std::move(fileName)),
          PartName(std::move(partName)) {}
    std::u16string FileName;
    std::u16string PartName;
};

class TRenderCorruptImageError : public TDevuRerErrorInfo {
public:
    explicit TRenderCorruptImageError(std::u16string message)
        : TDevuRerErrorInfo(TErrorKind::RenderCorruptImage, std::move(message)) {}
};

class TPdfFontNotFoundError : public TDevuRerErrorInfo {
public:
    TPdfFontNotFoundError(std::u16string message, std::u16string fontName, std::u16string replacementFont)
        : TDevuRerErrorInfo(TErrorKind::PdfFontNotFound, std::move(message)), FontName(std::move(fontName)),
          ReplacementFont(std::move(replacementFont)) {}
    std::u16string FontName;
    std::u16string ReplacementFont;
};

class THtmlSaveSharingViolationError : public TDevuRerErrorInfo {
public:
    THtmlSaveSharingViolationError(std::u16string message, std::u16string fileName)
        : TDevuRerErrorInfo(TErrorKind::HtmlSaveSharingViolation, std::move(message)), FileName(std::move(fileName)) {}
    std::u16string FileName;
};

// Something of the workbook a save leaves out because the target file cannot hold it (or it
// cannot be written as read), where failing the whole save would lose everything else.
class TSaveLeftOutError : public TDevuRerErrorInfo {
public:
    TSaveLeftOutError(std::u16string message, std::u16string what)
        : TDevuRerErrorInfo(TErrorKind::SaveLeftOut, std::move(message)), What(std::move(what)) {}
    // What was left out: a property's name, a rule's formula.
    std::u16string What;
};

class TRecoveryInvalidNameError : public TDevuRerErrorInfo {
public:
    TRecoveryInvalidNameError(std::u16string message, std::u16string name, std::u16string nameDefinition,
                              std::int32_t nameIndex)
        : TDevuRerErrorInfo(TErrorKind::RecoveryInvalidName, std::move(message)), Name(std::move(name)),
          NameDefinition(std::move(nameDefinition)), NameIndex(nameIndex) {}
    std::u16string Name;
    std::u16string NameDefinition;
    std::int32_t NameIndex;
};

class TRecoveryInvalidFormulaTokens : public TDevuRerErrorInfo {
public:
    TRecoveryInvalidFormulaTokens(std::u16string message, std::u16string formula)
        : TDevuRerErrorInfo(TErrorKind::RecoveryInvalidFormulaTokens, std::move(message)), Formula(std::move(formula)) {
    }
    std::u16string Formula;
};

class TRecoveryInvalidFormat : public TDevuRerErrorInfo {
public:
    TRecoveryInvalidFormat(std::u16string message, std::u16string formatName, std::u16string formatText)
        : TDevuRerErrorInfo(TErrorKind::RecoveryInvalidFormat, std::move(message)), FormatName(std::move(formatName)),
          FormatText(std::move(formatText)) {}
    std::u16string FormatName;
    std::u16string FormatText;
};

// An item of a file passed over, or kept unread, because it was damaged: the rest of the file
// reads (or saves) without it.
class TRecoveryDroppedItem : public TDevuRerErrorInfo {
public:
    TRecoveryDroppedItem(std::u16string message, std::u16string what, std::u16string where)
        : TDevuRerErrorInfo(TErrorKind::RecoveryDroppedItem, std::move(message)), What(std::move(what)),
          Where(std::move(where)) {}
    // What was lost, a noun in the singular ("picture", "control", "document property set").
    std::u16string What;
    // The sheet, package part or record that held it; empty when the reader does not know.
    std::u16string Where;
    // How many such items were passed over together.
    std::int64_t Count = 1;
};

// Traces an item passed over: what it was, where it was and the error that stopped its reading.
void TraceDropped(std::u16string_view what, std::u16string_view where, const std::exception& why);

// The trace handler sees the object only for the duration of the call.
using TTraceEvent = std::function<void(const TDevuRerErrorInfo&)>;

// On from start-up; the system never changes it.
bool TraceOn();
void SetTraceOn(bool value);
// The process-wide handler; an empty function detaches it. Set it before
// loading starts: the trace state is not synchronised.
void SetOnTrace(TTraceEvent handler);
// TraceOn and a handler attached.
bool TraceEnabled();
// Offers the object to the handler when tracing is enabled, then frees it in
// every case; an exception of the handler propagates to the caller.
void TraceError(std::unique_ptr<TDevuRerErrorInfo> info);

} // namespace sorvelin::engine
