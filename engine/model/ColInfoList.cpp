/*
 * Answers and changes column settings through three run lists: width, format and options in one,
 * autofit in another, keep-together levels in the third. Most setters give SetStretch two
 * callbacks, one that may supply a new run and one that edits a run already there. Columns without
 * a run fall back to the default width and format 0, so setters that create runs read that default
 * first. Range operations pass through all three lists to keep them aligned.
 */
#include "engine/model/ColInfoList.h"

#include <algorithm>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/PxlStream.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {

// Column count of the BIFF8 sheet format; loading and saving treat runs at this limit specially,
// whatever MaxColCount says.
constexpr std::int32_t XlsColumns = 256;

bool AppliesTo(const TSheetInfo* sheetInfo) {
    return sheetInfo == nullptr || sheetInfo->InsSheet == sheetInfo->SourceFormulaSheet;
}

} // namespace

// With keepOptions the bits are stored as given; without it the width is marked as custom, so
// options 0 become 2 and 1 become 3.
TColInfo::TColInfo(std::int32_t first, std::int32_t last, std::int32_t width, std::int32_t xf, std::int32_t options,
                   bool keepOptions)
    : Width(width), XF(xf), Options(keepOptions ? options : options | TColOptions::CustomWidth) {
    First = first;
    Last = last;
}

// First and Last are left out, so two neighbouring runs with the same settings compare equal. A
// null or another kind of item fails the cast and gives false.
bool TColInfo::SameValue(const TRleItem* other) const {
    const auto* o = dynamic_cast<const TColInfo*>(other);
    return o && o->Width == Width && o->XF == XF && o->Options == Options;
}

bool TColAutofitInfo::SameValue(const TRleItem* other) const {
    const auto* o = dynamic_cast<const TColAutofitInfo*>(other);
    return o && o->Kind1 == Kind1 && o->Kind2 == Kind2 && o->Adjustment == Adjustment && o->Value1 == Value1 &&
           o->Value2 == Value2 && o->Value3 == Value3;
}

bool TKeepTogetherInfo::SameValue(const TRleItem* other) const {
    const auto* o = dynamic_cast<const TKeepTogetherInfo*>(other);
    return o && o->Level == Level;
}

TColInfoList::TColInfoList(TWorkbookGlobals* globals, bool explicitStandardWidth)
    : FRuns(MaxColCount()), FAutofit(MaxColCount()), FKeepTogether(MaxColCount()), FGlobals(globals),
      FExplicitStandardWidth(explicitStandardWidth) {}

// Here -1 means that no width was given; unless the default is fixed, GetDefaultColWidth then
// reckons with 8 characters. The two width switches stay as they are.
void TColInfoList::Clear() {
    FDefColWidthChars = -1;
    FStandardWidth = -1;
    FRuns.Clear();
    FAutofit.Clear();
    FKeepTogether.Clear();
}

// Raises on itself before anything is changed. The globals and the two width switches are not
// taken over.
void TColInfoList::CopyFrom(const TColInfoList& other) {
    if (&other == this) Raise(TEngineError::AdapterInternalError);
    FDefColWidthChars = other.FDefColWidthChars;
    FStandardWidth = other.FStandardWidth;
    FRuns.CopyFrom(other.FRuns);
    FAutofit.CopyFrom(other.FAutofit);
    FKeepTogether.CopyFrom(other.FKeepTogether);
}

// The standard width counts while the character width is unset or 8; another character width
// overrides it. With a standard width of 3000 and 10 characters, the 10 characters decide.
bool TColInfoList::UsesStandardWidth() const {
    return FExplicitStandardWidth && FStandardWidth >= 0 && (FDefColWidthChars == -1 || FDefColWidthChars == 8);
}

std::int32_t TColInfoList::GetDefaultColWidth() const {
    if (FFixedDefaultWidth) return 256;
    if (UsesStandardWidth()) return FStandardWidth;
    return ExcelMetrics::DefColWidthToWidth(FDefColWidthChars == -1 ? 8 : FDefColWidthChars);
}

void TColInfoList::SetDefaultColWidth(std::int32_t width) {
    if (!FExplicitStandardWidth) {
        FStandardWidth = -1;
        FDefColWidthChars = ExcelMetrics::WidthToDefColWidth(width);
        return;
    }
    // Has to be read before FDefColWidthChars becomes 8, as that assignment can itself turn the
    // answer from false to true.
    const bool wasInUse = UsesStandardWidth();
    FDefColWidthChars = 8;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TColInfo& run = GetItem(i);
        if (run.Options & TColOptions::CustomWidth) continue;
        // A run without the custom flag follows the default. If the standard width was in force,
        // the run takes the new width; if not, the flag pins its present width so that the new
        // default does not claim it.
        if (wasInUse)
            run.Width = width;
        else
            run.Options |= TColOptions::CustomWidth;
    }
    FStandardWidth = width;
}

