// Cell values of the workbook object: reading typed and displayed values,
// writing them, and typing text the way a user types it into a cell.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/FormatWorkbook.h"
#include "engine/formats/NumberFormat.h"
#include "engine/formats/SST.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/InputLimits.h"
#include "engine/foundation/NumberParse.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RichStringHtml.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Window.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

namespace {

constexpr std::uint16_t ShowZerosBit = 0x10; // WINDOW2 option

// What the number formatter asks of the workbook.
class TXlsFormatContext : public IFormatWorkbook {
public:
    // The formatter gets this object by pointer for a single call, and it keeps only a reference
    // to the file, so it must not outlive either. Leaving hideZeros at false makes a zero format
    // like any other number, which ChooseDateFormat relies on when it compares a typed time with
    // what the cell would show.
    TXlsFormatContext(TXlsFile& file, bool dates1904, bool hideZeros = false)
        : FFile(file), FDates1904(dates1904), FHideZeros(hideZeros) {}
    bool GetHideZeroValues() const override { return FHideZeros; }
    bool GetDates1904() const override { return FDates1904; }
    TUIColor GetColorPalette(std::int32_t index) const override { return FFile.GetColorPalette(index); }

private:
    TXlsFile& FFile;
    bool FDates1904;
    bool FHideZeros;
};

// The sheet's window shows zero values as empty cells.
bool SheetHidesZeros(TXlsFile& file, std::int32_t sheet) {
    // The sheet number counts from 1 and the sheet list from 0. Nothing here checks the range.
    const TWindow2Record* window2 = TXlsFileInside::Workbook(file).Sheets().GetItem(sheet - 1).Window().Window2();
    // A sheet without this record counts as showing its zeros.
    return window2 && !window2->GetOption(ShowZerosBit);
}

// Counts matches that do not overlap, starting at from and stopping at limit. With "1/2/3", part
// "/" and limit 3 the result is 2 and afterLast becomes 4, the position just behind the second
// slash. When nothing matches, afterLast keeps the value the caller gave it.
std::int32_t CountOf(std::u16string_view text, std::u16string_view part, std::size_t from, std::int32_t limit,
                     std::size_t* afterLast = nullptr) {
    std::int32_t count = 0;
    // An empty part would match at each position without moving pos on, so it counts as absent.
    if (part.empty()) return 0;
    std::size_t pos = from;
    while (count < limit) {
        const std::size_t found = text.find(part, pos);
        if (found == std::u16string_view::npos) break;
        ++count;
        pos = found + part.size();
        if (afterLast) *afterLast = pos;
    }
    return count;
}

std::u16string UpperText(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result)
        c = UpperChar(c);
    return result;
}

// "General" (or no format) shows a date's serial as a plain number, never as the date typed.
bool IsGeneralFormatText(std::u16string_view format) {
    // Only the letters A to Z are folded to lower case, so the answer does not depend on the
    // culture. The whole text must match: "GENERAL" does, "General;0" does not.
    constexpr std::u16string_view general = u"general";
    if (format.empty()) return true;
    if (format.size() != general.size()) return false;
    for (std::size_t i = 0; i < general.size(); ++i) {
        char16_t c = format[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != general[i]) return false;
    }
    return true;
}

// The built-in number format a typed date or time gets, from the separators it holds. A date written
// without the culture's separators ("2024-03-01", "March 1 2024") and holding no time of day shows as
// a date, not with a "0:00" it never had; one that holds a time as well ("2024-03-01 14:30") shows
// its date and its time, never the time alone.
std::int32_t DateFormatIdForText(std::u16string_view text, bool hasTimeOfDay, bool hasDay) {
    const TFormatSettings& settings = TDevuRerFormatSettings::Current().Settings();
    const std::u16string dateSep(1, settings.DateSeparator);
    const std::u16string timeSep(1, settings.TimeSeparator);
    std::size_t timeFrom = 0;
    std::size_t afterFourth = 0;
    // The limits keep the counting short, since the choices below only tell apart none, one, and
    // two or more.
    const std::int32_t dates = std::min(CountOf(text, dateSep, 0, 3), 3);
    if (CountOf(text, dateSep, 0, 4, &afterFourth) >= 4) timeFrom = afterFourth;
    const std::int32_t times = CountOf(text, timeSep, timeFrom, 3);

    // With "/" and ":" as separators, "3/1/2024" counts 2 and 0 and gets 14, while "3/1/2024
    // 14:30" counts 2 and 1 and gets 22. A single date separator, as in "3/1", gets 17 unless a
    // time follows.
    if (dates >= 2) return times == 0 ? 14 : 22;
    if (dates == 1) return times == 0 ? 17 : 22;
    // Reached only when the culture's date separator is absent. "2024-03-01 14:30" under "/"
    // counts no date separator and one time separator, and its day part sends it here instead of
    // to the time formats below.
    if (hasDay && times > 0) return 22;

    // A culture may leave these markers empty; the fallback keeps "AM" and "PM" recognised there.
    const std::u16string am = UpperText(settings.TimeAMString.empty() ? u"AM" : settings.TimeAMString);
    const std::u16string pm = UpperText(settings.TimePMString.empty() ? u"PM" : settings.TimePMString);
    const std::u16string upper = UpperText(text);
    // The search starts at the second character, so a marker that opens the text does not count,
    // and a text of one character never matches.
    auto after0 = [&](const std::u16string& s) {
        const std::size_t p = s.empty() ? std::u16string::npos : upper.find(s, 1);
        return p != std::u16string::npos;
    };
    const bool ampm = after0(am) || after0(pm);
    // Without a time separator only the value or a marker can tell that a time is present. With
    // separators, the count says whether seconds were typed: "14:30" gets 20, "2:30 PM" gets 18,
    // "14:30:15" gets 21 and "2:30:15 PM" gets 19.
    if (times == 0) return hasTimeOfDay || ampm ? 22 : 14;
    if (times == 1) return ampm ? 18 : 20;
    return ampm ? 19 : 21;
}

