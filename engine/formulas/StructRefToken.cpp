/*
 * Parses the text inside the brackets of a structured table reference, keeps it as a token, writes
 * it back as text and turns it into cell areas for the xls format. TryCreate reads the text
 * through TInnerParser into TStructRefArgs; a reference read during loading carries no column ids
 * until ResolvePending parses it again. GetText goes the other way, taking current column names
 * from the table when it is found. GetStructRefRange works out the cells, and the list functions
 * below it build new token lists from them without changing the list they are given.
 */
#include "engine/formulas/StructRefToken.h"

#include <algorithm>

#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/FormulaConvertTextFault.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/StringSwitch.h"
#include "engine/foundation/TableColumnDefinition.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// 255 is the code ResolveExternSheet is checked against for success; 23 is both the code
// GetInnerText reports for a lost column and the byte WriteBiff8Payload writes.
constexpr std::int32_t NoError = 255;
constexpr std::int32_t RefError = 23;

// Inner text that is empty or all blanks gives "Sales[]", without the blanks; other text is put
// between the brackets unchanged, its outer blanks included.
std::u16string WrapInside(std::u16string_view tableName, std::u16string_view inside) {
    std::u16string s(tableName);
    if (TrimText(inside).empty()) return s + u"[]";
    s += u'[';
    s += inside;
    s += u']';
    return s;
}

// The keyword bit of an item, 0 for a column.
std::uint8_t KeywordFlag(std::u16string_view item) {
    // The item is lower-cased first, so "#ALL" and "#all" give the same bit.
    switch (StructRefKeywordId(ToLowerInv(item))) {
    case Keyword::StructAll:
        return TStructRefFlags::All;
    case Keyword::StructData:
        return TStructRefFlags::Data;
    case Keyword::StructHeaders:
        return TStructRefFlags::Headers;
    case Keyword::StructThisRow:
        return TStructRefFlags::ThisRow;
    case Keyword::StructTotals:
        return TStructRefFlags::Totals;
    default:
        return 0;
    }
}

// Stops at the first fault: false, with the fault recorded.
class TInnerParser {
public:
    TInnerParser(std::u16string_view text, IFormulaWorkbook* workbook, ITableDefinition* table, std::int32_t sheet,
                 std::u16string_view tableName, TParseFault& fault)
        : FText(text), FWorkbook(workbook), FTable(table), FSheet(sheet), FTableName(tableName), FFault(fault) {}

    // The defaults span the table from its first to its last column, so a text with keywords and
    // no column, such as "#Data", keeps those ids. The work is done on FArgs and copied out at the
    // end, so the caller's args stay as they were when a fault is found.
    bool Parse(TStructRefArgs& args) {
        FArgs.Clear();
        if (FTable) {
            FArgs.FirstColumn = FTable->GetColumnByPosition(0).Id;
            FArgs.LastColumn = FTable->GetColumnByPosition(FTable->GetColumnCount() - 1).Id;
        } else {
            // -1 marks a column not looked up yet: GetInnerText then uses the stored name, and
            // GetStructRefRange searches by name.
            FArgs.FirstColumn = -1;
            FArgs.LastColumn = -1;
        }
        if (!ParseText()) return false;
        args = FArgs;
        return true;
    }

private:
    // Strips the outer blanks, then chooses between a bracketed list and one bare name that runs
    // to the end. "@Price" sets ThisRow and makes Price the first column; "@[Price]" sets the flag
    // and goes on to ParseItems; "#All" takes the bare path and is recognised as a keyword in
    // Classify. Empty or blank text is valid and leaves the default columns.
    bool ParseText() {
        if (FText.empty()) return true;
        std::size_t end = FText.size();
        if (IsWhiteSpaceChar(FText[end - 1])) {
            FArgs.SpaceInside = 1;
            while (end > 0 && IsWhiteSpaceChar(FText[end - 1]))
                --end;
        }
        std::size_t pos = SkipBlanks(0);
        if (pos > 0) FArgs.SpaceInside = 1;
        if (pos >= end) return true;
        // Cuts the trailing blanks but keeps the leading ones, so that an index into FText is
        // still an index into the full text when a fault reports its position.
        FText = FText.substr(0, end);
        std::u16string name;
        if (FText[pos] == u'@') {
            FArgs.Flags |= TStructRefFlags::ThisRow;
            const std::size_t at = pos;
            pos = SkipBlanks(pos + 1);
            // "@" alone names no column.
            if (pos >= FText.size()) return Unexpected(u'@', at);
            if (FText[pos] == u'[') return ParseItems(pos);
            return Unescape(pos, name) && Classify(name, false, true);
        }
        if (FText[pos] == u'[') return ParseItems(pos);
        return Unescape(pos, name) && Classify(name, false, true);
    }