std::int32_t TColInfoList::GetColXF(std::int32_t col) const {
    const TColInfo* run = FindRun(col);
    return run ? run->XF : 0;
}

// Leaves xf untouched when the column has no run, so the caller's preset value stands; GetColXF
// gives 0 there instead.
void TColInfoList::GetColXFInto(std::int32_t col, std::int32_t& xf) const {
    if (const TColInfo* run = FindRun(col)) xf = run->XF;
}

std::int32_t TColInfoList::GetColOptions(std::int32_t col) const {
    const TColInfo* run = FindRun(col);
    return run ? run->Options : 0;
}

void TColInfoList::SetColWidth(std::int32_t first, std::int32_t last, std::int32_t width) {
    const std::int32_t def = GetDefaultColWidth();
    FRuns.SetStretch(
        first, last,
        [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
            // A stretch without a run needs none for the default width. An existing run is flagged
            // as custom even then, so a later change of the default leaves it alone.
            if (width == def) return nullptr;
            return std::make_unique<TColInfo>(f, l, width, 0, TColOptions::CustomWidth, true);
        },
        [&](TRleItem& item) {
            auto& run = static_cast<TColInfo&>(item);
            run.Width = width;
            run.Options |= TColOptions::CustomWidth;
        });
}

void TColInfoList::SetColHidden(std::int32_t first, std::int32_t last, bool hidden) {
    const std::int32_t def = GetDefaultColWidth();
    FRuns.SetStretch(
        first, last,
        [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
            if (!hidden) return nullptr;
            return std::make_unique<TColInfo>(f, l, def, 0, 3, true);
        },
        [&](TRleItem& item) {
            auto& run = static_cast<TColInfo&>(item);
            if (hidden) {
                // 3 is Hidden plus CustomWidth, the same pair a new hidden run gets. A run with
                // another width than the default just gains Hidden.
                run.Options |= run.Width == def ? 3 : 1;
            } else if (run.Width == 0) {
                // A run of width 0 would stay invisible after losing the Hidden bit, so it takes
                // the default width and drops the custom flag too. Options 0x203 become 0x200: the
                // outline level remains.
                run.Width = def;
                run.Options &= ~3;
            } else {
                run.Options &= ~1;
            }
        });
}

void TColInfoList::SetColFormat(std::int32_t first, std::int32_t last, std::int32_t xf) {
    const std::int32_t def = GetDefaultColWidth();
    FRuns.SetStretch(
        first, last,
        [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
            // A negative xf means no format: no run is created for it, and existing runs go back
            // to format 0 while keeping their width and options.
            if (xf < 0) return nullptr;
            return std::make_unique<TColInfo>(f, l, def, xf, 0, true);
        },
        [&](TRleItem& item) { static_cast<TColInfo&>(item).XF = std::max(xf, 0); });
}

void TColInfoList::SetColOutlineLevel(std::int32_t first, std::int32_t last, std::int32_t level) {
    const std::int32_t def = GetDefaultColWidth();
    FRuns.SetStretch(
        first, last,
        [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
            if (level <= 0) return nullptr;
            return std::make_unique<TColInfo>(f, l, def, 0, 0, true);
        },
        [&](TRleItem& item) {
            auto& run = static_cast<TColInfo&>(item);
            // Replaces bits 8 to 10 and leaves the rest. Level 2 gives 0x200; the mask keeps 0 to
            // 7, so a level of 9 ends up as 1.
            run.Options = (run.Options & ~TColOptions::OutlineMask) | ((level & 7) << 8);
        });
}

void TColInfoList::SetColOptions(std::int32_t col, std::int32_t options) {
    const std::int32_t def = GetDefaultColWidth();
    FRuns.SetStretch(
        col, col,
        [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
            if (options == 0) return nullptr;
            return std::make_unique<TColInfo>(f, l, def, 0, options, true);
        },
        [&](TRleItem& item) { static_cast<TColInfo&>(item).Options = options; });
}

// Counts the columns up to the last one with a run, passing over a final run that reaches the
// sheet's end. Runs 0..2 and 5..MaxColIndex give 3; a lone run to the end gives 0.
std::int32_t TColInfoList::GetColCount() const {
    const std::int32_t n = GetCount();
    if (n == 0) return 0;
    const TColInfo& last = GetItem(n - 1);
    if (last.Last < MaxColIndex()) return last.Last + 1;
    return n > 1 ? GetItem(n - 2).Last + 1 : 0;
}

