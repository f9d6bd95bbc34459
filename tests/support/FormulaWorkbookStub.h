/*
 * Stands in for a workbook behind the formula parser and writer, with public lists that a test
 * fills directly. Sheet texts are turned into entries of ExternSheets, and the position of an
 * entry is the number that later calls take back to get its book, sheets and external names.
 * Entries and names are only appended here, so numbers already handed out stay valid. Defined
 * names are served by the same object through its second interface, and TCellListStub supplies
 * array formulas and data tables by cell.
 */
#pragma once
// A workbook for the formula tests: named sheets, an extern-sheet table of
// (book, first sheet, last sheet) entries, external books with their names,
// defined names, tables, user-defined functions, linked books, a function cache
// and the unsupported formulas recorded. Sheet and name lookups ignore ASCII case.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TableColumnDefinition.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine::test {

// Sheet, table, column and name lookups go through this, while book names are compared exactly
// with ==.
inline bool SameText(std::u16string_view a, std::u16string_view b) {
    return StringEquals(a, b, 1);
}

class TTableStub : public ITableDefinition {
public:
    std::u16string Name;
    std::int32_t Sheet = 1;                                // 1-based
    std::int32_t Top = 0, Left = 0, Bottom = 0, Right = 0; // 0-based, inclusive
    std::vector<TTableColumnDefinition> Columns;

    // The first match wins, and an unknown name gives a default-constructed definition instead of
    // an error. The id lookup does the same.
    TTableColumnDefinition GetColumnByName(std::u16string_view name, IFormulaWorkbook*, std::int32_t) override {
        for (const auto& c : Columns)
            if (SameText(c.Name, name)) return c;
        return {};
    }
    TTableColumnDefinition GetColumnById(std::int32_t id, IFormulaWorkbook*, std::int32_t) override {
        for (const auto& c : Columns)
            if (c.Id == id) return c;
        return {};
    }
    // Unlike the lookups by name and id, this raises on a miss. With four columns, positions 0 to
    // 3 are valid and 4 raises with the limits 0 and 3.
    TTableColumnDefinition GetColumnByPosition(std::int32_t index) override {
        if (index < 0 || index >= GetColumnCount())
            Raise(TEngineError::ParameterOutOfRange, {u"columnPosition", index, 0, GetColumnCount() - 1});
        return Columns[static_cast<std::size_t>(index)];
    }
    std::int32_t GetColumnCount() override { return static_cast<std::int32_t>(Columns.size()); }
};

class TFormulaWorkbookStub : public IFormulaWorkbook, public INameRecordList {
public:
    // An entry with three empty texts stands for this workbook without a sheet, so AddIn is what
    // keeps the add-in entry apart from it.
    struct TExternSheet {
        std::u16string Book; // empty for this workbook
        std::u16string First;
        std::u16string Last;
        bool AddIn = false; // the book of add-in functions, which has no file
    };
    struct TName {
        std::u16string Name;
        std::int32_t Sheet = 0; // 0 for the book
        bool AddIn = false;     // the name a function is called through
    };

    // The order matters: a sheet's number is its position here plus one.
    std::vector<std::u16string> Sheets;
    // Callers hold positions in this list, so entries must not be removed or reordered once handed
    // out.
    std::vector<TExternSheet> ExternSheets;
    // The books are not owned and must outlive their use through this stub. The name must equal
    // the requested file name exactly.
    std::vector<std::pair<std::u16string, IFormulaWorkbook*>> Linked;
    std::vector<std::pair<int32_t, std::u16string>> Unsupported;
    std::vector<TName> Names;
    std::vector<std::u16string> ExternalBooks; // numbered 1.. in files
    // The key is the Book text of an extern-sheet entry, and the names of add-in functions stand
    // under the empty key.
    std::map<std::u16string, std::vector<std::u16string>> ExternalNames;
    // Held by pointer so that a table handed out by GetTableByName stays in place when the list
    // grows.
    std::vector<std::unique_ptr<TTableStub>> Tables;
    TCustomFormulaList Functions;
    bool AddsUnknownNames = false;
    bool Dates1904 = false;
    bool RejectLongStrings = true;
    std::int32_t ReferenceStyle = 0;
    TFunctionCache Cache;