    std::size_t SkipBlanks(std::size_t pos) const {
        while (pos < FText.size() && IsWhiteSpaceChar(FText[pos]))
            ++pos;
        return pos;
    }

    // The name from pos to the end; a "'" as the last character escapes nothing.
    bool Unescape(std::size_t pos, std::u16string& s) {
        s.clear();
        for (std::size_t i = pos; i < FText.size(); ++i) {
            if (FText[i] == u'\'') {
                if (++i >= FText.size()) return Unexpected(u'\'', i - 1);
            }
            s += FText[i];
        }
        return true;
    }

    // Built from FFullText because ParseText shortens FText; the message shows the reference with
    // its blanks.
    std::u16string ReferenceText() const { return WrapInside(FTableName, FFullText); }

    bool Fail(TParseFault fault) {
        FFault = std::move(fault);
        return false;
    }

    // The reported position counts from 0 in the text of ReferenceText. With the table name
    // "Sales" (5 characters) the bracket is at 5, so index 0 of the inner text gives 5 + 0 + 1 =
    // 6.
    bool Unexpected(char16_t c, std::size_t index) {
        return Fail(TParseFault(
            TEngineError::FormulaUnexpectedChar,
            {std::u16string(1, c), static_cast<std::int32_t>(FTableName.size() + index + 1), ReferenceText()}));
    }

    // Reads items and separators in turn: lastWasItem says whether a separator or an item may come
    // next, and colonRead says that the next column ends a range. For "[#This Row],[Price]:[Qty]"
    // the first item sets a flag, Price becomes both first and last column, and after the colon
    // Qty replaces the last one.
    bool ParseItems(std::size_t pos) {
        bool lastWasItem = false;
        bool colonRead = false;
        while (true) {
            pos = SkipBlanks(pos);
            if (pos >= FText.size()) break;
            const char16_t c = FText[pos];
            if (c == u',') {
                // A comma needs an item before it, so ",[A]" and "[A],,[B]" are faults.
                if (!lastWasItem) return Unexpected(c, pos);
                ++pos;
                // One blank after any comma sets this for the whole reference; GetInnerText then
                // writes ", " for each comma.
                if (pos < FText.size() && IsWhiteSpaceChar(FText[pos])) FArgs.SpaceAfterComma = 1;
                lastWasItem = false;
            } else if (c == u':') {
                // There is one range at most: "[A]:[B]:[C]" stops at the second colon.
                if (!lastWasItem || colonRead) return Unexpected(c, pos);
                colonRead = true;
                ++pos;
                lastWasItem = false;
            } else if (c == u'[') {
                if (lastWasItem) return Unexpected(c, pos);
                // Remembered because pos moves past the item before the check for a second column
                // can report where the item began.
                const std::size_t itemStart = pos;
                // Blanks inside the brackets belong to the name, so "[ Price ]" is read as " Price
                // ". Items without brackets lose their trailing blanks instead.
                std::u16string item;
                ++pos;
                bool closed = false;
                while (pos < FText.size()) {
                    char16_t ch = FText[pos++];
                    if (ch == u'\'') {
                        // A "'" as the last character escapes nothing.
                        if (pos >= FText.size()) break;
                        // The character after a "'" is taken literally and cannot close the item:
                        // "[a']b]" gives the name "a]b".
                        item += FText[pos++];
                    } else if (ch == u']') {
                        closed = true;
                        break;
                    } else {
                        item += ch;
                    }
                }
                if (!closed) return Fail(TParseFault(TEngineError::FormulaMissingBracket, {ReferenceText()}));
                // The reference holds one column or one range of columns: a
                // second column needs the ":" of a range.
                if (!colonRead && FColumnRead && KeywordFlag(item) == 0) return Unexpected(u'[', itemStart);
                // Before a colon the item is the first column, after it the end of the range; the
                // two arguments are therefore opposites.
                if (!Classify(item, colonRead, !colonRead)) return false;
                lastWasItem = true;
            } else if (!lastWasItem && c != u']' && c != u'@') {
                // A column without its own brackets after a keyword ("[#This Row],Col"): some writers
                // leave them out and spreadsheets read it. It runs to the next separator.
                const std::size_t itemStart = pos;
                std::u16string item;
                while (pos < FText.size() && FText[pos] != u',' && FText[pos] != u':') {
                    // A bracket inside an unbracketed name is a fault unless a "'" stands before
                    // it.
                    if (FText[pos] == u'[' || FText[pos] == u']') return Unexpected(FText[pos], pos);
                    if (FText[pos] == u'\'') {
                        if (++pos >= FText.size()) return Unexpected(u'\'', pos - 1);
                    }
                    item += FText[pos++];
                }
                // Blanks between the name and the next separator or the end are not part of the
                // name.
                while (!item.empty() && IsWhiteSpaceChar(item.back()))
                    item.pop_back();
                if (!colonRead && FColumnRead && KeywordFlag(item) == 0) return Unexpected(c, itemStart);
                if (!Classify(item, colonRead, !colonRead)) return false;
                lastWasItem = true;
            } else {
                return Unexpected(c, pos);
            }
        }
        return true;
    }