std::int32_t TColInfoList::GetLastColumn() const {
    return GetCount() == 0 ? 0 : GetItem(GetCount() - 1).Last;
}

std::int32_t TColInfoList::GetTrailingXF() const {
    if (GetCount() == 0) return 0;
    const TColInfo& last = GetItem(GetCount() - 1);
    return last.Last >= MaxColIndex() ? last.XF : 0;
}

std::int32_t TColInfoList::LastColWithOtherFormat() const {
    const std::int32_t t = GetTrailingXF();
    std::int32_t gap = -1;
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        const TColInfo& run = GetItem(i);
        if (run.XF != t) return run.Last;
        const bool followsPrevious = i > 0 && GetItem(i - 1).Last + 1 == run.First;
        if (gap < 0 && !followsPrevious && run.First > 0) gap = run.First - 1;
    }
    // A column without a run reads as format 0, so a gap can differ from the trailing format just
    // when that is not 0. The result -1 stands for no column.
    return t != 0 && gap >= 0 ? gap : -1;
}

std::int32_t TColInfoList::FirstColWithOtherFormat() const {
    const std::int32_t t = GetTrailingXF();
    std::int32_t gap = -1;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TColInfo& run = GetItem(i);
        if (run.XF != t) return run.First;
        const bool followedByNext = i + 1 < GetCount() && GetItem(i + 1).First == run.Last + 1;
        if (gap < 0 && !followedByNext) gap = run.Last + 1;
    }
    return t != 0 && gap >= 0 ? gap : -1;
}

void TColInfoList::GetColumnBlocks(std::int32_t firstCol, std::int32_t lastCol,
                                   std::vector<TColumnBlock>& blocks) const {
    blocks.clear();
    lastCol = std::min(lastCol, MaxColIndex());
    std::int32_t index = 0;
    if (!FRuns.Find(firstCol, index)) ++index;
    for (; index < GetCount(); ++index) {
        const TColInfo& run = GetItem(index);
        if (run.First > lastCol) break;
        // Blocks are 1-based while runs are 0-based: a run 2..4 becomes 3..5. A run is reported
        // whole even where it starts before firstCol or ends after lastCol.
        blocks.push_back({run.First + 1, std::min(run.Last + 1, MaxColCount()), run.Width, run.Options, run.XF});
    }
}

std::int32_t TColInfoList::MaxOutlineLevel() const {
    std::int32_t level = 0;
    for (std::int32_t i = 0; i < GetCount(); ++i)
        level = std::max(level, (GetItem(i).Options & TColOptions::OutlineMask) >> 8);
    return level;
}

void TColInfoList::UpdateGutsColLevel(TGutsRecord& guts) const {
    guts.SetColLevel(MaxOutlineLevel());
}

// The three lists index the same columns; shifting one without the others would attach autofit and
// keep-together data to the wrong columns.
void TColInfoList::ForAllLists(const std::function<void(TRleList&)>& action) {
    action(FRuns);
    action(FAutofit);
    action(FKeepTogether);
}

void TColInfoList::InsertColumns(const TXlsCellRange& range, std::int32_t copies, const TSheetInfo* sheetInfo) {
    if (!AppliesTo(sheetInfo)) return;
    // Negative copies delete. For columns 1..2, 3 copies insert 6 positions at column 1, and -1
    // copies delete 2 from there. The product is 64-bit so that it cannot overflow before the
    // limit check.
    const std::int64_t n = static_cast<std::int64_t>(copies) * (range.Right - range.Left + 1);
    if (n >= 0) {
        // Checked before the first list is touched, so a refused insert leaves all three as they
        // were.
        if (range.Left + n > MaxColIndex())
            Raise(TEngineError::TooManyColumns,
                  {static_cast<std::int64_t>(range.Left + n + 1), static_cast<std::int64_t>(MaxColIndex()) + 1});
        ForAllLists([&](TRleList& list) { list.InsertPositions(range.Left, static_cast<std::int32_t>(n)); });
    } else {
        ForAllLists([&](TRleList& list) { list.DeletePositions(range.Left, static_cast<std::int32_t>(-n)); });
    }
}