// A currency format following the locale's positive and negative currency forms.
std::u16string CurrencyFormatFor(bool withDecimals) {
    // Builds a format of two sections, the second for negative amounts in red. With "$", two
    // decimals and both forms at 0, the result is $###,###.00_);[Red]\($###,###.00\).
    const TFormatSettings& s = TDevuRerFormatSettings::Current().Settings();
    // Format codes are written with "," and "." whatever the culture's own separators are, so the
    // locale decides only the number of decimals, the symbol and its place.
    std::u16string n = u"###,###";
    if (withDecimals) n += u"." + std::u16string(s.CurrencyDecimals, u'0');
    const std::u16string c = s.CurrencyString;
    // The backslash makes the space a literal character of the format.
    const std::u16string sp = u"\\ ";
    std::u16string positive;
    // Form 0 and values outside the list share the default branch, with the symbol directly before
    // the number.
    switch (s.CurrencyFormat) {
    case 1:
        positive = n + c;
        break;
    case 2:
        positive = c + sp + n;
        break;
    case 3:
        positive = n + sp + c;
        break;
    default:
        positive = c + n;
        break;
    }
    std::u16string negative;
    bool parenthesised = false;
    // As above, 0 and unknown values fall to the default, here the form in parentheses. Each
    // branch that writes parentheses must also set parenthesised, because the positive section
    // depends on it.
    switch (s.NegCurrFormat) {
    case 1:
        negative = u"-" + c + n;
        break;
    case 2:
        negative = c + u"-" + n;
        break;
    case 3:
        negative = c + n + u"-";
        break;
    case 4:
        negative = u"\\(" + n + c + u"\\)";
        parenthesised = true;
        break;
    case 5:
        negative = u"-" + n + c;
        break;
    case 6:
        negative = n + u"-" + c;
        break;
    case 7:
        negative = n + c + u"-";
        break;
    case 8:
        negative = u"-" + n + sp + c;
        break;
    case 9:
        negative = u"-" + c + sp + n;
        break;
    case 10:
        negative = n + sp + c + u"-";
        break;
    case 11:
        negative = c + sp + n + u"-";
        break;
    case 12:
        negative = c + sp + u"-" + n;
        break;
    case 13:
        negative = n + u"-" + sp + c;
        break;
    case 14:
        negative = u"\\(" + c + sp + n + u"\\)";
        parenthesised = true;
        break;
    case 15:
        negative = u"\\(" + n + sp + c + u"\\)";
        parenthesised = true;
        break;
    default:
        negative = u"\\(" + c + n + u"\\)";
        parenthesised = true;
        break;
    }
    // "_)" leaves a gap as wide as a closing parenthesis after positive amounts, so that their
    // digits line up with those of negative amounts shown in parentheses.
    return positive + (parenthesised ? u"_)" : u"") + u";[Red]" + negative;
}

// The number parser leaves the currency symbol in the text, which then reads as
// no number; an amount typed with the symbol is a number all the same.
bool TryCurrencyAmount(const std::u16string& text, double& number, TNumberTextFlags& flags) {
    const TDevuRerFormatSettings& current = TDevuRerFormatSettings::Current();
    const std::u16string& symbol = current.Settings().CurrencyString;
    // Also keeps the removal loop below finite: an empty symbol would be found again and again at
    // the same position while nothing is erased.
    if (symbol.empty()) return false;
    std::u16string toParse;
    TNumberTextFlags found;
    // Run only for its flags; the prepared text is dropped. A text without the currency flag is
    // turned down before anything is stripped.
    PrepareNumberText(text, current, toParse, found);
    if (!found.HasCurrency) return false;
    std::u16string stripped = text;
    // Removes each occurrence of the symbol, going on from where the last one was cut, so "$1,200"
    // becomes "1,200" before it is parsed again.
    for (std::size_t at = stripped.find(symbol); at != std::u16string::npos; at = stripped.find(symbol, at))
        stripped.erase(at, symbol.size());
    if (!TryTextToNumberEx(stripped, true, number, flags)) return false;
    // The second parse saw a text without the symbol, so the flag has to be put back by hand for
    // the caller to choose a currency format.
    flags.HasCurrency = true;
    return true;
}

} // namespace

