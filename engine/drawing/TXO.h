#pragma once
// The text object of a text box, a comment or a control with text: the TXO
// record (0x01B6) with its alignment, rotation and lock flags, the text with
// its font runs in the CONTINUE records that follow it, and an optional
// formula that takes the text from a cell.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/drawing/BaseClientData.h"
#include "engine/foundation/DvrFont.h"
#include "engine/foundation/RichString.h"

namespace sorvelin::engine {

class IDeletedRanges;
class IFormulaWorkbook;
class TFontRecordList;
class TFunctionCache;
class TObjFormula;

// What a text object needs while it is read.
struct TTXOLoadContext {
    TFontRecordList* Fonts = nullptr;
    TFunctionCache* Cache = nullptr;
    IFormulaWorkbook* Names = nullptr;
};

class TTXO : public TBaseClientData {
public:
    static constexpr std::int32_t RecordId = 0x01B6;
    // Text bytes in one CONTINUE record after its flag byte.
    static constexpr std::int32_t MaxTextBytes = 8222;
    // Runs in one CONTINUE record.
    static constexpr std::int32_t MaxRunsPerRecord = 1028;

    TTXO();
    ~TTXO() override;

    std::unique_ptr<TBaseClientData> CopyTo(const TSheetInfo* sheetInfo) const override;
    void Clear() override;
    // The record with its CONTINUE chain; RecordReadError when the text or
    // the runs end before the counts the record gives. CONTINUE records after
    // the text and its runs are taken off the chain (TakeNextRecords).
    void LoadFromStream(const TTXOLoadContext& context, TxBaseRecord& record);
    // The CONTINUE records that followed the text; some writers go on with
    // the drawing's data there.
    std::unique_ptr<TxBaseRecord> TakeNextRecords() { return std::move(FNextRecords); }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    std::int64_t TotalSize(TExcelFile* workbook) override;
    std::int32_t GetKind() const override { return TextObjectKind; }
    // The link formula follows the cells.
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TArrangeSheetInfo& sheetInfo) override;
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                          const TArrangeSheetInfo& sheetInfo) override;
    // Structured references of the link follow a renamed table.
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);
    // The link flags the names it uses, then follows the names removed (deleted.Update()).
    void UpdateDeletedNames(IDeletedRanges& deleted);

    const TRichString& GetText() const { return FText; }
    // Adds the fonts SaveToStream points at to the list.
    void AddFonts(TFontRecordList& fonts) const;
    // Each of those fonts in turn.
    void ForEachFont(const std::function<void(const TDvrFont&)>& action) const;
    void SetText(const TRichString& text) { FText = text; }
    std::int32_t GetFlags() const { return FFlags; }
    std::int32_t GetRotation() const { return FRotation; }
    // 1 left, 2 centred, 3 right, 5 justified, 7 distributed; other stored values read as 1.
    std::int32_t GetHAlign() const;
    // 0 top, 1 middle, 2 bottom, 3 justified, 4 distributed; other stored values read as 0.
    std::int32_t GetVAlign() const;
    bool GetLockText() const { return (FFlags & 0x200) != 0; }
    void SetLockText(bool value) { FFlags = value ? (FFlags | 0x200) : (FFlags & ~0x200); }
    // Alignments as GetHAlign and GetVAlign give them; unknown ones become left and top.
    void SetLayout(std::int32_t hAlign, std::int32_t vAlign, std::int32_t rotation, bool lockText);
    bool HasFormula() const;
    TObjFormula* GetLinkFormula() const { return FLinkFormula.get(); }
    // The cell the text shows; none unlinks it.
    void SetLinkFormula(std::unique_ptr<TObjFormula> formula);

private:
    // Runs as written: the kept ones, with a leading run at 0 and a closing
    // run at the text's end where the text has none.
    std::int32_t StoredRunCount() const;
    std::int32_t TextRecordsSize() const;

    std::int32_t FFlags = 0x0212;
    std::int32_t FRotation = 0;
    std::array<std::uint8_t, 6> FControlInfo{};
    TRichString FText;
    TDvrFont FDefaultFont;
    std::unique_ptr<TObjFormula> FLinkFormula;
};

} // namespace sorvelin::engine
