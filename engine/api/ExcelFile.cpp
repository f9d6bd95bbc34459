/*
 * Gives the workbook class its shared settings, argument checks, event forwarding and short forms
 * of the longer operations. The core operations in the middle only raise an error that carries
 * their own name. The short forms below them hold no reading, saving or formatting logic: they
 * fill in the remaining arguments or combine results, then rely on a core operation, whose errors
 * pass through to the caller.
 */
#include "engine/api/ExcelFile.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/ObjectCaseInsensitiveComparer.h"
#include "engine/xls/DocumentProperties.h"
#include "engine/xls/Protection.h"

namespace sorvelin::engine {

// Must leave by an exception and not return: the operations below that have a result call it in
// place of a return statement.
void RaiseNotBuilt(const char16_t* operation) {
    Raise(TEngineError::OperationNotAvailable, {std::u16string(operation)});
}

// Both helpers are given a pointer to this workbook while it is still being constructed.
TExcelFile::TExcelFile()
    : FProtection(std::make_shared<TProtection>(this)),
      FDocumentProperties(std::make_shared<TDocumentProperties>(this)) {}

TExcelFile::~TExcelFile() = default;

// Makes this workbook a shallow copy of the other. The protection and document properties made by
// the constructor are dropped for the other's objects, so a change to them through one workbook
// shows in both. The remaining members are assigned one by one, so a new setting that copies
// should carry has to be added here too.
void TExcelFile::ShareFrom(const TExcelFile& other) {
    FProtection = other.FProtection;
    FDocumentProperties = other.FDocumentProperties;
    FShallowCopy = true;
    AllowOverwritingFiles = other.AllowOverwritingFiles;
    ErrorActions = other.ErrorActions;
    MissingPartCheckOff = other.MissingPartCheckOff;
    RecoveryMode = other.RecoveryMode;
    SheetCopyOption = other.SheetCopyOption;
    DefaultSaveFormat = other.DefaultSaveFormat;
    LoaderOption = other.LoaderOption;
    VirtualMode = other.VirtualMode;
    CalcChainDepth = other.CalcChainDepth;
    NamesWithoutText = other.NamesWithoutText;
    LinkedWorkbooks = other.LinkedWorkbooks;
    OnVirtualCellRead = other.OnVirtualCellRead;
    OnVirtualCellStartReading = other.OnVirtualCellStartReading;
    OnVirtualCellEndReading = other.OnVirtualCellEndReading;
    FReferenceStyle = other.FReferenceStyle;
}

// ---- checks ----

void TExcelFile::CheckRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum, std::int32_t argument) {
    // A maximum below the minimum means there is nothing to choose from, as with 1 to 0 for an
    // index into an empty list. This has to be tested first, or the caller would be told to stay
    // within an impossible range.
    if (maximum < minimum) Raise(TEngineError::ParameterListEmpty, {ApiArgumentName(argument), value});
    if (value < minimum || value > maximum)
        Raise(TEngineError::ParameterOutOfRange, {ApiArgumentName(argument), value, minimum, maximum});
}

// Lets callers name the argument by its enum value; the check itself is in the overload that takes
// an integer.
void TExcelFile::CheckRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum, TArgumentId argument) {
    CheckRange(value, minimum, maximum, static_cast<std::int32_t>(argument));
}

// Skips the range check when the text starts with one of three marks, so the number is then not
// looked at. Empty text does not count as a path and the number is checked as usual.
void TExcelFile::CheckRangeUnlessPath(std::u16string_view text, std::int32_t value, std::int32_t minimum,
                                      std::int32_t maximum, TArgumentId argument) {
    if (!text.empty() && (text[0] == u'\\' || text[0] == u'@' || text[0] == u'|')) return;
    CheckRange(value, minimum, maximum, argument);
}

// Rows and columns count from 1, and the maximum itself is allowed. The row is tested first, so
// when both are wrong the error names the row.
void TExcelFile::CheckRowAndCol(std::int32_t row, std::int32_t col) {
    if (row < 1 || row > MaxRowCount()) Raise(TEngineError::InvalidRowIndex, {row});
    if (col < 1 || col > MaxColCount()) Raise(TEngineError::InvalidColumnIndex, {col});
}

// ---- events ----

void TExcelFile::DoVirtualCellRead(TExcelFile& sender, TVirtualCellReadEventArgs& e) {
    // The handler is the one set on this workbook, while the sender is whatever the caller passed
    // and may be another one. With no handler set, the arguments go back unchanged.
    if (OnVirtualCellRead) OnVirtualCellRead(sender, e);
}

void TExcelFile::DoVirtualCellStartReading(TExcelFile& sender, TVirtualCellStartReadingEventArgs& e) {
    if (OnVirtualCellStartReading) OnVirtualCellStartReading(sender, e);
}