// ---- binding and checks ----

TWorkbookGlobals& TXlsFile::TImpl::BoundGlobals() {
    // Attaches this object's callbacks to the workbook's globals when they are not attached yet.
    // Comparing the pointer on each call makes repeats cheap and also covers a workbook whose
    // globals were replaced since the last call, so code here should reach the globals through
    // this method.
    TWorkbookGlobals& globals = FWorkbook->Globals();
    if (globals.GetWorkbookObject() != &FCallbacks) {
        globals.SetWorkbookObject(&FCallbacks);
        globals.SetWorkbook(&FCallbacks);
    }
    return globals;
}

TCellList& TXlsFile::TImpl::SheetCells(std::int32_t sheet) {
    // Called for its effect: the callbacks must be in place before the cell list is used, even
    // though the returned globals are not needed here.
    BoundGlobals();
    TSheetList& sheets = FWorkbook->Sheets();
    // Sheet numbers count from 1; with three sheets, 1 to 3 pass and 0 or 4 raise an error that
    // carries the allowed range.
    if (sheet < 1 || sheet > sheets.Count()) Raise(TEngineError::SheetNumberInvalid, {sheet, 1, sheets.Count()});
    return sheets.GetItem(sheet - 1).Cells();
}

// The common entry of the cell methods that take a row and a column. Its arguments count from 1,
// but the returned list counts from 0, so callers subtract 1 from both when they use it.
TCellList& TXlsFile::TImpl::CheckedCells(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    File.CheckActiveSheet();
    CheckRowAndCol(row, col);
    File.CheckSheetIndex(sheet);
    return SheetCells(sheet);
}

// ---- formula text for the cell store ----

std::unique_ptr<TParsedTokenList> TXlsFile::TImpl::ParseFormulaText(const std::u16string& text, std::int32_t row,
                                                                    std::int32_t col) {
    // Parses with the active sheet as context, not with the sheet that a caller may be writing to.
    // Row and col count from 0 here, and the start cell has to be set before Parse runs.
    auto parser = TFormulaConvertTextToInternal::Create(FFormulaWorkbook.get(), text, true, FActiveSheetIndex);
    parser->SetStartCell(row, col);
    parser->Parse();
    return parser->ExtractTokens();
}

bool TXlsFile::TImpl::IsFormulaText(const std::u16string& text, std::int32_t row, std::int32_t col) {
    auto parser = TFormulaConvertTextToInternal::Create(FFormulaWorkbook.get(), text, true, FActiveSheetIndex);
    parser->SetStartCell(row, col);
    // The answer of TryParse is inverted: a false or empty result means that the text parsed. The
    // tokens are not kept, so a text accepted here is parsed anew when it is stored as a formula.
    return !parser->TryParse();
}

bool TXlsFile::TryParseFormula(std::int32_t row, std::int32_t col, const std::u16string& text) {
    return FImpl->IsFormulaText(text, row - 1, col - 1);
}

namespace {

// The sheet's cells as the formula text writer asks for them: the formula of
// an array's first cell and the inputs of a data table, so that their cells
// read "{=...}" and "{=TABLE(...)}".
class TFormulaTextCells : public IFormulaCellList {
public:
    // Borrows both the cell list and the workbook. GetFormulaText keeps it on the stack for the
    // length of one conversion.
    TFormulaTextCells(ICellList& cells, IFormulaWorkbook* workbook) : FCells(cells), FWorkbook(workbook) {}

    const TParsedTokenList* GetArrayFormula(std::int32_t row, std::int32_t col) override {
        TArrayRecord* array = nullptr;
        // Null tells the writer that the cell belongs to no array. The tokens stay owned by the
        // array record.
        return FCells.TryGetArrayRecord(row, col, array) && array ? array->GetTokens() : nullptr;
    }

    bool GetDataTable(std::int32_t row, std::int32_t col, TDataTableInfo& table) override {
        TTableRecord* record = nullptr;
        if (!FCells.TryGetTableRecord(row, col, record) || !record) return false;
        // Bit 0x04 marks a row input and 0x08 a table with two inputs, so 0x0C sets both fields. A
        // table with just one of the bits in 0x30 set is still reported, because only the full
        // 0x30 is refused.
        const std::int32_t flags = record->GetFlags();
        if ((flags & 0x30) == 0x30) return false; // both inputs deleted
        table.RowInput = (flags & 0x04) != 0;
        table.TwoInputs = (flags & 0x08) != 0;
        table.FirstRow = record->GetFirstInputRow();
        table.FirstCol = record->GetFirstInputCol();
        table.SecondRow = record->GetSecondInputRow();
        table.SecondCol = record->GetSecondInputCol();
        return true;
    }

