/*
 * Rebuilds formula text from a parsed token list in postfix order. Write walks the tokens once:
 * operand tokens push a piece of text on a stack, operators and functions pop the pieces they need
 * and push the combined one, and the piece on top at the end is the formula. Whitespace tokens
 * push nothing; they gather in strings on the stack object, and the next push clears them, so each
 * piece must take in its whitespace before it is pushed. Sheet, book and name texts come from the
 * workbook interface, array formulas and data tables from the cell list. An array formula is
 * written by a second, nested writer.
 */
#include "engine/formulas/FormulaConvertInternalToText.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XlsNamedRange.h"

namespace sorvelin::engine {

namespace {

// Function id whose name is not in the function data: the name is an operand on the stack, below
// the arguments.
constexpr std::int32_t FormulaConvertInternalToTextUserDefinedFunctionId = 255;
// Sheet entry that stands for no sheet at all; SheetPrefix turns it into #REF! before it asks the
// workbook anything.
constexpr std::int32_t NoSheetEntry = 0xFFFF;

// A negative count gives an empty text; without the max the cast to size_t would ask for a huge
// string.
std::u16string Repeat(char16_t c, std::int32_t count) {
    return std::u16string(static_cast<std::size_t>(std::max(count, 0)), c);
}

// Wraps the text in apostrophes and doubles the ones inside, so Bob's becomes 'Bob''s'.
std::u16string Quoted(std::u16string_view text) {
    std::u16string s = u"'";
    for (char16_t c : text) {
        if (c == u'\'') s += u'\'';
        s += c;
    }
    return s + u"'";
}

// The quoting rule lives in QuoteSheetName: if it would change the text, the text needs quotes.
// Empty text is excluded, so an absent sheet or book never yields a bare pair of quotes.
bool NeedsQuotes(std::u16string_view text) {
    return !text.empty() && TCellAddress::QuoteSheetName(text) != text;
}

// Puts only the file name in brackets and leaves the folder in front: C:\data\a.xls becomes
// C:\data\[a.xls]. Only a backslash ends the folder; without one the whole text goes in brackets.
std::u16string BookInBrackets(std::u16string_view fileName) {
    const std::size_t slash = fileName.rfind(u'\\');
    const std::size_t at = slash == std::u16string_view::npos ? 0 : slash + 1;
    std::u16string s(fileName.substr(0, at));
    s += u'[';
    s += fileName.substr(at);
    s += u']';
    return s;
}

// The token as the class its id stands for; a token of another class under
// that id has no text.
template <class T> T& TokenAs(TBaseParsedToken* token) {
    T* typed = dynamic_cast<T*>(token);
    if (!typed) Raise(TEngineError::FormulaTokenUnsupported, {token->GetId()});
    return *typed;
}

// Holds the settings and the working state of one formula. The stack and FBraced are not reset by
// Write, so each formula takes a new writer.
class TFormulaConvertInternalToTextWriter {
public:
    TFormulaConvertInternalToTextWriter(const TParsedTokenList& tokens, std::int32_t cellRow, std::int32_t cellCol,
                                        IFormulaCellList* cellList, IFormulaWorkbook* globals,
                                        std::int32_t maxStringLength, bool fileOutput, bool keepBookNames,
                                        bool bookLevelAsBang, bool noLeadingEquals, std::int32_t referenceStyle,
                                        bool nested)
        : Tokens(tokens), CellRow(cellRow), CellCol(cellCol), CellList(cellList), Globals(globals),
          MaxStringLength(maxStringLength), FileOutput(fileOutput), KeepBookNames(keepBookNames),
          BookLevelAsBang(bookLevelAsBang), NoLeadingEquals(noLeadingEquals), ReferenceStyle(referenceStyle),
          Nested(nested) {}

    // A reference, not a copy: the token list must outlive the writer.
    const TParsedTokenList& Tokens;
    // 0-based, while the row and column numbers handed to RowPart, ColPart and the R1C1 helpers
    // beside them are 1-based.
    std::int32_t CellRow, CellCol;
    IFormulaCellList* CellList;
    IFormulaWorkbook* Globals;
    // Zero or a negative value turns the length check off.
    std::int32_t MaxStringLength;
    // KeepBookNames and BookLevelAsBang matter only together with FileOutput. The first writes
    // other books by file name instead of by number, the second writes a book-level reference as
    // "!" instead of "[0]!".
    bool FileOutput, KeepBookNames, BookLevelAsBang, NoLeadingEquals;
    std::int32_t ReferenceStyle;
    // True for the writer that ArrayFormulaText creates; it stops that writer from looking up a
    // further array formula.
    bool Nested;