void TExcelFile::DoVirtualCellEndReading(TExcelFile& sender, TVirtualCellEndReadingEventArgs& e) {
    if (OnVirtualCellEndReading) OnVirtualCellEndReading(sender, e);
}

// ---- operations built with later parts of the engine ----

std::unique_ptr<TExcelFile> TExcelFile::CreateShallowCopy() {
    // This call and the ones like it below pass the operation's name as text, so it has to be kept
    // in step by hand when a method is renamed; callers see it in the error.
    RaiseNotBuilt(u"CreateShallowCopy");
}
std::int32_t TExcelFile::GetActiveSheetIndex() {
    RaiseNotBuilt(u"GetActiveSheetIndex");
}
void TExcelFile::SetActiveSheetIndex(std::int32_t) {
    RaiseNotBuilt(u"SetActiveSheetIndex");
}
std::u16string TExcelFile::GetActiveFileName() {
    RaiseNotBuilt(u"GetActiveFileName");
}
void TExcelFile::SetActiveFileName(std::u16string) {
    RaiseNotBuilt(u"SetActiveFileName");
}
std::int32_t TExcelFile::GetSheetCount() {
    RaiseNotBuilt(u"GetSheetCount");
}
void TExcelFile::NewFile(std::int32_t, TExcelFileFormat) {
    RaiseNotBuilt(u"NewFile");
}
// The four ways of opening by file name further down all end in this call, and each leaves the
// second span empty.
void TExcelFile::OpenFile(const std::u16string&, TFileFormats, char16_t, std::int32_t, std::int32_t,
                          std::span<const std::int32_t>, std::span<const std::u16string>, const TEncoding*, bool) {
    RaiseNotBuilt(u"OpenFile");
}
// Takes the same arguments as OpenFile in the same order, apart from the source, so the stream
// forms below mirror the file forms.
void TExcelFile::OpenStream(TStream&, TFileFormats, char16_t, std::int32_t, std::int32_t, std::span<const std::int32_t>,
                            std::span<const std::u16string>, const TEncoding*, bool) {
    RaiseNotBuilt(u"OpenStream");
}
void TExcelFile::SaveFile(const std::u16string&, TFileFormats, char16_t, const TEncoding&) {
    RaiseNotBuilt(u"SaveFile");
}
void TExcelFile::SaveStream(TStream&, TFileFormats, char16_t, const TEncoding&) {
    RaiseNotBuilt(u"SaveStream");
}
std::int32_t TExcelFile::GetSheetIndex(const std::u16string&, bool) {
    RaiseNotBuilt(u"GetSheetIndex");
}
void TExcelFile::InsertAndCopySheets(std::int32_t, std::int32_t, std::int32_t, TExcelFile*) {
    RaiseNotBuilt(u"InsertAndCopySheets");
}
void TExcelFile::InsertHPageBreak(std::int32_t, bool) {
    RaiseNotBuilt(u"InsertHPageBreak");
}
void TExcelFile::InsertVPageBreak(std::int32_t, bool) {
    RaiseNotBuilt(u"InsertVPageBreak");
}
TCellValue TExcelFile::GetCellValue(std::int32_t, std::int32_t, std::int32_t&) {
    RaiseNotBuilt(u"GetCellValue");
}
TCellValue TExcelFile::GetCellValueIndexed(std::int32_t, std::int32_t, std::int32_t&) {
    RaiseNotBuilt(u"GetCellValueIndexed");
}
void TExcelFile::SetCellFromString(std::int32_t, std::int32_t, const TRichString&, std::int32_t,
                                   std::span<const std::u16string>) {
    RaiseNotBuilt(u"SetCellFromString");
}
// The color goes out through the last argument, which is why GetFormattedCellText has to supply a
// variable even though it has no use for it.
std::u16string TExcelFile::GetFormattedCellTextOnSheet(std::int32_t, std::int32_t, std::int32_t, TUIColor&) {
    RaiseNotBuilt(u"GetFormattedCellTextOnSheet");
}
std::int32_t TExcelFile::GetCellXF(std::int32_t, std::int32_t) {
    RaiseNotBuilt(u"GetCellXF");
}
std::int32_t TExcelFile::GetRowXF(std::int32_t) {
    RaiseNotBuilt(u"GetRowXF");
}
std::int32_t TExcelFile::GetColXF(std::int32_t) {
    RaiseNotBuilt(u"GetColXF");
}
std::int32_t TExcelFile::GetCellXFOnSheet(std::int32_t, std::int32_t, std::int32_t) {
    RaiseNotBuilt(u"GetCellXFOnSheet");
}
std::int32_t TExcelFile::GetRowXFOnSheet(std::int32_t, std::int32_t) {
    RaiseNotBuilt(u"GetRowXFOnSheet");
}
std::int32_t TExcelFile::GetColXFOnSheet(std::int32_t, std::int32_t) {
    RaiseNotBuilt(u"GetColXFOnSheet");
}
void TExcelFile::SetRowXF(std::int32_t, std::int32_t, bool) {
    RaiseNotBuilt(u"SetRowXF");
}
bool TExcelFile::GetRowHidden(std::int32_t) {
    RaiseNotBuilt(u"GetRowHidden");
}
std::int32_t TExcelFile::GetRowHeight(std::int32_t) {
    RaiseNotBuilt(u"GetRowHeight");
}
void TExcelFile::Recalc(bool) {
    RaiseNotBuilt(u"Recalc");
}
bool TExcelFile::GetUserDefinedFunctionLocation(const std::u16string&, std::int32_t&) {
    RaiseNotBuilt(u"GetUserDefinedFunctionLocation");
}