    // Adds a keyword's bit to the flags, so "[#Headers],[#Data]" sets both, or records a column. A
    // single column sets FirstColumn and LastColumn to the same id but leaves LastColumnName
    // empty; later code tells a single column from a range by that empty name.
    bool Classify(const std::u16string& item, bool afterColon, bool first) {
        if (const std::uint8_t flag = KeywordFlag(item); flag != 0) {
            FArgs.Flags |= flag;
            return true;
        }
        FColumnRead = true;
        std::int32_t id = -1;
        // Without a table a name cannot be checked, so it is accepted with the id -1. With one, an
        // id of 0 or less means that the column does not exist.
        if (FTable) {
            id = FTable->GetColumnByName(item, FWorkbook, FSheet).Id;
            if (id <= 0) return Fail(TParseFault(TEngineError::FormulaColumnMissing, {item, ReferenceText()}));
        }
        if (first) {
            FArgs.FirstColumn = id;
            FArgs.FirstColumnName = item;
        }
        FArgs.LastColumn = id;
        if (afterColon) FArgs.LastColumnName = item;
        return true;
    }

    // A view, as is FTableName: the caller's strings must outlive the parser.
    std::u16string_view FText;
    // Members are initialised in the order they are declared, so this must stay below FText to
    // receive the text given to the constructor.
    const std::u16string_view FFullText = FText;
    IFormulaWorkbook* FWorkbook;
    ITableDefinition* FTable;
    std::int32_t FSheet;
    std::u16string_view FTableName;
    TParseFault& FFault;
    TStructRefArgs FArgs;
    // Set by the first column, not by a keyword; ParseItems uses it to refuse a second column
    // without a colon, as in "[A],[B]".
    bool FColumnRead = false;
};

// Appends one item and adds the brackets late, since a lone item needs none. "#Headers" is first
// written bare; when Price follows, the text becomes "[#Headers]" and then "[#Headers],[Price]".
// count, firstBracketed and firstStart carry this state between calls and must belong to the same
// text.
void AppendStructRefItem(std::u16string& text, std::u16string_view item, bool isColumn, bool secondOfRange,
                         bool longForm, bool spaceAfterComma, std::int32_t& count, bool& firstBracketed,
                         std::size_t& firstStart) {
    const std::u16string escaped = isColumn ? EscapeStructRefName(item, longForm) : std::u16string(item);
    if (count == 0) {
        firstStart = text.size();
        // A name with a blank at either end needs brackets even when alone, because ParseText
        // would strip the blank on reading it back.
        const bool blankEdge =
            !escaped.empty() && (IsWhiteSpaceChar(escaped.front()) || IsWhiteSpaceChar(escaped.back()));
        if (blankEdge) {
            text += u'[';
            text += escaped;
            text += u']';
        } else {
            text += escaped;
        }
        firstBracketed = blankEdge;
        ++count;
        return;
    }
    // Directly after a lone "@" the column follows without a separator and the "@" gets no
    // brackets: "@[Price]". The end of a range then adds ":[Qty]" as usual.
    const bool afterThisRow = text.size() - firstStart == 1 && text[firstStart] == u'@';
    if (count == 1 && !firstBracketed && !afterThisRow) {
        text.insert(firstStart, 1, u'[');
        text += u']';
        firstBracketed = true;
    }
    if (!afterThisRow) text += secondOfRange ? u":" : (spaceAfterComma ? u", " : u",");
    text += u'[';
    text += escaped;
    text += u']';
    ++count;
}

} // namespace

// Returns false with fault filled in, and leaves args untouched, when the text cannot be read. A
// null table is allowed and gives column ids of -1.
bool TryParseStructRefInner(std::u16string_view text, IFormulaWorkbook* workbook, ITableDefinition* table,
                            std::int32_t sheet, std::u16string_view tableName, TStructRefArgs& args,
                            TParseFault& fault) {
    return TInnerParser(text, workbook, table, sheet, tableName, fault).Parse(args);
}

// The same parse for callers that take no fault parameter: the recorded fault goes out through
// Raise.
TStructRefArgs ParseStructRefInner(std::u16string_view text, IFormulaWorkbook* workbook, ITableDefinition* table,
                                   std::int32_t sheet, std::u16string_view tableName) {
    TStructRefArgs args;
    TParseFault fault;
    if (!TryParseStructRefInner(text, workbook, table, sheet, tableName, args, fault)) fault.Raise();
    return args;
}