    std::u16string Write();

private:
    // The one test for R1C1 output. Every reference helper asks it, so the parts of a reference
    // cannot end up in different styles.
    bool R1C1() const { return ReferenceStyle == 1 && CellList && !FileOutput; }
    std::u16string StringText(const std::u16string& text) const;
    static std::u16string NumberText(double value);
    std::u16string ArrayText(const TArrayDataToken& token) const;
    std::u16string CellText(const TRefToken& token) const;
    std::u16string AreaText(const TAreaToken& token) const;
    std::u16string RowPart(std::int32_t row, bool absolute) const;
    std::u16string ColPart(std::int32_t col, bool absolute) const;
    // The "Sheet1!" before a 3-D reference; false when the whole reference is
    // text of its own (#REF!, #N/A, a placeholder) given in text.
    bool SheetPrefix(std::int32_t externSheet, bool isError, std::u16string& text) const;
    std::u16string NameText(const TNameToken& token) const;
    std::u16string NameXText(const TNameXToken& token) const;
    std::u16string BookPrefix(std::int32_t externSheet, const std::u16string& sheetText) const;
    std::u16string FunctionText(const TBaseFunctionToken& token);
    std::u16string DataTableText(const TTableObjToken& token) const;
    std::u16string ArrayFormulaText(const TExp_Token& token) const;