    IFormulaWorkbook* GetWorkbook() override { return FWorkbook; }

private:
    ICellList& FCells;
    IFormulaWorkbook* FWorkbook;
};

} // namespace

std::u16string TXlsFile::TImpl::GetFormulaText(const TParsedTokenList& tokens, std::int32_t row, std::int32_t col,
                                               ICellList* cells, std::int32_t referenceStyle) {
    // Without a cell list the writer has nowhere to look up an array's formula or a data table's
    // inputs. Callers that need those texts must pass the cells.
    if (!cells)
        return TFormulaConvertInternalToText::AsString(tokens, row, col, nullptr, FFormulaWorkbook.get(), 0, false,
                                                       false, false, false, referenceStyle);
    TFormulaTextCells list(*cells, FFormulaWorkbook.get());
    return TFormulaConvertInternalToText::AsString(tokens, row, col, &list, FFormulaWorkbook.get(), 0, false, false,
                                                   false, false, referenceStyle);
}

// ---- reading ----

TCellValue TXlsFile::GetCellValue(std::int32_t row, std::int32_t col, std::int32_t& xf) {
    return GetCellValueOnSheet(FImpl->ActiveSheetIndex(), row, col, xf);
}

TCellValue TXlsFile::GetCellValueOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& xf) {
    TCellList& cells = FImpl->CheckedCells(sheet, row, col);
    TCellValue value;
    // The -1 stands where the indexed reader passes a position in the row; with it the cell is
    // looked up by its column.
    cells.GetValue(row - 1, col - 1, -1, xf, value);
    return value;
}

TCellValue TXlsFile::GetCellValueIndexed(std::int32_t row, std::int32_t index, std::int32_t& xf) {
    return GetCellValueIndexedOnSheet(FImpl->ActiveSheetIndex(), row, index, xf);
}

// The index counts the cells stored in the row, from 1, and not the columns. In a row that stores
// cells only in columns B and F, valid indexes are 1 and 2, and column numbers such as 6 are
// refused.
TCellValue TXlsFile::GetCellValueIndexedOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t index,
                                                std::int32_t& xf) {
    CheckActiveSheet();
    CheckRowAndCol(row, 1);
    CheckSheetIndex(sheet);
    TCellList& cells = FImpl->SheetCells(sheet);
    const TCellAndRowRecordList* rowList = cells.GetRowList(row - 1);
    // A row without a list counts as holding no cells, so each index raises the error. This also
    // guards the read below, which trusts index - 1.
    if (index < 1 || index > (rowList ? rowList->Count() : 0)) Raise(TEngineError::InvalidColumn, {index});
    TCellValue value;
    // The position selects the cell here; the column 0 is only a filler.
    cells.GetValue(row - 1, 0, index - 1, xf, value);
    return value;
}

std::u16string TXlsFile::GetFormattedCellTextOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                                     TUIColor& color) {
    std::int32_t xf = -1;
    const TCellValue value = GetCellValueOnSheet(sheet, row, col, xf);
    return GetFormattedValueTextOnSheet(sheet, value, xf, color);
}

std::u16string TXlsFile::GetFormattedValueTextOnSheet(std::int32_t sheet, const TCellValue& value, std::int32_t xf,
                                                      TUIColor& color) {
    // Cleared first, so that a colour left in the variable by an earlier call cannot pass for this
    // cell's colour.
    color = TUIColor::Empty();
    // The date system comes from the workbook and the hiding of zeros from the sheet, so the same
    // value may show differently on two sheets.
    TXlsFormatContext context(*this, FImpl->BoundGlobals().GetDates1904(), SheetHidesZeros(*this, sheet));
    // A formula shows its result.
    return TDvrNumberFormat::FormatValueRich(value, GetXFNumberFormat(xf), color, &context).ToString();
}