// Puts a "'" before characters that have a meaning in the inner text: "a#b" becomes "a'#b". "@" is
// escaped in the short form alone, where it stands for this row; the long form spells that out as
// "#This Row". The parser drops the quote again.
std::u16string EscapeStructRefName(std::u16string_view name, bool longForm) {
    std::u16string s;
    s.reserve(name.size());
    for (char16_t c : name) {
        if (c == u'#' || c == u'\'' || c == u'[' || c == u']' || (c == u'@' && !longForm)) s += u'\'';
        s += c;
    }
    return s;
}

// Finds the workbook a reference points into. A negative externSheet means the given workbook
// itself, and an empty book name from ResolveExternSheet means the same. A null workbook returns
// NoError with a null result, so callers have to test resolved and not just the code.
std::int32_t ResolveTokenWorkbook(IFormulaWorkbook* workbook, std::int32_t externSheet, IFormulaWorkbook*& resolved) {
    resolved = workbook;
    if (externSheet < 0 || workbook == nullptr) return NoError;
    std::u16string bookName;
    std::int32_t first = -1, last = -1;
    const std::int32_t code = ResolveExternSheet(*workbook, externSheet, bookName, first, last);
    if (code != NoError) {
        resolved = nullptr;
        return code;
    }
    resolved = bookName.empty() ? workbook : workbook->GetLinkedFile(bookName);
    return code;
}

std::unique_ptr<TStructRefToken> TStructRefToken::TryCreate(IFormulaWorkbook* workbook, std::int32_t externSheet,
                                                            std::u16string tableName, std::u16string_view innerText,
                                                            std::u16string_view formulaText, std::int32_t position,
                                                            bool deferResolution, TParseFault& fault) {
    // From here a failed parse returns null and the half-filled token is freed with this pointer.
    std::unique_ptr<TStructRefToken> token(new TStructRefToken());
    token->FExternSheet = externSheet;
    token->FTableName = std::move(tableName);
    // While a file loads its tables may come later: the item words (#This Row and the like) and column
    // names are read now, the table fills in its columns once it is known.
    if (deferResolution) {
        if (!TryParseStructRefInner(innerText, nullptr, nullptr, -1, token->FTableName, token->FArgs, fault))
            return nullptr;
        return token;
    }
    IFormulaWorkbook* book = nullptr;
    // The code is not needed: after an error book is null, and the token is then built without a
    // table.
    ResolveTokenWorkbook(workbook, externSheet, book);
    ITableDefinition* table = nullptr;
    std::int32_t sheet = -1;
    if (book) {
        table = book->GetTableByName(token->FTableName);
        if (table) sheet = book->GetTableSheetIndex(token->FTableName);
    }
    // A table that is not found is a fault in the formula's own workbook only. For another
    // workbook, found or not, the token is still made, with its names kept and column ids of -1.
    if (!table && book && book == workbook) {
        fault = TParseFault(TEngineError::FormulaTableMissing, {token->FTableName, position, formulaText});
        return nullptr;
    }
    if (!TryParseStructRefInner(innerText, book, table, sheet, token->FTableName, token->FArgs, fault)) return nullptr;
    return token;
}

// Builds a token from ready-made args and looks the column ids up again by name in the given
// workbook. If the workbook is null or has no such table, the ids in args are kept.
std::unique_ptr<TStructRefToken> TStructRefToken::CreateFromArgs(IFormulaWorkbook* workbook, const TStructRefArgs& args,
                                                                 std::u16string tableName, std::int32_t externSheet) {
    std::unique_ptr<TStructRefToken> token(new TStructRefToken());
    token->FExternSheet = externSheet;
    token->FTableName = std::move(tableName);
    token->FArgs = args;
    if (workbook) {
        if (ITableDefinition* table = workbook->GetTableByName(token->FTableName)) {
            const std::int32_t sheet = workbook->GetTableSheetIndex(token->FTableName);
            token->FArgs.FirstColumn = table->GetColumnByName(args.FirstColumnName, workbook, sheet).Id;
            // An empty last name means a single column, so the first name serves for both ends.
            token->FArgs.LastColumn =
                table
                    ->GetColumnByName(args.LastColumnName.empty() ? args.FirstColumnName : args.LastColumnName,
                                      workbook, sheet)
                    .Id;
        }
    }
    return token;
}

void TStructRefToken::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    if (StringEquals(FTableName, oldName, 5)) FTableName = std::u16string(newName);
}