    TFormulaStack FStack;
    // Set when the text comes from an array formula or a data table and so brings its own "="
    // where one is wanted; Write then adds none in front.
    bool FBraced = false;
};

// Writes a string constant with its inner quotes doubled: a"b becomes "a""b".
std::u16string TFormulaConvertInternalToTextWriter::StringText(const std::u16string& text) const {
    std::u16string s = u"\"";
    for (char16_t c : text) {
        if (c == u'"') s += u'"';
        s += c;
    }
    s += u'"';
    // The limit applies to the text before quotes are doubled, counted in UTF-16 units. The error
    // shows the doubled form without the outer quotes, which is why one character is cut at each
    // end.
    if (MaxStringLength > 0 && static_cast<std::int32_t>(text.size()) > MaxStringLength)
        Raise(TEngineError::FormulaStringTooLong, {s.substr(1, s.size() - 2), u""});
    return s;
}

// A number written out in full as a spreadsheet shows it in a formula ("1000000", "0.00001001")
// unless it is too large or too small for that ("1E+20", "1.5E-20"), with the fewest digits that
// read back as the same number, so a constant keeps every bit through a file.
std::u16string TFormulaConvertInternalToTextWriter::NumberText(double value) {
    // Infinity and NaN have no digits and exponent to take apart below, so they leave here.
    if (!std::isfinite(value)) return DoubleToStrInv(value);
    // Also catches negative zero, which is written without a sign.
    if (value == 0) return u"0";
    char buffer[64];
    // Called without a precision, to_chars gives the shortest digits that read back as the same
    // double. The absolute value keeps a digit in first place; the sign is added again further
    // down.
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(r.ptr - buffer)); // "d.ddde+XX"
    const std::size_t e = sci.find('e');
    // Joins the digits without the point: "1.5e+00" gives "15". With a single digit, as in
    // "1e+20", the 'e' is at position 1 and there is no fraction to take.
    std::string digits = std::string(1, sci[0]) + (e > 2 ? std::string(sci.substr(2, e - 2)) : std::string());
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::int32_t exponent = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over; a minus is left in
    // place and read.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    std::string text = value < 0 ? "-" : "";
    const auto count = static_cast<std::int32_t>(digits.size());
    // Numbers from 1E-15 up to just below 1E+15 are written in full; outside that range the
    // exponent form is used.
    if (exponent >= 15 || exponent < -15) {
        text += digits[0];
        if (count > 1) text += "." + digits.substr(1);
        const std::string power = std::to_string(std::abs(exponent));
        text += std::string(exponent < 0 ? "E-" : "E+") + (power.size() < 2 ? "0" : "") + power;
    } else if (exponent < 0) {
        // 0.00001001 has digits 1001 and exponent -5, so four zeros go between the point and the
        // digits.
        text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (count <= exponent + 1) {
        // A whole number: 1000000 has the single digit 1 and exponent 6, so 6 + 1 - 1 = 6 zeros
        // are added.
        text += digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
        // The point falls inside the digits: 123.45 has digits 12345 and exponent 2, so three
        // digits go before it.
        text += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    // The text is plain ASCII, so widening it character by character is enough.
    return std::u16string(text.begin(), text.end());
}

// Commas separate columns and semicolons separate rows, as in {1,2;3,4}. A token without values
// gives "{}".
std::u16string TFormulaConvertInternalToTextWriter::ArrayText(const TArrayDataToken& token) const {
    std::u16string s = u"{";
    const TFormulaValueArray2& values = token.Values();
    if (values) {
        for (std::size_t r = 0; r < values->size(); ++r) {
            if (r > 0) s += u';';
            const TFormulaValueRow& row = (*values)[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c > 0) s += u',';
                const TSingleFormulaValue& v = row[c];
                switch (v.Kind()) {
                // Writes nothing, but the separators around it stay, so later values keep their
                // column: {1,,3}.
                case TFormulaValueKind::Empty:
                    break;
                case TFormulaValueKind::Number:
                    s += NumberText(v.Number());
                    break;
                case TFormulaValueKind::StringValue:
                    // Goes through StringText, so strings inside an array obey the same length
                    // limit as string constants outside one.
                    s += StringText(v.Text());
                    break;
                case TFormulaValueKind::Boolean:
                    s += BoolToFormulaText(v.AsBoolean());
                    break;
                case TFormulaValueKind::Error:
                    s += GetErrorText(v.AsError());
                    break;
                default:
                    // A value of another kind cannot be written as an array constant, so the whole
                    // conversion stops.
                    Raise(TEngineError::FormulaTokenUnsupported, {token.GetId()});
                }
            }
        }
    }
    return s + u"}";
}

// Takes a 1-based row. In R1C1 style the result depends on the formula's own cell; in A1 style
// only the dollar sign depends on the absolute flag.
std::u16string TFormulaConvertInternalToTextWriter::RowPart(std::int32_t row, bool absolute) const {
    if (R1C1()) return u"R" + R1C1PartText(row, CellRow, absolute);
    return (absolute ? u"$" : u"") + IntToStrInv(row);
}

std::u16string TFormulaConvertInternalToTextWriter::ColPart(std::int32_t col, bool absolute) const {
    if (R1C1()) return u"C" + R1C1PartText(col, CellCol, absolute);
    return (absolute ? u"$" : u"") + TCellAddress::EncodeColumn(col);
}

// The token resolves its own relative or absolute position against the formula's cell; the result
// is then made 1-based and checked. A relative reference that lands off the sheet, such as row -1,
// which becomes 0 here, is written as #REF!.
std::u16string TFormulaConvertInternalToTextWriter::CellText(const TRefToken& token) const {
    // Widened before adding 1, so the largest 32-bit value cannot overflow before the range check
    // sees it.
    const std::int64_t row = static_cast<std::int64_t>(token.GetActualRow(CellRow)) + 1;
    const std::int64_t col = static_cast<std::int64_t>(token.GetActualCol(CellCol)) + 1;
    if (row < 1 || row > MaxRowIndex() + 1 || col < 1 || col > MaxColIndex() + 1) return GetErrorText(23);
    const auto r = static_cast<std::int32_t>(row);
    const auto c = static_cast<std::int32_t>(col);
    if (R1C1()) return R1C1CellText(r, c, CellRow, CellCol, token.RowAbsolute(), token.ColAbsolute());
    // A1 style puts the column first, R1C1 the row first, which is why the two cannot share one
    // concatenation.
    return ColPart(c, token.ColAbsolute()) + RowPart(r, token.RowAbsolute());
}

// Writes whole rows as 1:3, whole columns as A:C and everything else as two corners. The corners
// are written in the order the token holds them; nothing is sorted here.
std::u16string TFormulaConvertInternalToTextWriter::AreaText(const TAreaToken& token) const {
    const std::int64_t r1 = static_cast<std::int64_t>(token.GetActualRow1(CellRow)) + 1;
    const std::int64_t c1 = static_cast<std::int64_t>(token.GetActualCol1(CellCol)) + 1;
    const std::int64_t r2 = static_cast<std::int64_t>(token.GetActualRow2(CellRow)) + 1;
    const std::int64_t c2 = static_cast<std::int64_t>(token.GetActualCol2(CellCol)) + 1;
    auto outside = [](std::int64_t v, std::int64_t max) { return v < 1 || v > max; };
    // One corner off the sheet makes the whole area #REF!, not just that corner.
    if (outside(r1, MaxRowIndex() + 1) || outside(r2, MaxRowIndex() + 1) || outside(c1, MaxColIndex() + 1) ||
        outside(c2, MaxColIndex() + 1))
        return GetErrorText(23);
    const auto row1 = static_cast<std::int32_t>(r1), row2 = static_cast<std::int32_t>(r2);
    const auto col1 = static_cast<std::int32_t>(c1), col2 = static_cast<std::int32_t>(c2);
    // An area that spans every column is a set of whole rows and needs no column letters. This
    // case is tested first, so the entire sheet comes out as a row range rather than a column
    // range.
    const bool allCols = col1 == 1 && col2 == MaxColIndex() + 1;
    const bool allRows = row1 == 1 && row2 == MaxRowIndex() + 1;
    if (allCols) {
        const std::u16string first = RowPart(row1, token.Row1Absolute());
        // R1C1 can name one whole row by itself, so the second half is dropped. Both ends must
        // agree on being absolute, otherwise their texts differ and both are needed. A1 style
        // keeps both halves, as in 5:5, because a bare 5 is a number.
        if (R1C1() && row1 == row2 && token.Row1Absolute() == token.Row2Absolute()) return first;
        return first + u":" + RowPart(row2, token.Row2Absolute());
    }
    if (allRows) {
        const std::u16string first = ColPart(col1, token.Col1Absolute());
        // Same shortening for one whole column; in A1 style a bare B would read as a name, so B:B
        // stays.
        if (R1C1() && col1 == col2 && token.Col1Absolute() == token.Col2Absolute()) return first;
        return first + u":" + ColPart(col2, token.Col2Absolute());
    }
    auto cell = [&](std::int32_t r, std::int32_t c, bool ra, bool ca) {
        if (R1C1()) return R1C1CellText(r, c, CellRow, CellCol, ra, ca);
        return ColPart(c, ca) + RowPart(r, ra);
    };
    return cell(row1, col1, token.Row1Absolute(), token.Col1Absolute()) + u":" +
           cell(row2, col2, token.Row2Absolute(), token.Col2Absolute());
}

// The checks run in a fixed order: the "no sheet" value and the missing workbook come before any
// call on Globals, and the index checks come before the lookup that uses the index.
bool TFormulaConvertInternalToTextWriter::SheetPrefix(std::int32_t externSheet, bool isError,
                                                      std::u16string& text) const {
    if (externSheet == NoSheetEntry) {
        text = GetErrorText(23);
        return false;
    }
    // Without a workbook the sheet cannot be named, so a placeholder replaces the whole reference.
    if (!Globals) {
        text = u" <Ref> ";
        return false;
    }
    // File output checks the upper bound as well and writes #N/A for an entry outside the
    // workbook's list.
    if (FileOutput && (externSheet < 0 || externSheet >= Globals->ExternSheetCount())) {
        text = GetErrorText(42);
        return false;
    }
    // A reference to a book the file does not list has no entry.
    if (externSheet < 0) {
        text = GetErrorText(23);
        return false;
    }
    bool isExternal = false;
    std::u16string fileName, first, last;
    Globals->GetExternalReferenceInfo(externSheet, isExternal, fileName, first, last);
    // A deleted reference in this workbook with no sheet name left is written to files as a plain
    // #REF!, without a prefix such as "[0]!".
    if (FileOutput && isError && !isExternal && first.empty()) {
        text = GetErrorText(23);
        return false;
    }
    // A span of sheets is written as Sheet1:Sheet3; when first and last are the same, the name
    // appears once.
    std::u16string sheets = first;
    if (!last.empty() && last != first) sheets += u":" + last;
    std::u16string book;
    // Files name another book by its number, as in [1]Sheet1, unless the book names are to be
    // kept; display always shows the file name.
    if (isExternal) {
        book = FileOutput && !KeepBookNames ? u"[" + IntToStrInv(Globals->GetExternalBookNumber(externSheet)) + u"]"
                                            : BookInBrackets(fileName);
    } else if (sheets.empty()) {
        // Returns true, because "!" is a real prefix here and the caller still has to append the
        // reference.
        if (FileOutput && BookLevelAsBang) {
            text = u"!";
            return true;
        }
        if (FileOutput) book = u"[0]";
    }
    // The ends of a span are tested one by one, since the colon between them is not part of either
    // name. If either end needs quotes, a single pair goes around book and sheets together.
    const bool quote = NeedsQuotes(book + first) || (!last.empty() && NeedsQuotes(last));
    text = quote ? Quoted(book + sheets) : book + sheets;
    text += u'!';
    return true;
}

// Prefix for names rather than cells: sheetText is the sheet the name belongs to, or empty.
// Globals must not be null here; both callers check it first.
std::u16string TFormulaConvertInternalToTextWriter::BookPrefix(std::int32_t externSheet,
                                                               const std::u16string& sheetText) const {
    bool isExternal = false;
    std::u16string fileName, first, last;
    Globals->GetExternalReferenceInfo(externSheet, isExternal, fileName, first, last);
    std::u16string book;
    // The functions of add-ins belong to a book without a file: they need no prefix.
    if (isExternal && fileName.empty())
        book.clear();
    else if (isExternal)
        book = FileOutput && !KeepBookNames ? u"[" + IntToStrInv(Globals->GetExternalBookNumber(externSheet)) + u"]"
                                            : BookInBrackets(fileName);
    else if (FileOutput && !KeepBookNames && sheetText.empty())
        book = u"[0]";
    // With neither book nor sheet there is no "!" either, so a workbook-level name is displayed
    // bare.
    if (book.empty() && sheetText.empty()) return {};
    const std::u16string text = book + sheetText;
    return (NeedsQuotes(text) ? Quoted(text) : text) + u"!";
}

// The name as formula text reads it back: built-in names by their "_xlnm."
// text (their one-character codes include line breaks), a name the parser
// would not take as one quoted.
std::u16string FormulaNameText(const std::u16string& name) {
    // Must come before the character test, which would put these control codes in quotes.
    if (name.size() == 1 && name[0] <= 13) return BuiltInNameToText(name);
    bool plain =
        !name.empty() && !(name[0] >= u'0' && name[0] <= u'9') && name[0] != u'.' && !LooksLikeCellReference(name);
    // Characters from 128 up are accepted as letters, so accented or non-Latin names stay
    // unquoted, while a space or a hyphen forces quotes.
    for (char16_t c : name)
        if (!(c >= 128 || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
              c == u'_' || c == u'\\' || c == u'.' || c == u'?'))
            plain = false;
    return plain ? name : Quoted(name);
}

std::u16string TFormulaConvertInternalToTextWriter::NameText(const TNameToken& token) const {
    INameRecordList* names = Globals ? Globals->GetNamedRangesInterface() : nullptr;
    // Name tokens count from 1, the name list from 0; a token index of 0 becomes -1 and fails the
    // range check below.
    const std::int32_t index = token.NameIndex() - 1;
    // Tested before the range check, which needs the list for its count.
    if (!names) return u" <Name> ";
    if (index < 0 || index >= names->Count()) Raise(TEngineError::PropertyIndexOutOfRange);
    return FormulaNameText(names->GetName(index));
}

std::u16string TFormulaConvertInternalToTextWriter::NameXText(const TNameXToken& token) const {
    if (!Globals) return u" <Name> ";
    const std::int32_t externSheet = token.GetExternSheet();
    const std::int32_t index = token.NameIndex() - 1;
    bool isExternal = false;
    std::u16string fileName, first, last;
    Globals->GetExternalReferenceInfo(externSheet, isExternal, fileName, first, last);
    // The name is defined in another book, so both its sheet and its text come from that book's
    // entry and not from this workbook's name list.
    if (isExternal)
        return BookPrefix(externSheet, Globals->GetExternalNameSheet(externSheet, index)) +
               FormulaNameText(Globals->GetExternalNameText(externSheet, index));
    INameRecordList* names = Globals->GetNamedRangesInterface();
    if (!names) return u" <Name> ";
    if (index < 0 || index >= names->Count()) Raise(TEngineError::PropertyIndexOutOfRange);
    // Only a positive index names a sheet the name is local to. Otherwise sheetText stays empty,
    // and BookPrefix writes "[0]!" to files, unless book names are kept, and nothing for display.
    const std::int32_t scope = names->GetNameSheetIndex(index);
    const std::u16string sheetText = scope > 0 ? Globals->GetSheetName(scope) : std::u16string();
    return BookPrefix(externSheet, sheetText) + FormulaNameText(names->GetName(index));
}

// Pops the arguments and builds the call. It reads all three whitespace strings itself, so the
// caller must push the result as it is.
std::u16string TFormulaConvertInternalToTextWriter::FunctionText(const TBaseFunctionToken& token) {
    const TCellFunctionData& function = token.GetFuncData();
    const bool userDefined = function.Id == FormulaConvertInternalToTextUserDefinedFunctionId;
    std::int32_t argCount = token.ArgCount();
    // For this id the token's count includes the name, so a call with two arguments has a count of
    // 3.
    if (userDefined) --argCount;
    std::vector<std::u16string> args(static_cast<std::size_t>(std::max(argCount, 0)));
    // The last argument is on top of the stack, so the list is filled from the back to restore the
    // written order.
    for (std::int32_t i = argCount - 1; i >= 0; --i)
        args[static_cast<std::size_t>(i)] = FStack.Pop();
    std::u16string name;
    if (userDefined) {
        // The name was pushed before the arguments, so it can be popped only after all of them.
        name = FStack.Pop();
        // The name's own whitespace stays in front of it.
        std::size_t start = 0;
        while (start < name.size() && (name[start] == u' ' || name[start] == u'\n'))
            ++start;
        // A registered function is written by its internal name; one that is not found keeps the
        // text from the stack.
        if (Globals)
            if (const TUserDefinedFunctionContainer* udf = Globals->FindUserDefinedFunction(name.substr(start)))
                name = name.substr(0, start) + udf->Function->InternalName();
        // Files keep the prefixes that mark newer functions; people read the function's own name,
        // without every prefix a damaged file may have doubled.
        for (bool prefixed = !FileOutput; prefixed;) {
            prefixed = false;
            for (std::u16string_view prefix : {std::u16string_view(u"_xlfn."), std::u16string_view(u"_xlws.")})
                if (name.size() - start > prefix.size() &&
                    StringEquals(std::u16string_view(name).substr(start, prefix.size()), prefix, 1)) {
                    name.erase(start, prefix.size());
                    prefixed = true;
                }
        }
    } else {
        // The table's future name is used only for files, and only for functions marked as needing
        // it.
        name = FileOutput && function.FutureInXlsx ? function.GetFutureName() : function.Name;
    }
    std::u16string s = FStack.FSpacesBefore + name + u"(" + FStack.FSpacesBeforeOpen;
    // An omitted argument is an empty piece, so its commas remain, as in IF(A1,,2); no arguments
    // give "()".
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) s += u',';
        s += args[i];
    }
    return s + FStack.FSpacesBeforeClose + u")";
}