    TFunctionCache& GetFunctionCache() override { return Cache; }
    bool GetDates1904() override { return Dates1904; }
    // Returns a 1-based number: with Sheet1 and Sheet2, "sheet2" gives 2. A missing sheet either
    // raises or gives -1, as the caller asks.
    int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) override {
        for (size_t i = 0; i < Sheets.size(); ++i)
            if (SameText(Sheets[i], name)) return static_cast<int32_t>(i) + 1;
        if (raiseIfMissing) Raise(TEngineError::SheetDoesNotExist, {name});
        return -1;
    }
    std::u16string GetSheetName(int32_t sheetIndex) override { return Sheets.at(sheetIndex - 1); }
    // Reuses an entry only when all four fields are equal, case included, so the same reference
    // keeps the same number. Callers with local sheets therefore pass the spelling held in Sheets.
    int32_t AddExternSheet(const TExternSheet& entry) {
        for (size_t i = 0; i < ExternSheets.size(); ++i) {
            const TExternSheet& e = ExternSheets[i];
            if (e.Book == entry.Book && e.First == entry.First && e.Last == entry.Last && e.AddIn == entry.AddIn)
                return static_cast<int32_t>(i);
        }
        ExternSheets.push_back(entry);
        return static_cast<int32_t>(ExternSheets.size()) - 1;
    }
    // One entry per local sheet, added on demand.
    int32_t GetExternSheetIndexForLocalSheet(int32_t sheet) override {
        // This value gives the entry without sheet names, the same one that an empty sheet text
        // gets in GetExternSheetIndexFromText.
        if (sheet == 65535) return AddExternSheet({u"", u"", u""});
        const std::u16string& name = Sheets.at(sheet - 1);
        return AddExternSheet({u"", name, name});
    }
    void GetExternalReferenceInfo(int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                  std::u16string& firstSheet, std::u16string& lastSheet) override {
        if (externSheet < 0 || externSheet >= static_cast<int32_t>(ExternSheets.size()))
            Raise(TEngineError::PropertyIndexOutOfRange);
        const TExternSheet& e = ExternSheets[static_cast<size_t>(externSheet)];
        // The add-in entry has no book name, so the flag must be tested too or it would pass for a
        // local reference.
        isExternal = !e.Book.empty() || e.AddIn;
        fileName = e.Book;
        firstSheet = e.First;
        lastSheet = e.Last;
    }
    IFormulaWorkbook* GetLinkedFile(std::u16string_view fileName) override {
        for (auto& [name, book] : Linked)
            if (name == fileName) return book;
        return nullptr;
    }
    void AddUnsupportedFormula(int32_t kind, std::u16string_view name) override {
        Unsupported.emplace_back(kind, std::u16string(name));
    }

    std::int32_t GetFormulaReferenceStyle() override { return ReferenceStyle; }
    bool GetRejectLongFormulaStrings() override { return RejectLongStrings; }
    bool GetParserAddsUnknownNames() override { return AddsUnknownNames; }
    INameRecordList* GetNamedRangesInterface() override { return this; }
    // Appends without looking for a duplicate and drops the tokens; the result is the 0-based
    // position in Names. Callers that want one entry per name search first, as
    // EnsureLocalFunctionName does.
    std::int32_t AddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex, std::int32_t,
                                         const TParsedTokenList*) override {
        Names.push_back({std::u16string(name), sheetIndex});
        return static_cast<std::int32_t>(Names.size()) - 1;
    }
    const TUserDefinedFunctionContainer* FindUserDefinedFunction(std::u16string_view name) override {
        return Functions.FindByName(name);
    }
    const TUserDefinedFunctionContainer* FindUserDefinedFunctionForParser(std::u16string_view name) override {
        return Functions.FindByName(name);
    }
    std::int32_t EnsureLocalFunctionName(std::u16string_view name, bool) override {
        // Sheet 0 searches only names that belong to the book. A name found is returned as it
        // stands, and only a newly added one is marked as an add-in function.
        std::int32_t index = FindName(name, 0, false);
        if (index >= 0) return index;
        index = AddNamedRangeFromTokens(name, 0, 0, nullptr);
        Names[static_cast<size_t>(index)].AddIn = true;
        return index;
    }
    // Gives back two numbers that belong together: the shared add-in entry and the 0-based
    // position of the name in its list. GetExternalNameText turns the same pair back into the
    // name.
    void EnsureExternalFunctionName(std::u16string_view name, std::int32_t& externSheet,
                                    std::int32_t& nameIndex) override {
        externSheet = AddExternSheet({u"", u"", u"", true});
        std::vector<std::u16string>& names = ExternalNames[u""];
        for (size_t i = 0; i < names.size(); ++i)
            if (SameText(names[i], name)) {
                nameIndex = static_cast<std::int32_t>(i);
                return;
            }
        names.emplace_back(name);
        nameIndex = static_cast<std::int32_t>(names.size()) - 1;
    }
    std::int32_t GetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading, bool option2,
                                             bool option1) override {
        std::int32_t sheet = -1;
        bool isLocal = false;
        // The local flag and sheet number are not needed here, so they go into throwaway
        // variables; ranges of sheets are allowed.
        return GetExternSheetIndexFromText(sheetText, true, sheet, isLocal, true, option2, option1, loading);
    }
    // Splits the text into book, first sheet and last sheet and returns an extern-sheet number.
    // Malformed book references give -1 and leave sheet and isLocal untouched, whereas an unknown
    // local sheet raises.
    std::int32_t GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges, std::int32_t& sheet,
                                             bool& isLocal, bool, bool, bool option1, bool loading) override {
        std::u16string book;
        std::u16string_view sheets = text;
        // "[Book.xlsx]Sheet1", "C:\\path\\[Book.xlsx]Sheet1" or, in files, "[1]Sheet1".
        if (const size_t open = text.find(u'['); open != std::u16string_view::npos) {
            const size_t close = text.find(u']', open);
            if (close == std::u16string_view::npos) return -1;
            // The folder before the bracket is joined to the name inside it, so
            // "C:\path\[Book.xlsx]Sheet1" gives the book "C:\path\Book.xlsx" and the sheet
            // "Sheet1".
            book = std::u16string(text.substr(0, open)) + std::u16string(text.substr(open + 1, close - open - 1));
            sheets = text.substr(close + 1);
            std::int32_t number = 0;
            // Digits count as a book number only while loading, with option1 off and nothing
            // before the bracket. "[1]Sheet1" then takes ExternalBooks[0], and a number outside
            // the list gives -1. Otherwise "1" stays a literal book name.
            if (open == 0 && loading && !option1 && TryStrToIntInvStub(book, number)) {
                if (number < 1 || number > static_cast<std::int32_t>(ExternalBooks.size())) return -1;
                book = ExternalBooks[static_cast<size_t>(number - 1)];
            }
        }
        const size_t colon = sheets.find(u':');
        // Without a colon the whole text is the first sheet, and the last sheet is the same one.
        const std::u16string first(sheets.substr(0, colon));
        const std::u16string last(colon == std::u16string_view::npos ? first : sheets.substr(colon + 1));
        if (colon != std::u16string_view::npos && !allowRanges) Raise(TEngineError::InvalidCell, {text});
        if (!book.empty()) {
            // No book or sheet name holds these characters.
            auto invalid = [](std::u16string_view name, std::u16string_view chars) {
                return name.find_first_of(chars) != std::u16string_view::npos;
            };
            // Only the brackets are barred from the book, since it may hold a path. The split is
            // at the first colon, so "A:B:C" leaves "B:C" as the last sheet and is refused here.
            if (invalid(book, u"[]") || invalid(first, u"[]*?/\\:") || invalid(last, u"[]*?/\\:")) return -1;
            isLocal = false;
            sheet = -1;
            return AddExternSheet({book, first, last});
        }
        isLocal = true;
        if (first.empty()) {
            sheet = -1;
            return AddExternSheet({u"", u"", u""});
        }
        const std::int32_t i1 = GetSheetIndex(first, true);
        const std::int32_t i2 = GetSheetIndex(last, true);
        // The out value is 0-based and describes the first sheet of the range, one less than the
        // number from GetSheetIndex.
        sheet = i1 - 1;
        // The names are taken from Sheets and not from the text, so "sheet1" and "Sheet1" share
        // one entry.
        return AddExternSheet({u"", Sheets[i1 - 1], Sheets[i2 - 1]});
    }
    // The result is the 0-based position of the name in the list of the entry's book, or -1 when
    // the book has no list or the name is not in it. An extern-sheet number past the end throws
    // from at().
    std::int32_t GetExternalBookIndex(std::int32_t externSheet, std::u16string_view name) override {
        const auto it = ExternalNames.find(ExternSheets.at(externSheet).Book);
        if (it == ExternalNames.end()) return -1;
        for (size_t i = 0; i < it->second.size(); ++i)
            if (SameText(it->second[i], name)) return static_cast<std::int32_t>(i);
        return -1;
    }
    std::u16string GetExternalNameText(std::int32_t externSheet, std::int32_t nameIndex) override {
        return ExternalNames.at(ExternSheets.at(externSheet).Book).at(nameIndex);
    }
    // Numbers start at 1 and a book not seen before is appended, so asking can change the list.
    // The numbers match those that "[1]Sheet1" is read with when loading.
    std::int32_t GetExternalBookNumber(std::int32_t externSheet) override {
        const std::u16string& book = ExternSheets.at(externSheet).Book;
        for (size_t i = 0; i < ExternalBooks.size(); ++i)
            if (ExternalBooks[i] == book) return static_cast<std::int32_t>(i) + 1;
        ExternalBooks.push_back(book);
        return static_cast<std::int32_t>(ExternalBooks.size());
    }
    std::int32_t ExternSheetCount() override { return static_cast<std::int32_t>(ExternSheets.size()); }

    ITableDefinition* GetTableByName(std::u16string_view name) override {
        for (auto& t : Tables)
            if (SameText(t->Name, name)) return t.get();
        return nullptr;
    }
    bool HasTable(std::u16string_view name) override { return GetTableByName(name) != nullptr; }
    std::int32_t GetTableSheetIndex(std::u16string_view name) override {
        for (auto& t : Tables)
            if (SameText(t->Name, name)) return t->Sheet;
        return -1;
    }
    // Row and column are 1-based here while the table bounds are 0-based, hence the subtraction.
    // For a table at B2:E10, row 2 and column 2 become 1 and 1, its top left cell. The first table
    // that covers the cell wins, and no table gives an empty name.
    std::u16string GetTableNameAtCell(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
        for (auto& t : Tables)
            if (t->Sheet == sheet && row - 1 >= t->Top && row - 1 <= t->Bottom && col - 1 >= t->Left &&
                col - 1 <= t->Right)
                return t->Name;
        return {};
    }

    // INameRecordList
    std::int32_t FindName(std::u16string_view name, std::int32_t sheetIndex, bool searchGlobal) const override {
        // A name of the given sheet is preferred over one of the book with the same text. With
        // sheet 0 this pass matches nothing and only the book's names are searched.
        for (size_t i = 0; i < Names.size(); ++i)
            if (sheetIndex > 0 && Names[i].Sheet == sheetIndex && SameText(Names[i].Name, name))
                return static_cast<std::int32_t>(i);
        // Without searchGlobal, a miss on the sheet ends the search before the book's names are
        // tried.
        if (sheetIndex > 0 && !searchGlobal) return -1;
        for (size_t i = 0; i < Names.size(); ++i)
            if (Names[i].Sheet == 0 && SameText(Names[i].Name, name)) return static_cast<std::int32_t>(i);
        return -1;
    }
    std::int32_t Count() const override { return static_cast<std::int32_t>(Names.size()); }
    std::u16string GetName(std::int32_t index) const override { return Names.at(index).Name; }
    std::int32_t GetNameSheetIndex(std::int32_t index) const override { return Names.at(index).Sheet; }
    bool IsAddinFunction(std::int32_t index) const override { return Names.at(index).AddIn; }