// The class check comes first because the static_cast below is valid only for a token of this
// class.
bool TStructRefToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TStructRefToken*>(other);
    return o->FExternSheet == FExternSheet && StringEquals(o->FTableName, FTableName, 5) && o->FArgs == FArgs;
}

// Completes a reference that was read while the file was loading, once its table can be found. An
// empty table name is filled in from the formula's own cell, and this has to happen before the
// lookup by name. The pending row and column count from 0 and the call takes them from 1, so row 4
// is passed as 5.
void TStructRefToken::ResolvePending(IFormulaWorkbook* workbook, const TPendingStructRef& pending) {
    if (FTableName.empty() && workbook)
        FTableName = workbook->GetTableNameAtCell(pending.FSheet, pending.FRow + 1, pending.FCol + 1);
    IFormulaWorkbook* book = nullptr;
    ResolveTokenWorkbook(workbook, FExternSheet, book);
    ITableDefinition* table = book ? book->GetTableByName(FTableName) : nullptr;
    // Parses the stored text once more, now with the table, so the columns get real ids. If the
    // table is still not found they stay at -1; a fault is raised before FArgs is assigned.
    FArgs = ParseStructRefInner(pending.FInnerText, nullptr, table, -1, FTableName);
}

// Writes the items in a fixed order, whatever the order they were typed in: "[#Data],[#Headers]"
// comes back as "[#Headers],[#Data]". When a column is lost, code becomes RefError and the result
// is the error text, which must not be wrapped in the table name.
std::u16string TStructRefToken::GetInnerText(bool longForm, ITableDefinition* table, std::int32_t sheet,
                                             IFormulaWorkbook* workbook, std::int32_t& code) const {
    code = NoError;
    std::u16string text;
    std::int32_t count = 0;
    bool firstBracketed = false;
    std::size_t firstStart = 0;
    auto keyword = [&](std::uint8_t flag, std::u16string_view word) {
        if (FArgs.Flags & flag)
            AppendStructRefItem(text, word, false, false, longForm, FArgs.SpaceAfterComma != 0, count, firstBracketed,
                                firstStart);
    };
    keyword(TStructRefFlags::All, u"#All");
    keyword(TStructRefFlags::Headers, u"#Headers");
    keyword(TStructRefFlags::Data, u"#Data");
    keyword(TStructRefFlags::Totals, u"#Totals");
    // This row comes last of the keywords, so that a lone "@" stands right before the column, as
    // AppendStructRefItem expects.
    keyword(TStructRefFlags::ThisRow, longForm ? u"#This Row" : u"@");
    if (!FArgs.FirstColumnName.empty()) {
        std::u16string first = FArgs.FirstColumnName;
        std::u16string last = FArgs.LastColumnName;
        // The id takes precedence over the stored name, so a column renamed in the table shows its
        // new name. The stored names are used when there is no table or no id.
        if (table && FArgs.FirstColumn >= 0) {
            first = table->GetColumnById(FArgs.FirstColumn, workbook, sheet).Name;
            if (!last.empty()) last = table->GetColumnById(FArgs.LastColumn, workbook, sheet).Name;
            // An empty name from the table means that it has no column with this id any more.
            if (first.empty() || (!FArgs.LastColumnName.empty() && last.empty())) {
                code = RefError;
                return GetErrorText(RefError);
            }
        }
        AppendStructRefItem(text, first, true, false, longForm, FArgs.SpaceAfterComma != 0, count, firstBracketed,
                            firstStart);
        if (!last.empty())
            AppendStructRefItem(text, last, true, true, longForm, FArgs.SpaceAfterComma != 0, count, firstBracketed,
                                firstStart);
    }
    // Blanks on either side were recorded as one flag, so " Price" is written back as " Price ",
    // with one blank on each side.
    if (FArgs.SpaceInside) text = u" " + text + u" ";
    return text;
}

std::u16string TStructRefToken::WrapWithTableName(std::u16string_view inside) const {
    return WrapInside(FTableName, inside);
}

// Without a workbook or table the names stored in the token are written. An error replaces the
// whole reference, table name included.
std::u16string TStructRefToken::GetText(bool longForm, IFormulaWorkbook* workbook) const {
    IFormulaWorkbook* book = nullptr;
    ResolveTokenWorkbook(workbook, FExternSheet, book);
    ITableDefinition* table = nullptr;
    std::int32_t sheet = -1;
    if (book) {
        table = book->GetTableByName(FTableName);
        if (table) sheet = book->GetTableSheetIndex(FTableName);
    }
    std::int32_t code = NoError;
    const std::u16string inside = GetInnerText(longForm, table, sheet, book, code);
    if (code != NoError) return GetErrorText(code);
    return WrapWithTableName(inside);
}

