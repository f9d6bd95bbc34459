#pragma once
// A sheet's conditional formats: each a set of ranges with the rules that
// apply to all of them. The list follows the sheet's range edits (splitting
// formats whose rules depend on the whole area when cells are copied),
// renumbers rule priorities before a save, and merges the rules an xlsx file
// keeps in its extension list into the rules they extend.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ConditionalFormatRule.h"
#include "engine/model/RangeValuesList.h"
#include "engine/model/SheetConditionalFormats.h"

namespace sorvelin::engine {

class TSheet;
class TWorkbookStyles;
struct TConditionalFormat;

using TConditionalFormatRuleList = std::vector<std::unique_ptr<TConditionalFormatRuleDXF>>;

class TConditionalFormatDXF : public TDevuRerObject {
public:
    static constexpr std::int32_t RangesPerRecord = 513;

    TConditionalFormatRuleList Rules;
    bool Pivot = false;
    std::unique_ptr<TRangeValuesList> Ranges;
    // The bounding box of all ranges; all zero without ranges.
    TExcelRange Bounds;

    TConditionalFormatDXF(bool pivot, std::unique_ptr<TRangeValuesList> ranges, TConditionalFormatRuleList rules);
    ~TConditionalFormatDXF() override;
    static std::unique_ptr<TRangeValuesList> NewRangeList();

    // A new entry from a format callers give: RaiseCondFmtError for an invalid
    // one, nothing built when a rule fails.
    static std::unique_ptr<TConditionalFormatDXF> FromPublic(const TConditionalFormat& format,
                                                             const TCondFmtContext& context, TWorkbookStyles& styles);
    TConditionalFormat ToPublic(const TCondFmtContext& context, const TWorkbookStyles& styles) const;

    void RecalcBounds();
    std::unique_ptr<TConditionalFormatDXF> Clone(const TSheetInfo* sheetInfo) const;
    bool HasValueDependentRule() const;
    bool IntersectsRange(const TXlsCellRange& range) const;

    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo);
    void InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode, const TSheetInfo* sheetInfo);
    void ReplaceWithCopiedRanges(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                 std::int32_t rowCount, std::int32_t colCount, bool inserted);
    void MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, const TSheetInfo* sheetInfo);
    void UpdateDeletedRanges(IDeletedRanges& deleted);
};

class TConditionalFormatDXFList : public ISheetConditionalFormats {
public:
    TConditionalFormatDXFList();
    ~TConditionalFormatDXFList() override;

    // The sheet's list, made when the sheet has none yet.
    static TConditionalFormatDXFList& Of(TSheet& sheet);
    // The sheet's list or null.
    static TConditionalFormatDXFList* Find(const TSheet& sheet);

    std::int32_t Count() const override { return static_cast<std::int32_t>(FItems.size()); }
    // "Index out of bounds" outside the list.
    TConditionalFormatDXF& GetItem(std::int32_t index) const;
    std::int32_t Add(std::unique_ptr<TConditionalFormatDXF> format);
    std::int32_t AddFromRules(bool pivot, TConditionalFormatRuleList rules, std::unique_ptr<TRangeValuesList> ranges);
    void SetItem(std::int32_t index, std::unique_ptr<TConditionalFormatDXF> format);
    void Delete(std::int32_t index);
    void Clear();
    // Appends clones of the source's formats; AdapterInternalError for itself.
    void CopyFrom(const TConditionalFormatDXFList& source, const TSheetInfo* sheetInfo);
    bool PrioritiesDirty() const { return FPrioritiesDirty; }
    // The copies InsertAndCopyRange makes, read from was: this list as it stood before an insertion that
    // moved some of the source's ranges on and left others, and copied nothing. Formats whose rules depend
    // on all their cells get a format of their own for the copies, as there.
    void AddCopiesAsTheyWere(const TConditionalFormatDXFList& was, const TXlsCellRange& range, std::int32_t destRow,
                             std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                             std::int32_t insertMode, const TSheetInfo* sheetInfo);

    bool HasExtensionRules() const;
    bool FormatHasExtensionRule(std::int32_t index) const;
    bool FormatHasRuleForPart(std::int32_t index, bool inExtension) const;

    // The xlsx extension merge: main rules register their ids, extension rules
    // with a known id are merged into them, the rest form a new format.
    void RegisterRuleIds(const TConditionalFormatRuleList& rules);
    void MergeExtensionRules(bool pivot, TConditionalFormatRuleList rules, std::unique_ptr<TRangeValuesList> ranges);
    void ReleaseRuleIds() { FRuleIds.reset(); }

    // ---- ISheetConditionalFormats ----
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TWorkbookGlobals* globals,
                      const TXlsCellRange& range, const TTableOnSheet* ownSheet) override;
    std::int64_t TotalSize(TWorkbookGlobals* globals, const TXlsCellRange& range,
                           const TTableOnSheet* ownSheet) override;
    std::unique_ptr<ISheetConditionalFormats> CloneFor(const TSheetInfo* sheetInfo) const override;
    void NormalizePriorities() override;
    void InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode, const TSheetInfo* sheetInfo) override;
    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                     const TSheetInfo* sheetInfo) override;
    void MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                   const TSheetInfo* sheetInfo) override;
    void UpdateDeletedRanges(IDeletedRanges& deleted) override;

private:
    std::vector<std::unique_ptr<TConditionalFormatDXF>> FItems;
    std::unique_ptr<std::map<std::u16string, TConditionalFormatRuleDXF*>> FRuleIds;
    bool FPrioritiesDirty = false;
};

} // namespace sorvelin::engine