// Fills the first entries of cells with the row's stored cells and returns how many there are. The
// vector is a buffer for reuse: it grows when needed but is never shrunk, so entries at or beyond
// the returned count may still hold an earlier row. An empty row returns 0 and leaves the buffer
// untouched.
std::int32_t TXlsFile::GetRowCells(std::int32_t row, std::vector<TRowCell>& cells, bool withTexts,
                                   const IKnownStrings* known) {
    TCellList& list = FImpl->CheckedCells(FImpl->ActiveSheetIndex(), row, 1);
    const TCellAndRowRecordList* rowList = list.GetRowList(row - 1);
    const std::int32_t count = rowList ? rowList->Count() : 0;
    if (count == 0) return 0;
    if (cells.size() < static_cast<std::size_t>(count)) cells.resize(static_cast<std::size_t>(count));
    TXlsFormatContext context(*this, FImpl->BoundGlobals().GetDates1904(),
                              SheetHidesZeros(*this, FImpl->ActiveSheetIndex()));
    // A row holds few formats: each is looked up once.
    std::vector<std::pair<std::int32_t, std::u16string>> formats;
    for (std::int32_t i = 0; i < count; ++i) {
        TRowCell& cell = cells[static_cast<std::size_t>(i)];
        const TCell& stored = rowList->GetCell(i);
        cell.Col = stored.GetCol() + 1;
        // Entries are reused from row to row, so each field that may stay unset below is reset
        // first.
        cell.Text.clear();
        cell.SharedString = nullptr;
        cell.Known = false;
        // Only shared strings are ever known, so a record the reader knows is one; it is not
        // read (its memory is not touched) at all.
        if (known && !stored.IsInline() && known->Knows(stored.GetRecord(), stored.GetXF())) {
            cell.XF = stored.GetXF();
            // A known cell gets neither a value nor a text, even when withTexts is set. The caller
            // must take both from what it kept for this record and format.
            cell.Value = TCellValue();
            cell.SharedString = stored.GetRecord();
            cell.Known = true;
            continue;
        }
        list.GetValue(row - 1, 0, i, cell.XF, cell.Value);
        // Only shared strings are reported as met, together with their format, since Knows is
        // asked about the same pair. Inline cells and numbers are read in full each time.
        if (cell.Value.IsString() && stored.AsSSTEntry()) {
            cell.SharedString = stored.GetRecord();
            if (known) known->Met(cell.SharedString, cell.XF);
        }
        // Cells skipped here keep the empty Text set above, so an empty Text does not by itself
        // mean that the cell shows nothing.
        if (!withTexts || cell.Value.IsEmpty()) continue;
        // A linear search over the formats met so far in this row. The cache lasts for one call,
        // so a later change of a format cannot leave it stale.
        auto format = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.first == cell.XF; });
        if (format == formats.end()) format = formats.emplace(formats.end(), cell.XF, GetXFNumberFormat(cell.XF));
        TDvrNumberFormat::FormatValueInto(cell.Value, format->second, &context, cell.Text);
    }
    return count;
}

std::u16string TXlsFile::GetCellAsHtml(std::int32_t row, std::int32_t col, THtmlVersion version, bool useSpan) {
    std::int32_t xf = -1;
    TCellValue value = GetCellValue(row, col, xf);
    // Formula text is shown only when the sheet shows formulas, which this object does not offer yet.
    if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.AsFormula().Result);
    // Strings go out with their own font runs over the cell's effective font and do not pass
    // through the number format, unlike the other values below.
    if (value.IsString())
        return RichStringToHtml(value.AsStringValue(), this, GetEffectiveCellFormat(row, col).Font, version, 0);
    TUIColor color = TUIColor::Empty();
    TXlsFormatContext context(*this, FImpl->BoundGlobals().GetDates1904(),
                              SheetHidesZeros(*this, FImpl->ActiveSheetIndex()));
    const std::u16string text =
        TDvrNumberFormat::FormatValueRich(value, GetXFNumberFormat(xf), color, &context).ToString();
    // Returning here avoids a pair of colour tags around nothing.
    if (text.empty()) return {};
    // The text is encoded before the tags are put around it; the other way round the tags
    // themselves would be escaped.
    const std::u16string encoded = HtmlEncodeText(text, version);
    if (color.IsEmpty()) return encoded;
    return HtmlFontColorOpenTag(color, useSpan) + encoded + HtmlFontColorCloseTag(useSpan);
}

std::int32_t TXlsFile::GetSheetObjectCount() {
    return FImpl->Workbook().Sheets().Count();
}

std::int32_t TXlsFile::GetCellXF(std::int32_t row, std::int32_t col) {
    return GetCellXFOnSheet(FImpl->ActiveSheetIndex(), row, col);
}

std::int32_t TXlsFile::GetCellXFOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    return FImpl->CheckedCells(sheet, row, col).GetCellXF(row - 1, col - 1, -1);
}

std::int32_t TXlsFile::GetRowXF(std::int32_t row) {
    return GetRowXFOnSheet(FImpl->ActiveSheetIndex(), row);
}

std::int32_t TXlsFile::GetRowXFOnSheet(std::int32_t sheet, std::int32_t row) {
    const TRowRecord* record = FImpl->CheckedCells(sheet, row, 1).GetRowRecord(row - 1);
    // A row that was never stored, or one without a format of its own, gives -1, so callers can
    // tell it from format 0.
    return record && record->HasFormat() ? record->GetXF() : -1;
}

std::int32_t TXlsFile::GetColXF(std::int32_t col) {
    return GetColXFOnSheet(FImpl->ActiveSheetIndex(), col);
}