// The payload is the error byte alone and carries no table or column. ConvertToXlsBytes therefore
// replaces the references that have a cell range before it converts the formula.
void TStructRefToken::WriteBiff8Payload(TStream& stream) const {
    const std::uint8_t refError = RefError;
    stream.WriteBuffer(&refError, 1);
}

TStructRefToken* AsStructRefToken(TBaseParsedToken* token) {
    return dynamic_cast<TStructRefToken*>(token);
}

// Gives the cells of a reference, with sheet, rows and columns counted from 1. It returns false
// for another workbook, an empty or unknown table name, a this-row reference, a part the table
// does not have and a column that is not found. range is set on success alone, but sheet may
// already have changed when the result is false.
bool GetStructRefRange(IFormulaWorkbook* workbook, const TStructRefToken& token, std::int32_t& sheet,
                       TXlsCellRange& range) {
    if (!workbook || token.GetExternSheet() >= 0 || token.TableName().empty()) return false;
    ITableDefinition* table = workbook->GetTableByName(token.TableName());
    if (!table) return false;
    const TXlsCellRange whole = table->GetRange();
    sheet = workbook->GetTableSheetIndex(token.TableName());
    if (!whole.Valid || sheet < 1) return false;
    const TStructRefArgs& args = token.Args();
    const std::uint8_t flags = args.Flags;
    if (flags & TStructRefFlags::ThisRow) return false;
    // For a table in rows 3 to 10 with a header and a totals row, the data runs from 3 + 1 = 4 to
    // 10 - 1 = 9.
    const std::int32_t dataTop = whole.Top + (table->GetHasHeaderRow() ? 1 : 0);
    const std::int32_t dataBottom = whole.Bottom - (table->GetHasTotalsRow() ? 1 : 0);
    std::int32_t top = whole.Top, bottom = whole.Bottom;
    if (!(flags & TStructRefFlags::All)) {
        const bool headers = flags & TStructRefFlags::Headers, totals = flags & TStructRefFlags::Totals;
        // With no keyword the reference means the data rows.
        const bool data = (flags & TStructRefFlags::Data) || (!headers && !totals);
        if ((headers && !table->GetHasHeaderRow()) || (totals && !table->GetHasTotalsRow())) return false;
        // In the same table, headers with data give rows 3 to 9, headers alone 3 to 3 and totals
        // alone 10 to 10, since dataBottom + 1 is 10.
        top = headers ? whole.Top : data ? dataTop : dataBottom + 1;
        bottom = totals ? whole.Bottom : data ? dataBottom : whole.Top;
        // Reached when there are no data rows: rows 3 to 4 with header and totals give a top of 4
        // and a bottom of 3.
        if (bottom < top) return false;
    }
    std::int32_t left = whole.Left, right = whole.Right;
    if (!args.FirstColumnName.empty()) {
        const auto column = [&](std::int32_t id, const std::u16string& text) {
            // A reference parsed without its table has the id -1 and is looked up by name here.
            if (id <= 0) id = table->GetColumnByName(text, nullptr, sheet).Id;
            return table->GetSheetColumnOfId(id);
        };
        const std::int32_t first = column(args.FirstColumn, args.FirstColumnName);
        const std::int32_t last = args.LastColumnName.empty() ? first : column(args.LastColumn, args.LastColumnName);
        if (first < 1 || last < 1) return false;
        // The columns may be named from right to left; the range is the same either way.
        left = std::min(first, last);
        right = std::max(first, last);
    }
    range = TXlsCellRange::Create(top, left, bottom, right);
    return true;
}

bool HasStructRefs(const TParsedTokenList& tokens) {
    for (std::int32_t i = 0; i < tokens.Count(); ++i)
        if (AsStructRefToken(tokens.GetToken(i))) return true;
    return false;
}

