#pragma once
// A formula of an xlsx chart (series values, categories, titles) and its
// upkeep: it follows the workbook's edits like a cell formula, skipping the
// edits that cannot reach it by the bounds the last arrangement recorded. A
// formula broken by an edit is reported as a chart-formula error.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class TFormulaBounds;
class TParsedTokenList;
struct TArrangeSheetInfo;

class TXlsxChartFormulaRecord : public TDevuRerObject {
public:
    explicit TXlsxChartFormulaRecord(std::unique_ptr<TParsedTokenList> tokens);
    ~TXlsxChartFormulaRecord() override;

    TParsedTokenList* GetTokens() const { return FTokens.get(); }
    // Null until the first arrangement.
    const TFormulaBounds* GetBounds() const { return FBounds.get(); }

    // Rows or columns inserted into (negative counts: deleted from) range.
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            std::int32_t copyRowOffset, std::int32_t copyColOffset, const TArrangeSheetInfo& sheetInfo);
    // Sheets inserted or copied.
    void ArrangeInsertSheets(std::int32_t copyRowOffset, std::int32_t copyColOffset,
                             const TArrangeSheetInfo& sheetInfo);
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                          const TArrangeSheetInfo& sheetInfo);
    void ArrangeSheetsOnly(const TArrangeSheetInfo& sheetInfo);
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);
    // 3-D references and extern names; defined names do not count.
    bool Has3DRefs() const;
    // Bounds that record a sheet are dropped: sheet numbers change when sheets do.
    void DropSheetBounds();

private:
    bool HasTokens() const;
    void ResetBounds();

    std::unique_ptr<TParsedTokenList> FTokens;
    std::unique_ptr<TFormulaBounds> FBounds;
};

} // namespace sorvelin::engine