void TColInfoList::MoveColumns(const TXlsCellRange& range, std::int32_t newFirstCol, const TSheetInfo* sheetInfo) {
    if (!AppliesTo(sheetInfo) || newFirstCol == range.Left) return;
    const std::int32_t offset = newFirstCol - range.Left;
    ForAllLists([&](TRleList& list) {
        // Columns move one by one, starting at the side the range moves towards. Moving 1..3 by 1
        // takes 3 to 4 first; starting with 1 would land on column 2 before that had moved.
        if (offset > 0)
            for (std::int32_t c = range.Right; c >= range.Left; --c)
                list.MovePosition(c, c + offset);
        else
            for (std::int32_t c = range.Left; c <= range.Right; ++c)
                list.MovePosition(c, c + offset);
    });
}

void TColInfoList::CopyColumns(const TXlsCellRange& range, std::int32_t destCol, std::int32_t copies,
                               const TSheetInfo* sheetInfo) {
    if (!AppliesTo(sheetInfo)) return;
    const std::int32_t count = range.Right - range.Left + 1;
    ForAllLists([&](TRleList& list) {
        for (std::int32_t k = 0; k < copies; ++k)
            for (std::int32_t c = range.Left; c <= range.Right; ++c)
                list.CopyPosition(c, destCol + k * count + (c - range.Left));
    });
}

// The new item sets one of the two kinds and leaves the other false; nothing is read from an item
// already there.
void TColInfoList::SetColAutofit(std::int32_t col, bool value, double adjustment, std::int32_t v1, std::int32_t v2,
                                 std::int32_t v3, bool second) {
    auto item = std::make_unique<TColAutofitInfo>();
    item->First = item->Last = col;
    (second ? item->Kind2 : item->Kind1) = value;
    item->Adjustment = adjustment;
    item->Value1 = v1;
    item->Value2 = v2;
    item->Value3 = v3;
    FAutofit.Add(std::move(item));
}

bool TColInfoList::GetColAutofitKind(std::int32_t col) const {
    const auto* item = static_cast<const TColAutofitInfo*>(FAutofit.GetAt(col));
    return item && item->Kind1;
}

bool TColInfoList::HasColAutofit(std::int32_t col) const {
    const auto* item = static_cast<const TColAutofitInfo*>(FAutofit.GetAt(col));
    return item && (item->Kind1 || item->Kind2);
}

// A column without an item counts as true here but as false in GetColAutofitKind, so the two are
// not interchangeable.
bool TColInfoList::GetColAutofitKindOrDefault(std::int32_t col) const {
    const auto* item = static_cast<const TColAutofitInfo*>(FAutofit.GetAt(col));
    return item ? item->Kind1 : true;
}

void TColInfoList::GetColAutofitLimits(std::int32_t col, double& adjustment, std::int32_t& v1, std::int32_t& v2,
                                       std::int32_t& v3) const {
    const auto* item = static_cast<const TColAutofitInfo*>(FAutofit.GetAt(col));
    adjustment = item ? item->Adjustment : 0;
    v1 = item ? item->Value1 : 0;
    v2 = item ? item->Value2 : 0;
    v3 = item ? item->Value3 : 0;
}

void TColInfoList::KeepColsTogether(std::int32_t first, std::int32_t last, std::int32_t level, bool set) {
    if (set) {
        auto item = std::make_unique<TKeepTogetherInfo>();
        item->First = std::max(first, 0);
        item->Last = std::min(last, MaxColCount());
        item->Level = level;
        if (item->First <= item->Last) FKeepTogether.Add(std::move(item));
        return;
    }
    // Without set no item is created: there is no callback for columns that have none, and
    // existing items take the level.
    FKeepTogether.SetStretch(first, last, nullptr,
                             [&](TRleItem& item) { static_cast<TKeepTogetherInfo&>(item).Level = level; });
}

std::int32_t TColInfoList::GetKeepColsTogether(std::int32_t col) const {
    const auto* item = static_cast<const TKeepTogetherInfo*>(FKeepTogether.GetAt(col));
    return item ? item->Level : 0;
}

// Items with level 0 can be in the list, so the number of items alone does not answer this.
bool TColInfoList::HasKeepColsTogether() const {
    for (std::int32_t i = 0; i < FKeepTogether.GetCount(); ++i)
        if (static_cast<const TKeepTogetherInfo&>(FKeepTogether.GetItem(i)).Level != 0) return true;
    return false;
}