// Copies the list token for token, so the order of the formula is kept, and puts an area in place
// of each structured reference that has a range. An empty onlyTable means every table. References
// without a range are copied as they are.
std::unique_ptr<TParsedTokenList> StructRefsAsRanges(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                                     std::u16string_view onlyTable, bool thisRowAsColumn,
                                                     bool withoutSheet, const TTableOnSheet* ownSheet) {
    std::vector<TTokenPtr> result;
    result.reserve(static_cast<std::size_t>(tokens.Count()));
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        TBaseParsedToken* token = tokens.GetToken(i);
        std::int32_t sheet = 0;
        TXlsCellRange range;
        const TStructRefToken* structRef = AsStructRefToken(token);
        if (structRef && !onlyTable.empty() && !StringEquals(structRef->TableName(), onlyTable, 5)) structRef = nullptr;
        std::unique_ptr<TStructRefToken> columns;
        // GetStructRefRange refuses this-row references, so a copy that asks for the data rows
        // takes its place. The flags are replaced and not added to. columns owns the copy and has
        // to live until the range is worked out below.
        if (structRef && thisRowAsColumn && (structRef->Args().Flags & TStructRefFlags::ThisRow)) {
            TStructRefArgs args = structRef->Args();
            args.Flags = TStructRefFlags::Data;
            columns =
                TStructRefToken::CreateFromArgs(workbook, args, structRef->TableName(), structRef->GetExternSheet());
            structRef = columns.get();
        }
        if (structRef && GetStructRefRange(workbook, *structRef, sheet, range)) {
            // With withoutSheet set and no ownSheet, every area is written without its sheet; with
            // ownSheet, just those of tables it accepts. The tokens count rows and columns from 0,
            // so rows 4 to 9 are stored as 3 to 8.
            if (withoutSheet && (!ownSheet || (*ownSheet)(structRef->TableName()))) {
                // 0x25: an area of the reference class.
                result.push_back(TTokenPtr(new TAreaToken(0x25, range.Top - 1, range.Left - 1, true, true,
                                                          range.Bottom - 1, range.Right - 1, true, true)));
                continue;
            }
            // 0x3B: a 3-D area of the reference class, as a name's formula holds it.
            result.push_back(
                TTokenPtr(new TArea3dToken(0x3B, workbook->GetExternSheetIndexForLocalSheet(sheet), range.Top - 1,
                                           range.Left - 1, true, true, range.Bottom - 1, range.Right - 1, true, true)));
            continue;
        }
        result.push_back(token->CloneIfNeeded());
    }
    return std::make_unique<TParsedTokenList>(std::move(result));
}

// Tells whether a formula names a table on a sheet that ownSheet does not accept. References into
// other workbooks and names of unknown tables do not count.
bool NamesTableOfOtherSheet(IFormulaWorkbook* workbook, const TParsedTokenList& tokens, const TTableOnSheet& ownSheet) {
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        const TStructRefToken* structRef = AsStructRefToken(tokens.GetToken(i));
        if (!structRef || structRef->GetExternSheet() >= 0 || structRef->TableName().empty()) continue;
        if (workbook && workbook->GetTableSheetIndex(structRef->TableName()) > 0 && !ownSheet(structRef->TableName()))
            return true;
    }
    return false;
}

// Rewrites references that name the given sheet as references without a sheet. It returns null
// when nothing changed or there is no workbook or sheet, and the caller then goes on with its own
// list.
std::unique_ptr<TParsedTokenList> OwnSheetRefsAsPlain(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                                      std::int32_t sheet) {
    if (!workbook || sheet < 1) return nullptr;
    auto onSheet = [&](std::int32_t externSheet) {
        bool isExternal = false;
        std::u16string fileName, first, last;
        workbook->GetExternalReferenceInfo(externSheet, isExternal, fileName, first, last);
        // Both ends must be this sheet; a reference across several sheets has no form without
        // them.
        return !isExternal && workbook->GetSheetIndex(first, false) == sheet &&
               workbook->GetSheetIndex(last, false) == sheet;
    };
    auto inBook = [&](std::int32_t externSheet) {
        bool isExternal = false;
        std::u16string fileName, first, last;
        workbook->GetExternalReferenceInfo(externSheet, isExternal, fileName, first, last);
        return !isExternal;
    };
    // The plain id of the same operand class (reference, value or array).
    auto plainId = [](std::int32_t id, std::int32_t base) { return (id & 0x60) | (base & 0x1F); };
    std::vector<TTokenPtr> result;
    bool changed = false;
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        TBaseParsedToken* token = tokens.GetToken(i);
        const std::int32_t base = token->GetBaseId();
        // A reference made invalid names no cell of any sheet: it is #REF! without one.
        if ((base == 0x3C || base == 0x3D) && token->GetExternSheet() >= 0 && inBook(token->GetExternSheet())) {
            const std::int32_t id = token->GetId();
            if (base == 0x3C)
                result.push_back(TTokenPtr(new TRefToken(plainId(id, 0x2A), 0, 0, false, false)));
            else
                result.push_back(TTokenPtr(new TAreaToken(plainId(id, 0x2B), 0, 0, false, false, 0, 0, false, false)));
            changed = true;
            continue;
        }
        if ((base == 0x3A || base == 0x3B) && token->GetExternSheet() >= 0 && onSheet(token->GetExternSheet())) {
            // plainId keeps the class bits and swaps the kind: id 0x5B with the plain area 0x25
            // gives 0x40 | 0x05 = 0x45.
            const std::int32_t id = token->GetId();
            if (const auto* r = dynamic_cast<const TRef3dNToken*>(token))
                result.push_back(TTokenPtr(
                    new TRefNToken(plainId(id, 0x2C), r->Row(), r->Col(), r->RowAbsolute(), r->ColAbsolute(), 2)));
            else if (const auto* r = dynamic_cast<const TRef3dToken*>(token))
                result.push_back(TTokenPtr(
                    new TRefToken(plainId(id, 0x24), r->Row(), r->Col(), r->RowAbsolute(), r->ColAbsolute())));
            else if (const auto* a = dynamic_cast<const TArea3dNToken*>(token))
                result.push_back(TTokenPtr(new TAreaNToken(plainId(id, 0x2D), a->Row1(), a->Col1(), a->Row1Absolute(),
                                                           a->Col1Absolute(), a->Row2(), a->Col2(), a->Row2Absolute(),
                                                           a->Col2Absolute(), 2)));
            else if (const auto* a = dynamic_cast<const TArea3dToken*>(token))
                result.push_back(TTokenPtr(new TAreaToken(plainId(id, 0x25), a->Row1(), a->Col1(), a->Row1Absolute(),
                                                          a->Col1Absolute(), a->Row2(), a->Col2(), a->Row2Absolute(),
                                                          a->Col2Absolute())));
            else {
                // A token of none of the four classes is copied and does not count as a change.
                result.push_back(token->CloneIfNeeded());
                continue;
            }
            changed = true;
            continue;
        }
        result.push_back(token->CloneIfNeeded());
    }
    return changed ? std::make_unique<TParsedTokenList>(std::move(result)) : nullptr;
}