private:
    static bool TryStrToIntInvStub(std::u16string_view text, std::int32_t& value) {
        // Six digits at most keep the value within 999999, so the sum below cannot overflow. Signs
        // and spaces fail, and after a failure value may hold the digits read so far.
        if (text.empty() || text.size() > 6) return false;
        value = 0;
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    }
};

// A sheet's cell list for the text writer: array formulas and data tables by their first cell.
class TCellListStub : public IFormulaCellList {
public:
    explicit TCellListStub(IFormulaWorkbook* workbook) : Workbook(workbook) {}
    // Not owned; it must live as long as this list is used.
    IFormulaWorkbook* Workbook;
    // The key is (row, column), which must be the very numbers the caller asks with. Only that
    // first cell finds the formula, not the other cells of its range.
    std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<TParsedTokenList>> ArrayFormulas;
    std::map<std::pair<std::int32_t, std::int32_t>, TDataTableInfo> DataTables;

    // The map keeps ownership of the tokens, so the pointer is good only while the entry exists; a
    // cell without an array formula gives null.
    const TParsedTokenList* GetArrayFormula(std::int32_t row, std::int32_t col) override {
        const auto it = ArrayFormulas.find({row, col});
        return it == ArrayFormulas.end() ? nullptr : it->second.get();
    }
    // The out table is written only when an entry is found.
    bool GetDataTable(std::int32_t row, std::int32_t col, TDataTableInfo& table) override {
        const auto it = DataTables.find({row, col});
        if (it == DataTables.end()) return false;
        table = it->second;
        return true;
    }
    IFormulaWorkbook* GetWorkbook() override { return Workbook; }
};

} // namespace sorvelin::engine::test