// Writes {=TABLE(row input,column input)}. With one input the other side stays empty but keeps its
// comma: {=TABLE(B1,)} for a row input, {=TABLE(,B1)} for a column input.
std::u16string TFormulaConvertInternalToTextWriter::DataTableText(const TTableObjToken& token) const {
    TDataTableInfo table;
    if (!CellList || !dynamic_cast<const TTableToken*>(&token) ||
        !CellList->GetDataTable(token.Row(), token.Col(), table))
        return u" <Table> ";
    // Input cells are held 0-based, hence the + 1. They are fixed cells: R1C1 text marks them
    // absolute, A1 text carries no dollar signs.
    auto input = [&](std::int32_t row, std::int32_t col) {
        if (R1C1()) return R1C1CellText(row + 1, col + 1, CellRow, CellCol, true, true);
        return TCellAddress::EncodeColumn(col + 1) + IntToStrInv(row + 1);
    };
    std::u16string args;
    if (table.RowInput || table.TwoInputs)
        args = input(table.FirstRow, table.FirstCol) + u",";
    else
        args = u"," + input(table.FirstRow, table.FirstCol);
    if (table.TwoInputs) args += input(table.SecondRow, table.SecondCol);
    return u"{=TABLE(" + args + u")}";
}

// The token only points to the cell that holds the array formula. Its text is measured from that
// cell, not from the cell being written, so every cell of the array shows the same formula.
std::u16string TFormulaConvertInternalToTextWriter::ArrayFormulaText(const TExp_Token& token) const {
    const TParsedTokenList* formula =
        CellList && !Nested ? CellList->GetArrayFormula(token.Row(), token.Col()) : nullptr;
    if (!formula) return u" <Ref> ";
    // An array formula inside an array formula would be a loop: written as a placeholder.
    TFormulaConvertInternalToTextWriter inner(*formula, token.Row(), token.Col(), CellList, Globals, MaxStringLength,
                                              FileOutput, false, false, false, ReferenceStyle, true);
    // For display the inner writer adds the "=" itself, which puts it inside the braces: {=A1*2}.
    // For files it adds none, and no braces are written.
    const std::u16string text = inner.Write();
    return FileOutput ? text : u"{" + text + u"}";
}

