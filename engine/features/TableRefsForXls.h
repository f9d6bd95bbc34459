#pragma once
// A save as xls writes table references as the cells they stand for, finding each table by its
// name. A reference written inside a table without a name ("[Amount]", "[@Price]" in a totals row
// or a calculated column) means the table that holds the cell; for as long as the save runs such a
// formula names that table, and gets its own formula back afterwards.
#include <memory>
#include <vector>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TFormulaRecord;
class TParsedTokenList;
class TSheetList;

class TTableRefsForXls {
public:
    TTableRefsForXls(TSheetList& sheets, IFormulaWorkbook* workbook);
    ~TTableRefsForXls();
    TTableRefsForXls(const TTableRefsForXls&) = delete;
    TTableRefsForXls& operator=(const TTableRefsForXls&) = delete;

    // Gives every formula its own tokens back; the destructor does it when not done before.
    void Restore() noexcept;

private:
    struct TNamed {
        TFormulaRecord* Formula = nullptr;
        std::unique_ptr<TParsedTokenList> Old;
    };
    void NameSheets(TSheetList& sheets, IFormulaWorkbook* workbook);
    std::vector<TNamed> FNamed;
};

} // namespace sorvelin::engine