std::int32_t TXlsFile::GetColXFOnSheet(std::int32_t sheet, std::int32_t col) {
    // Called for its checks alone: a bad sheet or column raises an error before GetItem is
    // reached. Row 1 is just a valid filler.
    FImpl->CheckedCells(sheet, 1, col);
    const TColInfoList& columns = FImpl->Workbook().Sheets().GetItem(sheet - 1).Columns();
    return columns.HasColInfo(col - 1) ? columns.GetColXF(col - 1) : -1;
}

bool TXlsFile::GetRowHidden(std::int32_t row) {
    return (FImpl->CheckedCells(FImpl->ActiveSheetIndex(), row, 1).GetRowOptions(row - 1) & TRowOptions::Hidden) != 0;
}

// ---- writing ----

void TXlsFile::SetCellValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf) {
    SetCellValueOnSheet(FImpl->ActiveSheetIndex(), row, col, value, xf);
}

void TXlsFile::SetCellValueOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, const TCellValue& value,
                                   std::int32_t xf) {
    TCellList& cells = FImpl->CheckedCells(sheet, row, col);
    // Set after the position checks, so a refused cell does not mark the workbook for
    // recalculation. The other setters keep the same order.
    Recalculation().SetNeedsRecalc(true);
    // Array ("{=...}") and data-table formula texts become what they say.
    cells.AssignValue(row - 1, col - 1, xf, value);
}

void TXlsFile::SetCellString(std::int32_t row, std::int32_t col, const std::u16string& text, std::int32_t xf) {
    SetCellStringOnSheet(FImpl->ActiveSheetIndex(), row, col, text, xf);
}

void TXlsFile::SetCellStringOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, const std::u16string& text,
                                    std::int32_t xf) {
    TCellList& cells = FImpl->CheckedCells(sheet, row, col);
    Recalculation().SetNeedsRecalc(true);
    // The text is handed over without going through ReadTypedText, so nothing in this method turns
    // "12%" into a number or picks a format. SetCellFromString is the route for typed input.
    cells.SetString(row - 1, col - 1, xf, text);
}

void TXlsFile::SetCellRichString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t xf) {
    TCellList& cells = FImpl->CheckedCells(FImpl->ActiveSheetIndex(), row, col);
    Recalculation().SetNeedsRecalc(true);
    cells.SetRichString(row - 1, col - 1, xf, text);
}

void TXlsFile::SetCellNumber(std::int32_t row, std::int32_t col, double number, std::int32_t xf) {
    SetCellNumberOnSheet(FImpl->ActiveSheetIndex(), row, col, number, xf);
}

void TXlsFile::SetCellNumberOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, double number,
                                    std::int32_t xf) {
    TCellList& cells = FImpl->CheckedCells(sheet, row, col);
    Recalculation().SetNeedsRecalc(true);
    cells.SetNumberValue(row - 1, col - 1, xf, number);
}

void TXlsFile::SetCellDateTime(std::int32_t row, std::int32_t col, TDateTime value, std::int32_t xf) {
    TCellList& cells = FImpl->CheckedCells(FImpl->ActiveSheetIndex(), row, col);
    double serial = 0;
    // Out of range: the serial the conversion gives, with no error.
    DvrDateTime::TryToOADate(FImpl->BoundGlobals().GetDates1904(), value, serial);
    Recalculation().SetNeedsRecalc(true);
    // Only the serial is stored, and no date format is chosen here; whether the cell reads as a
    // date depends on xf.
    cells.SetNumberValue(row - 1, col - 1, xf, serial);
}

void TXlsFile::SetCellInteger(std::int32_t row, std::int32_t col, std::int32_t value, std::int32_t xf) {
    SetCellNumberOnSheet(FImpl->ActiveSheetIndex(), row, col, value, xf);
}

void TXlsFile::SetCellIntegerOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t value,
                                     std::int32_t xf) {
    SetCellNumberOnSheet(sheet, row, col, value, xf);
}

void TXlsFile::SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t xf,
                                 std::span<const std::u16string> dateFormats) {
    SetCellFromStringOnSheet(FImpl->ActiveSheetIndex(), row, col, text, xf, dateFormats);
}

void TXlsFile::SetCellFromStringOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, const TRichString& text,
                                        std::int32_t xf, std::span<const std::u16string> dateFormats) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    // Resolved before the conversion, because a format chosen for a typed percentage or date is
    // built on the cell's present one.
    if (xf < 0) xf = GetCellXFOnSheet(sheet, row, col);
    // The conversion may replace xf, so it has to run before the value is stored with that format.
    const TCellValue value = ConvertStringToCellValue(text, xf, dateFormats);
    SetCellValueOnSheet(sheet, row, col, value, xf);
}

void TXlsFile::SetCellFromHtml(std::int32_t row, std::int32_t col, std::int32_t xf, std::u16string_view html) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    // Only the font of this format is used, as the base for text that the HTML leaves unstyled.
    // The xf passed on below is the caller's own, even when it is negative.
    const TDvrFormat base = xf >= 0 ? GetFormat(xf) : GetEffectiveCellFormat(row, col);
    SetCellRichString(row, col, RichStringCreateFromHtml(html, base.Font, this), xf);
}