// For A1-2 the tokens are A1, 2 and minus: "A1" and "2" are pushed, then the minus pops both and
// pushes "A1-2". No parentheses are added for precedence; they come from their own token.
std::u16string TFormulaConvertInternalToTextWriter::Write() {
    for (std::int32_t i = 0; i < Tokens.Count(); ++i) {
        TBaseParsedToken* token = Tokens.GetToken(i);
        // Structured references are recognised by class and handled before the switch on ids.
        if (const TStructRefToken* structRef = AsStructRefToken(token)) {
            std::u16string prefix;
            if (structRef->GetExternSheet() >= 0 && Globals) {
                bool isExternal = false;
                std::u16string fileName, first, last;
                Globals->GetExternalReferenceInfo(structRef->GetExternSheet(), isExternal, fileName, first, last);
                // Only a table in another book gets a prefix; for this workbook the reference's
                // own text is enough.
                if (isExternal) BookPrefix(structRef->GetExternSheet(), u"").swap(prefix);
            }
            FStack.Push(FStack.FSpacesBefore + prefix + structRef->GetText(FileOutput, Globals));
            continue;
        }
        // A reference to the live string, which Push clears. It has to be used while the pushed
        // text is being built; after the push it is empty.
        const std::u16string& ws = FStack.FSpacesBefore;
        const std::int32_t baseId = token->GetBaseId();
        switch (baseId) {
        case 0x01:
            if (const TExp_Token* exp = AsExpToken(token)) {
                std::u16string text = ArrayFormulaText(*exp);
                // A placeholder has no "=" of its own, so in that case the flag stays false and
                // the usual one is added.
                FBraced = text != u" <Ref> ";
                FStack.Push(std::move(text));
            }
            break;
        case 0x02: {
            std::u16string text = DataTableText(TokenAs<TTableObjToken>(token));
            FBraced = text != u" <Table> ";
            FStack.Push(std::move(text));
            break;
        }
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x11: {
            // Indexed by id minus 3, so the order must follow the ids: 0x05 gives index 2, "*".
            // The last three are the reference operators: space for intersection, comma for union,
            // colon for range.
            static constexpr const char16_t* Operators[] = {u"+", u"-",  u"*", u"/",  u"^", u"&", u"<", u"<=",
                                                            u"=", u">=", u">", u"<>", u" ", u",", u":"};
            // The right operand was pushed last and comes off first; swapping the two pops would
            // turn A1-2 into 2-A1.
            std::u16string right = FStack.Pop();
            std::u16string left = FStack.Pop();
            FStack.Push(left + ws + Operators[baseId - 0x03] + right);
            break;
        }
        case 0x12:
        case 0x13: {
            std::u16string operand = FStack.Pop();
            FStack.Push(ws + (baseId == 0x12 ? u"+" : u"-") + operand);
            break;
        }
        case 0x14: {
            // Percent follows its operand, so the pending whitespace goes between the two.
            std::u16string operand = FStack.Pop();
            FStack.Push(operand + ws + u"%");
            break;
        }
        case 0x15: {
            std::u16string operand = FStack.Pop();
            FStack.Push(FStack.FSpacesBeforeOpen + u"(" + operand + FStack.FSpacesBeforeClose + u")");
            break;
        }
        case 0x16:
            // A left-out argument still needs a piece on the stack, even an empty one, or the
            // function would pop a piece that belongs to something else.
            FStack.Push(ws);
            break;
        case 0x17:
            FStack.Push(ws + StringText(TokenAs<TStrDataToken>(token).GetText()));
            break;
        case 0x19:
            if (const auto* space = dynamic_cast<const TAttrSpaceToken*>(token)) {
                // Adds to what is already waiting, since several whitespace tokens can come before
                // one piece. Even kinds add spaces, odd kinds line breaks, in pairs for the three
                // positions.
                switch (space->Kind()) {
                case 0:
                    FStack.FSpacesBefore += Repeat(u' ', space->Count());
                    break;
                case 1:
                    FStack.FSpacesBefore += Repeat(u'\n', space->Count());
                    break;
                case 2:
                    FStack.FSpacesBeforeOpen += Repeat(u' ', space->Count());
                    break;
                case 3:
                    FStack.FSpacesBeforeOpen += Repeat(u'\n', space->Count());
                    break;
                case 4:
                    FStack.FSpacesBeforeClose += Repeat(u' ', space->Count());
                    break;
                case 5:
                    FStack.FSpacesBeforeClose += Repeat(u'\n', space->Count());
                    break;
                default:
                    break;
                }
            } else if (dynamic_cast<const TAttrSumToken*>(token)) {
                std::u16string operand = FStack.Pop();
                FStack.Push(ws + u"SUM(" + FStack.FSpacesBeforeOpen + operand + FStack.FSpacesBeforeClose + u")");
            }
            break;
        case 0x1A:
        case 0x1B:
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x29:
        case 0x2E:
        case 0x2F:
            // These tokens have no text of their own; the stack and the waiting whitespace pass on
            // unchanged to the next token.
            break;
        case 0x1C:
            FStack.Push(ws + GetErrorText(TokenAs<TErrDataToken>(token).GetErrorCode()));
            break;
        case 0x1D:
            FStack.Push(ws + BoolToFormulaText(TokenAs<TBoolDataToken>(token).GetValue()));
            break;
        case 0x1E:
        case 0x1F:
            FStack.Push(ws + NumberText(TokenAs<TDataToken>(token).Value().Number()));
            break;
        case 0x20:
            FStack.Push(ws + ArrayText(TokenAs<TArrayDataToken>(token)));
            break;
        case 0x21:
        case 0x22:
            // No ws here: FunctionText has already put it in front of the name, and adding it
            // again would double it.
            FStack.Push(FunctionText(TokenAs<TBaseFunctionToken>(token)));
            break;
        case 0x23:
            FStack.Push(ws + NameText(TokenAs<TNameToken>(token)));
            break;
        case 0x24:
        case 0x2C:
            FStack.Push(ws + CellText(TokenAs<TRefToken>(token)));
            break;
        case 0x25:
        case 0x2D:
            FStack.Push(ws + AreaText(TokenAs<TAreaToken>(token)));
            break;
        case 0x2A:
        case 0x2B:
            // The reference was deleted, so the token has no position to write.
            FStack.Push(ws + GetErrorText(23));
            break;
        case 0x39:
            FStack.Push(ws + NameXText(TokenAs<TNameXToken>(token)));
            break;
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D: {
            std::u16string prefix;
            // For these two ids the sheet is still known but the cells are gone, which gives text
            // such as Sheet1!#REF!.
            const bool isError = baseId == 0x3C || baseId == 0x3D;
            std::u16string text;
            if (!SheetPrefix(token->GetExternSheet(), isError, prefix))
                text = prefix;
            else if (isError)
                text = prefix + GetErrorText(23);
            else if (baseId == 0x3A)
                text = prefix + CellText(TokenAs<TRefToken>(token));
            else
                text = prefix + AreaText(TokenAs<TAreaToken>(token));
            FStack.Push(ws + text);
            break;
        }
        default:
            // An unknown token cannot be skipped: how many pieces it takes or leaves is not known,
            // so the rest of the stack would no longer match.
            Raise(TEngineError::FormulaTokenUnsupported, {token->GetId()});
        }
    }
    // Happens for an empty list or one with only textless tokens; the result is then empty,
    // without an "=".
    if (FStack.Count() == 0) return {};
    std::u16string text = FStack.Pop();
    if (FBraced || FileOutput || NoLeadingEquals) return text;
    return GetFormulaText(3) + text;
}

} // namespace

