/*
 * Holds column settings in three separate run lists, whose items share a base with First and Last
 * and differ in what they carry. Lookups find the run covering a column and answer with defaults
 * when there is none; setters edit runs or add new ones. The default width comes from one of three
 * sources, chosen by two switches and two stored widths. Loaders fill the same fields that the
 * savers and size methods read, so a size holds just as long as the list is unchanged.
 */
#pragma once
// Width, format, visibility and outline level of a sheet's columns, kept as
// runs of equal columns, with the sheet's default column width and the
// COLINFO, DEFCOLWIDTH and STANDARDWIDTH records.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/ColumnBlock.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/RleList.h"

namespace sorvelin::engine {

class TPxlSaveData;
class TPxlStream;

class IDataStream;
class TxBaseRecord;
class TGutsRecord;
class TWorkbookGlobals;
struct TSaveData;
struct TSheetInfo;

namespace TColOptions {
constexpr std::int32_t Hidden = 1;
constexpr std::int32_t CustomWidth = 2;
constexpr std::int32_t BestFit = 4;
// Three bits from bit 8 up: level 3 is stored as 0x300.
constexpr std::int32_t OutlineMask = 0x700;
constexpr std::int32_t Collapsed = 0x1000;
} // namespace TColOptions

// Settings shared by the columns First to Last. Width is in 1/256 of a character, XF indexes the
// cell formats, and Options holds TColOptions bits together with the outline level.
class TColInfo : public TRleItem {
public:
    std::int32_t Width = 0;
    std::int32_t XF = 0;
    std::int32_t Options = 0;

    static constexpr std::int32_t DefaultWidth = 2340;

    TColInfo(std::int32_t first, std::int32_t last, std::int32_t width, std::int32_t xf, std::int32_t options,
             bool keepOptions);
    bool SameValue(const TRleItem* other) const override;
    std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TColInfo>(*this); }
    // The width alone does not decide: a run set to 2340, about 9.14 characters, through
    // SetColWidth carries CustomWidth and is not default.
    bool IsDefaultWidth() const { return (Options & TColOptions::CustomWidth) == 0 && Width == DefaultWidth; }
    bool IsHidden() const { return (Options & TColOptions::Hidden) != 0; }
};

// The two kinds are separate flags; an item can exist with both off, which HasColAutofit reports
// as no autofit.
class TColAutofitInfo : public TRleItem {
public:
    bool Kind1 = false;
    bool Kind2 = false;
    double Adjustment = 0;
    std::int32_t Value1 = 0;
    std::int32_t Value2 = 0;
    std::int32_t Value3 = 0;

    bool SameValue(const TRleItem* other) const override;
    std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TColAutofitInfo>(*this); }
};

// Level 0 reads the same as having no item, both in GetKeepColsTogether and in
// HasKeepColsTogether.
class TKeepTogetherInfo : public TRleItem {
public:
    std::int32_t Level = 0;

    bool SameValue(const TRleItem* other) const override;
    std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TKeepTogetherInfo>(*this); }
};

class TColInfoList : public TDevuRerObject {
public:
    static constexpr std::uint16_t ColInfoId = 0x7D;
    static constexpr std::uint16_t DefColWidthId = 0x55;
    static constexpr std::uint16_t StandardWidthId = 0x99;

    TColInfoList(TWorkbookGlobals* globals, bool explicitStandardWidth);

    void Clear();
    void CopyFrom(const TColInfoList& other);

    std::int32_t GetDefaultColWidth() const;
    void SetDefaultColWidth(std::int32_t width);

    std::int32_t GetCount() const { return FRuns.GetCount(); }
    // Hands out a changeable run even from a const list; the list keeps ownership.
    TColInfo& GetItem(std::int32_t index) const { return static_cast<TColInfo&>(FRuns.GetItem(index)); }
    // Null when no run covers the column, so the result must be tested before use.
    TColInfo* FindRun(std::int32_t col) const { return static_cast<TColInfo*>(FRuns.GetAt(col)); }
    void AddRun(std::unique_ptr<TColInfo> run) { FRuns.Add(std::move(run)); }
    bool HasColInfo(std::int32_t col) const { return FindRun(col) != nullptr; }
    // The columns lose their records.
    void ClearColumns(std::int32_t first, std::int32_t last) { FRuns.ClearStretch(first, last); }

    std::int32_t GetColXF(std::int32_t col) const;
    void GetColXFInto(std::int32_t col, std::int32_t& xf) const;
    std::int32_t GetColOptions(std::int32_t col) const;

