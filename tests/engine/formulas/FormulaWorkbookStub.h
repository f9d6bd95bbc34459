/*
 * Answers workbook queries from plain vectors that a test fills directly. Sheet numbers start at
 * 1, while extern-sheet indexes are positions in ExternSheets and start at 0.
 * GetExternSheetIndexForLocalSheet turns a sheet number into such an index, and
 * GetExternalReferenceInfo turns the index back into names.
 */
#pragma once
// A workbook for the token tests: named sheets, an extern-sheet table of
// (book, first sheet, last sheet) entries, linked books, a function cache and
// the unsupported formulas recorded.
#include <string>
#include <utility>
#include <vector>

#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/FunctionCache.h"

namespace sorvelin::engine::test {

class TFormulaWorkbookStub : public IFormulaWorkbook {
public:
    struct TExternSheet {
        std::u16string Book; // empty for this workbook
        std::u16string First;
        std::u16string Last;
    };

    std::vector<std::u16string> Sheets;
    std::vector<TExternSheet> ExternSheets;
    // The books are not owned, so a test must keep them alive while they are linked.
    std::vector<std::pair<std::u16string, IFormulaWorkbook*>> Linked;
    std::vector<std::pair<int32_t, std::u16string>> Unsupported;
    TFunctionCache Cache;

    TFunctionCache& GetFunctionCache() override { return Cache; }
    // Matches the exact name and ignores the flag. With sheets A and B, B gives 2; an unknown name
    // gives -1.
    int32_t GetSheetIndex(std::u16string_view name, bool) override {
        for (size_t i = 0; i < Sheets.size(); ++i)
            if (Sheets[i] == name) return static_cast<int32_t>(i) + 1;
        return -1;
    }
    std::u16string GetSheetName(int32_t sheetIndex) override { return Sheets.at(sheetIndex - 1); }
    // One entry per local sheet, added on demand.
    int32_t GetExternSheetIndexForLocalSheet(int32_t sheet) override {
        const std::u16string& name = Sheets.at(sheet - 1);
        // Searching first keeps one entry per sheet. New entries go at the end, so indexes handed
        // out earlier stay valid.
        for (size_t i = 0; i < ExternSheets.size(); ++i)
            if (ExternSheets[i].Book.empty() && ExternSheets[i].First == name && ExternSheets[i].Last == name)
                return static_cast<int32_t>(i);
        ExternSheets.push_back({u"", name, name});
        return static_cast<int32_t>(ExternSheets.size()) - 1;
    }
    void GetExternalReferenceInfo(int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                  std::u16string& firstSheet, std::u16string& lastSheet) override {
        const TExternSheet& e = ExternSheets.at(externSheet);
        isExternal = !e.Book.empty();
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
        // The name is copied because the view may not outlive the call.
        Unsupported.emplace_back(kind, std::u16string(name));
    }
};

} // namespace sorvelin::engine::test