// ---- typing text ----

std::int32_t TXlsFile::TImpl::WithNumberFormat(std::int32_t xf, const std::u16string& numberFormat,
                                               TTypedTextFormats* formats) {
    // The optional memo spares repeated work when many cells are typed with few formats. An entry
    // matches only if both the starting format and the wanted number format are the same.
    if (formats)
        for (const TTypedTextFormats::TChosen& c : formats->Chosen)
            if (c.Xf == xf && c.NumberFormat == numberFormat) return c.Result;
    // A negative xf means no format was given, and format 0 serves as the base.
    TDvrFormat format = GetCellFormat(std::max(xf, 0));
    // When the base already has the wanted number format nothing is added and xf returns
    // unchanged, a negative one included.
    std::int32_t result = xf;
    if (format.Format != numberFormat) {
        format.Format = numberFormat;
        result = File.AddFormat(format);
    }
    // The limit bounds the linear search above. Once the memo is full, further formats are still
    // worked out correctly, just not remembered.
    if (formats && formats->Chosen.size() < 64) formats->Chosen.push_back({xf, numberFormat, result});
    return result;
}

std::int32_t TXlsFile::TImpl::ChooseDateFormat(const std::u16string& text, TDateTime value, std::int32_t xf,
                                               TTypedTextFormats* formats, std::int32_t formatId) {
    const bool dates1904 = BoundGlobals().GetDates1904();
    // The serial follows the workbook's date system, so the comparison below sees the same number
    // that the cell will show.
    const double serial = DvrDateTime::ToOADate(dates1904, value);
    TXlsFormatContext context(File, dates1904);
    const std::u16string* shown = nullptr;
    if (formats) {
        for (const auto& [known, numberFormat] : formats->Shown)
            if (known == xf) shown = &numberFormat;
        // When the memo is full, shown stays null and the format is read into own instead.
        if (!shown && formats->Shown.size() < 64) {
            formats->Shown.emplace_back(xf, GetCellFormat(std::max(xf, 0)).Format);
            // Points into the memo itself. Nothing later in this method adds to Shown, and
            // WithNumberFormat adds only to Chosen, so the pointer holds until its last use.
            shown = &formats->Shown.back().second;
        }
    }
    std::u16string own;
    if (!shown) own = GetCellFormat(std::max(xf, 0)).Format;
    const std::u16string& current = shown ? *shown : own;
    // A cell already formatted to show the date as typed keeps its format.
    if (!IsGeneralFormatText(current) &&
        TDvrNumberFormat::FormatValueAsText(TCellValue(serial), current, &context) == text)
        return xf;
    // ReadTypedText has normally chosen the id already; this covers callers that pass none. A
    // serial of 45352.604 has a fraction and a day, while 0.604 has a time but no day.
    if (formatId <= 0) formatId = DateFormatIdForText(text, serial != std::floor(serial), std::abs(serial) >= 1);
    return WithNumberFormat(xf, BuiltInFormatString(formatId), formats);
}

// Classifies a text without looking at a cell or its format, which leaves the result for
// TypedTextValue to apply. The order decides: number first, then an amount with a currency symbol,
// then the two logical words, then a date, and text when nothing else fits.
TTypedText TXlsFile::ReadTypedText(std::u16string_view plain, std::span<const std::u16string> dateFormats) {
    TTypedText typed;
    if (plain.empty()) return typed;
    // Longer than a cell holds: text, refused when saved; no parser looks at megabytes of it.
    if (plain.size() > static_cast<std::size_t>(MaxCellTextLength())) {
        typed.Kind = TTypedText::TKind::Text;
        return typed;
    }
    // Only a hint from the first character; a lone "=" is not marked. The kind is still worked out
    // below, since a text that fails to parse as a formula is then stored by that kind.
    typed.FormulaLike = plain.size() >= 2 && (plain[0] == u'=' || plain[0] == u'{');

    const std::u16string text(plain);
    double number = 0;
    TNumberTextFlags flags;
    if (TryTextToNumberEx(text, true, number, flags) || TryCurrencyAmount(text, number, flags)) {
        const TFormatSettings& settings = TDevuRerFormatSettings::Current().Settings();
        typed.Kind = TTypedText::TKind::Number;
        typed.Number = number;
        typed.HasPercent = flags.HasPercent;
        typed.HasCurrency = flags.HasCurrency;
        typed.HasExponent = flags.HasExponent;
        // Looks at the typed text and not at the value, so "12.00%" counts as having decimals
        // although its value has none to show. With "." as the separator it gets format 10, and
        // "12%" gets 9.
        typed.HasDecimals = text.find(settings.DecimalSeparator) != std::u16string::npos;
        return typed;
    }

    if (StringEquals(text, engine::GetFormulaText(1), 1)) {
        typed.Kind = TTypedText::TKind::True;
        return typed;
    }
    if (StringEquals(text, engine::GetFormulaText(2), 1)) {
        typed.Kind = TTypedText::TKind::False;
        return typed;
    }

    TDateTime date = 0;
    // Formats given by the caller take the place of the general date reading, so a text is then
    // tried against that list.
    const bool isDate =
        dateFormats.empty()
            ? TryTextToDateTime(text, date)
            : TryTextToDateTime(text, std::vector<std::u16string>(dateFormats.begin(), dateFormats.end()), date);
    typed.Kind = isDate ? TTypedText::TKind::Date : TTypedText::TKind::Text;
    // For a date, Number carries the date value itself; it is turned into the workbook's serial
    // only when the format is chosen or the value stored.
    typed.Number = isDate ? date : 0;
    // Read here, with the text at hand, rather than where the value is stored.
    if (isDate) typed.DateFormatId = DateFormatIdForText(text, date != std::floor(date), std::abs(date) >= 1);
    typed.LineFeed = !isDate && text.find(u'\n') != std::u16string::npos;
    return typed;
}