// A list with too few operands for an operator ends here in an exception instead of reading past
// the empty stack.
std::u16string TStringStack::Pop() {
    if (FItems.empty()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    std::u16string top = std::move(FItems.back());
    FItems.pop_back();
    return top;
}

// The pushed text already contains the whitespace it needed, so the waiting strings are cleared
// and the next piece starts without any. The text is taken by value, so pushing FSpacesBefore
// itself still works.
void TFormulaStack::Push(std::u16string text) {
    TStringStack::Push(std::move(text));
    FSpacesBefore.clear();
    FSpacesBeforeOpen.clear();
    FSpacesBeforeClose.clear();
}

std::u16string TFormulaConvertInternalToText::AsString(const TParsedTokenList& tokens, std::int32_t cellRow,
                                                       std::int32_t cellCol, IFormulaCellList* cellList,
                                                       IFormulaWorkbook* globals, std::int32_t maxStringLength,
                                                       bool fileOutput, bool keepBookNames, bool bookLevelAsBang,
                                                       bool noLeadingEquals, std::int32_t referenceStyle) {
    // A new writer for each call, so no state carries over between formulas.
    TFormulaConvertInternalToTextWriter writer(tokens, cellRow, cellCol, cellList, globals, maxStringLength, fileOutput,
                                               keepBookNames, bookLevelAsBang, noLeadingEquals, referenceStyle, false);
    return writer.Write();
}

std::u16string TFormulaConvertInternalToText::AsStringWithGlobals(const TParsedTokenList& tokens, std::int32_t cellRow,
                                                                  std::int32_t cellCol, IFormulaCellList* cellList,
                                                                  IFormulaWorkbook* globals,
                                                                  std::int32_t maxStringLength, bool fileOutput,
                                                                  std::int32_t referenceStyle) {
    // With the three options off, files get book numbers and "[0]", and display text gets its
    // leading "=".
    return AsString(tokens, cellRow, cellCol, cellList, globals, maxStringLength, fileOutput, false, false, false,
                    referenceStyle);
}

std::u16string TFormulaConvertInternalToText::AsStringForCellList(const TParsedTokenList& tokens, std::int32_t cellRow,
                                                                  std::int32_t cellCol, IFormulaCellList* cellList,
                                                                  std::int32_t referenceStyle) {
    // A null list also means a null workbook, so sheets and names then come out as placeholders;
    // -1 switches the length check off.
    return AsString(tokens, cellRow, cellCol, cellList, cellList ? cellList->GetWorkbook() : nullptr, -1, false, false,
                    false, false, referenceStyle);
}

} // namespace sorvelin::engine