// Prepares the formula in two steps and then converts it. For data validation and conditional
// formats, references to the own sheet lose their sheet first; after that, structured references
// become areas, and this-row references become the column's data rows.
void ConvertToXlsBytes(IFormulaWorkbook* workbook, const TParsedTokenList& tokens, std::int32_t formulaType,
                       std::vector<std::uint8_t>& data, std::int32_t& tokenSize, const TTableOnSheet* ownSheet) {
    const bool local = formulaType == static_cast<std::int32_t>(TFormulaType::DataValidation) ||
                       formulaType == static_cast<std::int32_t>(TFormulaType::CondFmt);
    std::unique_ptr<TParsedTokenList> plain;
    if (local && ownSheet) plain = OwnSheetRefsAsPlain(workbook, tokens, ownSheet->Sheet);
    // plain owns the rewritten list, so it must stay in scope for as long as formula is used.
    const TParsedTokenList& formula = plain ? *plain : tokens;
    if (workbook && HasStructRefs(formula)) {
        // The temporary list lives until the end of this statement, which covers the call to
        // Convert.
        TFormulaConvertInternalToBiff8::Convert(
            workbook, *StructRefsAsRanges(workbook, formula, {}, true, local, local ? ownSheet : nullptr), formulaType,
            data, tokenSize);
        return;
    }
    TFormulaConvertInternalToBiff8::Convert(workbook, formula, formulaType, data, tokenSize);
}

// Replaces references to one table with the cells they cover. It has to run while the workbook
// still knows the table, because GetStructRefRange looks it up by name; a reference without a
// range, this-row ones included, becomes an invalid reference (0x2A). Null means that no reference
// named the table.
std::unique_ptr<TParsedTokenList> DeletedTableRefsAsRanges(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                                           std::u16string_view table) {
    std::vector<TTokenPtr> result;
    bool changed = false;
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        TBaseParsedToken* token = tokens.GetToken(i);
        const TStructRefToken* structRef = AsStructRefToken(token);
        IFormulaWorkbook* book = nullptr;
        // A table of another workbook that happens to have this name stays.
        if (!structRef || !StringEquals(structRef->TableName(), table, 5) ||
            ResolveTokenWorkbook(workbook, structRef->GetExternSheet(), book) != NoError || book != workbook) {
            result.push_back(token->CloneIfNeeded());
            continue;
        }
        changed = true;
        std::int32_t sheet = 0;
        TXlsCellRange range;
        if (GetStructRefRange(workbook, *structRef, sheet, range))
            result.push_back(
                TTokenPtr(new TArea3dToken(0x3B, workbook->GetExternSheetIndexForLocalSheet(sheet), range.Top - 1,
                                           range.Left - 1, true, true, range.Bottom - 1, range.Right - 1, true, true)));
        else
            result.push_back(TTokenPtr(new TRefToken(0x2A, 0, 0, false, false)));
    }
    return changed ? std::make_unique<TParsedTokenList>(std::move(result)) : nullptr;
}

// The check for a negative index must come before the cast, which would turn it into a huge
// unsigned number.
TPendingStructRef& TPendingStructRefList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

} // namespace sorvelin::engine