void TColInfoList::LoadColInfo(const TxBaseRecord& record, const std::vector<std::int32_t>* xfMap) {
    if (record.DataSize() < 10) RaiseFileInvalid();
    const std::int32_t first = record.GetWord(0);
    std::int32_t last = record.GetWord(2);
    // A run that reaches the last of the file's 256 columns is taken to go on to the end of the
    // grid, so 255 becomes MaxColCount.
    if (last >= XlsColumns - 1) last = MaxColCount();
    if (first > last || last > MaxColCount()) return;
    std::int32_t xf = record.GetWord(6);
    if (xfMap) xf = xf < static_cast<std::int32_t>(xfMap->size()) ? (*xfMap)[static_cast<std::size_t>(xf)] : 0;
    FRuns.Add(std::make_unique<TColInfo>(first, last, record.GetWord(4), xf, record.GetWord(8), true));
}

void TColInfoList::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const {
    // A width of 0 would make the column vanish; Pocket Excel's own default takes its place.
    constexpr std::int32_t PxlDefaultWidth = 2304;
    const std::int32_t defaultWidth = GetDefaultColWidth();
    stream.WriteByte(85);
    stream.WriteWord(0);
    // Rounds down to whole characters of 256 units and caps them at 255: 2340 / 256 gives 9,
    // stored as 9 << 8 = 2304.
    stream.WriteWord(std::min(defaultWidth / 256, 255) << 8);
    stream.WriteWord(0);
    // A stored run counts with its width unless it is hidden without one.
    const auto widthOf = [&](std::int32_t col) {
        const TColInfo* run = FindRun(col);
        return run && (run->Width != 0 || !run->IsHidden()) ? run->Width : defaultWidth;
    };
    const auto hiddenOf = [&](std::int32_t col) { return (GetColOptions(col) & TColOptions::Hidden) != 0; };
    for (std::int32_t first = 0; first <= PxlMaxCol;) {
        const std::int32_t width = widthOf(first);
        const bool hidden = hiddenOf(first);
        std::int32_t last = first;
        // Joins neighbours by what will be written and not by run borders, so runs that differ in
        // format alone share one record, and columns without a run join those of default width.
        while (last < PxlMaxCol && widthOf(last + 1) == width && hiddenOf(last + 1) == hidden)
            ++last;
        stream.WriteByte(125);
        stream.WriteWord(first);
        stream.WriteWord(last);
        stream.WriteWord(width > 0 ? width : PxlDefaultWidth);
        stream.WriteWord(0);
        stream.WriteByte(hidden ? 1 : 0);
        first = last + 1;
    }
}

void TColInfoList::SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) const {
    SaveDefColWidthOnly(stream);
    const std::int32_t left = range.IsNull() ? 0 : range.Left;
    const std::int32_t right = range.IsNull() ? XlsColumns : range.Right;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TColInfo& run = GetItem(i);
        if (run.First > right || run.First >= XlsColumns) break;
        if (run.Last < left) continue;
        stream.WriteHeader(ColInfoId, 12);
        stream.WriteWord(static_cast<std::uint16_t>(std::max(run.First, left)));
        // The ends are cut to the saved range. With a null range a run to MaxColCount goes out
        // with 256 as its last column, which LoadColInfo reads back as running to the end.
        stream.WriteWord(static_cast<std::uint16_t>(std::min({run.Last, right, 0xFFFF})));
        stream.WriteWord(static_cast<std::uint16_t>(run.Width));
        stream.WriteWord(static_cast<std::uint16_t>(MapXFForSave(saveData, run.XF)));
        stream.WriteWord(static_cast<std::uint16_t>(run.Options));
        stream.WriteWord(0);
    }
}

// Must apply the same range tests as SaveToStream, or the size would not match the bytes written.
// The DEFCOLWIDTH record takes 4 header bytes and 2 of data; each run adds 4 + 12 = 16, so two
// runs give 38.
std::int64_t TColInfoList::TotalRangeSize(const TXlsCellRange& range) const {
    const std::int32_t left = range.IsNull() ? 0 : range.Left;
    const std::int32_t right = range.IsNull() ? XlsColumns : range.Right;
    std::int64_t size = 6;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TColInfo& run = GetItem(i);
        if (run.First > right || run.First >= XlsColumns) break;
        if (run.Last < left) continue;
        size += 16;
    }
    return size;
}

void TColInfoList::SaveDefColWidthOnly(IDataStream& stream) const {
    stream.WriteHeader(DefColWidthId, 2);
    stream.WriteWord(static_cast<std::uint16_t>(std::clamp(FDefColWidthChars, 0, 255)));
}

void TColInfoList::SaveStandardWidth(IDataStream& stream) const {
    if (!WritesStandardWidth()) return;
    stream.WriteHeader(StandardWidthId, 2);
    stream.WriteWord(static_cast<std::uint16_t>(FStandardWidth));
}

} // namespace sorvelin::engine