    void SetColWidth(std::int32_t first, std::int32_t last, std::int32_t width);
    void SetColHidden(std::int32_t first, std::int32_t last, bool hidden);
    void SetColFormat(std::int32_t first, std::int32_t last, std::int32_t xf);
    void SetColOutlineLevel(std::int32_t first, std::int32_t last, std::int32_t level);
    void SetColOptions(std::int32_t col, std::int32_t options);

    std::int32_t GetColCount() const;
    std::int32_t GetLastColumn() const;
    std::int32_t GetTrailingXF() const;
    std::int32_t LastColWithOtherFormat() const;
    std::int32_t FirstColWithOtherFormat() const;
    void GetColumnBlocks(std::int32_t firstCol, std::int32_t lastCol, std::vector<TColumnBlock>& blocks) const;
    // The largest outline level of all runs.
    std::int32_t MaxOutlineLevel() const;
    // Stores MaxOutlineLevel as the GUTS column level.
    void UpdateGutsColLevel(TGutsRecord& guts) const;

    // Range operations; each does nothing unless the sheet info's sheet is the source sheet.
    void InsertColumns(const TXlsCellRange& range, std::int32_t copies, const TSheetInfo* sheetInfo);
    void MoveColumns(const TXlsCellRange& range, std::int32_t newFirstCol, const TSheetInfo* sheetInfo);
    // Puts the copies side by side from destCol: columns 1..2 copied twice to 5 fill 5 to 8. With
    // copies at 0 or below nothing happens.
    void CopyColumns(const TXlsCellRange& range, std::int32_t destCol, std::int32_t copies,
                     const TSheetInfo* sheetInfo);

    void SetColAutofit(std::int32_t col, bool value, double adjustment, std::int32_t v1, std::int32_t v2,
                       std::int32_t v3, bool second);
    bool GetColAutofitKind(std::int32_t col) const;
    bool HasColAutofit(std::int32_t col) const;
    bool GetColAutofitKindOrDefault(std::int32_t col) const;
    void GetColAutofitLimits(std::int32_t col, double& adjustment, std::int32_t& v1, std::int32_t& v2,
                             std::int32_t& v3) const;

    void KeepColsTogether(std::int32_t first, std::int32_t last, std::int32_t level, bool set);
    std::int32_t GetKeepColsTogether(std::int32_t col) const;
    bool HasKeepColsTogether() const;

    // xfMap translates the file's XF indexes when given.
    void LoadColInfo(const TxBaseRecord& record, const std::vector<std::int32_t>* xfMap);
    // Stores the value without touching the runs, unlike SetDefaultColWidth, so widths and column
    // records can be loaded in either order.
    void LoadDefColWidth(std::int32_t chars) { FDefColWidthChars = chars; }
    void LoadStandardWidth(std::int32_t width) { FStandardWidth = width; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) const;
    // The default width, then columns 0..255 as runs of equal width and visibility.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const;
    void SaveDefColWidthOnly(IDataStream& stream) const;
    void SaveStandardWidth(IDataStream& stream) const;
    std::int64_t TotalRangeSize(const TXlsCellRange& range) const;
    // Uses the same test as SaveStandardWidth: 4 header bytes and 2 of data, or nothing when no
    // record is written. TotalRangeSize does not include these bytes.
    std::int32_t StandardWidthSize() const { return WritesStandardWidth() ? 6 : 0; }

    std::int32_t DefColWidthChars() const { return FDefColWidthChars; }
    std::int32_t StandardWidth() const { return FStandardWidth; }
    bool ExplicitStandardWidth() const { return FExplicitStandardWidth; }
    // Changes which stored width counts but converts neither, so the default width can jump when
    // this is called after loading.
    void SetExplicitStandardWidth(bool value) { FExplicitStandardWidth = value; }
    bool FixedDefaultWidth() const { return FFixedDefaultWidth; }
    void SetFixedDefaultWidth(bool value) { FFixedDefaultWidth = value; }

private:
    // Being in use is narrower than being written: a character width such as 10 overrides the
    // standard width, yet WritesStandardWidth still lets its record go out.
    bool UsesStandardWidth() const;
    bool WritesStandardWidth() const { return FExplicitStandardWidth && FStandardWidth >= 0; }
    void ForAllLists(const std::function<void(TRleList&)>& action);

    TRleList FRuns;
    TRleList FAutofit;
    TRleList FKeepTogether;
    TWorkbookGlobals* FGlobals;
    // A new list starts with 8 and Clear leaves -1; both let a standard width take effect.
    std::int32_t FDefColWidthChars = 8;
    std::int32_t FStandardWidth = -1;
    bool FExplicitStandardWidth;
    // When true, the default width is 256, one character, whatever the two stored widths hold.
    bool FFixedDefaultWidth = false;
};

} // namespace sorvelin::engine