// Turns the reading into a value and may replace xf with a format that suits it. A formula, a
// logical value or a plain number leaves xf as it came. The typed argument must come from the same
// text, because nothing here checks that the two agree.
TCellValue TXlsFile::TImpl::TypedTextValue(TRichString text, const TTypedText& typed, std::int32_t& xf,
                                           TTypedTextFormats* formats) {
    // May refer into text, which is why text is moved away only in the last return, after the
    // final use of plain.
    const std::u16string& plain = text.ToString();
    // A text that is no formula is typed as anything else.
    if (typed.FormulaLike && IsFormulaText(plain, 0, 0)) return TCellValue::CreateFormula(TFormula::Create(plain));
    switch (typed.Kind) {
    case TTypedText::TKind::Empty:
        return TCellValue::Empty();
    case TTypedText::TKind::Number:
        // The first match wins: an exponent outranks a percent sign, and that outranks a currency
        // symbol. A number with none of them keeps the cell's format.
        if (typed.HasExponent)
            xf = WithNumberFormat(xf, BuiltInFormatString(11), formats);
        else if (typed.HasPercent)
            xf = WithNumberFormat(xf, BuiltInFormatString(typed.HasDecimals ? 10 : 9), formats);
        else if (typed.HasCurrency)
            xf = WithNumberFormat(xf, CurrencyFormatFor(typed.HasDecimals), formats);
        return TCellValue(typed.Number);
    case TTypedText::TKind::True:
        return TCellValue(true);
    case TTypedText::TKind::False:
        return TCellValue(false);
    case TTypedText::TKind::Date:
        xf = ChooseDateFormat(plain, typed.Number, xf, formats, typed.DateFormatId);
        return TCellValue::CreateDateTime(typed.Number);
    case TTypedText::TKind::Text:
        break;
    }
    // Carriage returns alone do not make a multi-line text.
    if (typed.LineFeed) {
        // A typed line break turns wrapping on, so that the lines show. A format that wraps
        // already is kept, which avoids adding a needless one.
        TDvrFormat format = GetCellFormat(std::max(xf, 0));
        if (!format.WrapsText()) {
            format.WrapText = true;
            xf = File.AddFormat(format);
        }
    }
    return TCellValue(std::move(text));
}

TCellValue TXlsFile::ConvertStringToCellValue(const TRichString& text, std::int32_t& xf,
                                              std::span<const std::u16string> dateFormats) {
    return FImpl->TypedTextValue(text, ReadTypedText(text.ToString(), dateFormats), xf);
}

// The second half of typing for callers that ran ReadTypedText themselves. Passing the same
// formats object over many cells reuses the formats already chosen; null works them out for each
// cell.
void TXlsFile::SetCellFromTypedText(std::int32_t row, std::int32_t col, TRichString text, const TTypedText& typed,
                                    std::int32_t xf, TTypedTextFormats* formats) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    // As in SetCellFromStringOnSheet, a negative xf is replaced by the cell's present format, so
    // that typing a value does not lose its font or borders.
    if (xf < 0) xf = GetCellXFOnSheet(FImpl->ActiveSheetIndex(), row, col);
    const TCellValue value = FImpl->TypedTextValue(std::move(text), typed, xf, formats);
    SetCellValueOnSheet(FImpl->ActiveSheetIndex(), row, col, value, xf);
}

std::uint32_t TXlsFile::SharedStringHash(std::u16string_view text) {
    // Depends on the text alone and on no workbook state, so equal texts give equal hashes.
    return MurmurHashText(text);
}

void TXlsFile::PrefetchSharedString(std::uint32_t hash, std::int32_t stage) {
    // Reaches the string table through BoundGlobals, so this call too attaches the callbacks if
    // they are not in place yet.
    FImpl->BoundGlobals().GetSST().PrefetchPlain(hash, stage);
}

} // namespace sorvelin::engine