// ---- convenience operations ----

void TExcelFile::OpenFileDefault(const std::u16string& fileName) {
    // The 9 is the tab character as delimiter, and the two ones start the data at the first row
    // and column. The encoding is null and byte order mark detection is on.
    OpenFile(fileName, TFileFormats::Automatic, 9, 1, 1, {}, {}, nullptr, true);
}

// Must keep the same defaults as OpenFileDefault, so that a file and a stream with the same
// content open alike.
void TExcelFile::OpenStreamDefault(TStream& stream) {
    OpenStream(stream, TFileFormats::Automatic, 9, 1, 1, {}, {}, nullptr, true);
}

// Lets the caller choose the layout of the text but not its encoding, which stays null with byte
// order mark detection on; OpenFileFull takes both.
void TExcelFile::OpenFileWithFormat(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                                    std::int32_t firstRow, std::int32_t firstCol,
                                    std::span<const std::int32_t> columnFormats) {
    OpenFile(fileName, format, delimiter, firstRow, firstCol, columnFormats, {}, nullptr, true);
}

void TExcelFile::OpenStreamWithFormat(TStream& stream, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                                      std::int32_t firstCol, std::span<const std::int32_t> columnFormats) {
    OpenStream(stream, format, delimiter, firstRow, firstCol, columnFormats, {}, nullptr, true);
}

void TExcelFile::OpenFileFull(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                              std::int32_t firstRow, std::int32_t firstCol, std::span<const std::int32_t> columnFormats,
                              const TEncoding* encoding, bool detectBom) {
    OpenFile(fileName, format, delimiter, firstRow, firstCol, columnFormats, {}, encoding, detectBom);
}

// Passes the encoding pointer on as it is, null included; nothing is put in its place here.
void TExcelFile::OpenStreamFull(TStream& stream, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                                std::int32_t firstCol, std::span<const std::int32_t> columnFormats,
                                const TEncoding* encoding, bool detectBom) {
    OpenStream(stream, format, delimiter, firstRow, firstCol, columnFormats, {}, encoding, detectBom);
}

// Returns a reference to the caller's own object when there is one, not a copy, so that object
// must outlive the use of the result.
const TEncoding& TExcelFile::EncodingOrUtf8(const TEncoding* encoding) {
    return encoding ? *encoding : TEncoding::UTF8();
}

// The encoding is always UTF-8 here; SaveFile takes any other.
void TExcelFile::SaveFileWithFormat(const std::u16string& fileName, TFileFormats format, char16_t delimiter) {
    SaveFile(fileName, format, delimiter, TEncoding::UTF8());
}

// Works on the active sheet and drops the color that the format may have chosen. Callers who need
// the color use GetFormattedCellTextOnSheet.
std::u16string TExcelFile::GetFormattedCellText(std::int32_t row, std::int32_t col) {
    TUIColor color = TUIColor::Empty();
    return GetFormattedCellTextOnSheet(GetActiveSheetIndex(), row, col, color);
}

// Goes from the most specific format to the least: cell, row, column, then the workbook default. A
// negative index means that level sets none, while 0 is a real format and ends the search. With -1
// for the cell, -1 for the row and 15 for the column the result is 15.
std::int32_t TExcelFile::GetEffectiveCellXF(std::int32_t row, std::int32_t col) {
    std::int32_t xf = GetCellXF(row, col);
    if (xf < 0) xf = GetRowXF(row);
    if (xf < 0) xf = GetColXF(col);
    return xf < 0 ? GetDefaultXF() : xf;
}

// Follows the same order as GetEffectiveCellXF but asks the sheet given, without touching the
// active one. Keep the two in step, or a cell would show different formats depending on how it is
// read.
std::int32_t TExcelFile::GetEffectiveCellXFInSheet(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t xf = GetCellXFOnSheet(sheet, row, col);
    if (xf < 0) xf = GetRowXFOnSheet(sheet, row);
    if (xf < 0) xf = GetColXFOnSheet(sheet, col);
    return xf < 0 ? GetDefaultXF() : xf;
}

} // namespace sorvelin::engine
