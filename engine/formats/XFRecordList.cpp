/*
 * Writes the style XF and cell XF lists as one BIFF8 XF sequence, maps file indexes back on
 * reading, and keeps each list's lookup from XF value to position in step with its changes. OnAdd,
 * OnDelete and ModifyAt shift, forget and set lookup entries in a fixed order, because the keys
 * are the records themselves, compared by value. SaveBiff8 fills StyleXFMap as it writes, and the
 * cell XFs are written with that map. Biff8Size has to count the same fillers and extensions that
 * SaveBiff8 writes.
 */
#include "engine/formats/XFRecordList.h"

#include "engine/formats/BorderList.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/formats/XFExtRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t OutlineStyleCount = 14;
// The parent field of an XF has 12 bits and 0xFFF marks a style XF, so no
// style XF may be written at a higher file index than this.
constexpr std::int32_t MaxStyleFileIndex = 0xFFE;
// Cells store their XF index in 16 bits.
constexpr std::int64_t MaxFileXFCount = 0x10000;

// Odd i passes 1 and even i passes 2, with the level counted from 0: i = 1 gives (1, 0), i = 2
// gives (2, 0) and i = 14 gives (2, 6).
std::u16string OutlineStyleName(std::int32_t i) {
    return BuiltInStyleName(i % 2 == 1 ? 1 : 2, (i - 1) / 2);
}

// The style XF of outline style i (1..14), or -1 when it is missing. A
// placeholder stands for the style XF read at its position; when a real style
// owns that XF now, the placeholder counts as missing. An outline style on the
// Normal style's XF keeps pointing there: that XF is written once, at 0.
std::int32_t OutlineStyleXF(const TStyleRecordList& styles, std::int32_t i, std::int32_t styleXFCount) {
    TStyleRecord* style = nullptr;
    if (!styles.TryGetStyle(OutlineStyleName(i), style)) return -1;
    const std::int32_t p = style->StyleXF();
    if (p <= 0 || p >= styleXFCount) return -1;
    if (style->Placeholder())
        for (std::int32_t k = 0; k < styles.Count(); ++k)
            if (!styles.GetItem(k)->Placeholder() && styles.GetItem(k)->StyleXF() == p) return -1;
    return p;
}

// Uses the same test as the loop in SaveBiff8, because the limit check and Biff8Size need the
// number of fillers before any is written.
std::int32_t MissingOutlineStyles(const TStyleRecordList& styles, std::int32_t styleXFCount) {
    std::int32_t missing = 0;
    for (std::int32_t i = 1; i <= OutlineStyleCount; ++i)
        if (OutlineStyleXF(styles, i, styleXFCount) < 0) ++missing;
    return missing;
}

} // namespace

// ---- TSortedXFCache ----

bool TSortedXFCache::TryGet(const TXFRecord& record, std::int32_t& position) const {
    const auto found = FMap.find(&record);
    if (found == FMap.end()) return false;
    position = found->second;
    return true;
}

void TSortedXFCache::Set(TXFRecord* record, std::int32_t position) {
    // The key is always the record at the mapped position.
    if (const auto found = FMap.find(record); found != FMap.end()) FMap.erase(found);
    // emplace never replaces an existing key. Without the erase above, the key would stay on
    // another equal record and dangle once that one is deleted.
    FMap.emplace(record, position);
}

void TSortedXFCache::Forget(TXFRecord* record, std::int32_t position,
                            const std::vector<std::unique_ptr<TXFRecord>>& list, bool departing) {
    const auto found = FMap.find(record);
    // The entry may name another equal record; that mapping is still right and stays.
    if (found == FMap.end() || found->second != position) return;
    FMap.erase(found);
    // The list still holds the record at position, so the scan steps over it. On a delete at 3
    // with the only other equal record at 5, the value is mapped to 4; ModifyAt passes departing
    // as false and would get 5.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::int32_t at = static_cast<std::int32_t>(i);
        if (at == position || !list[i]->Equals(*record)) continue;
        FMap.emplace(list[i].get(), departing && at > position ? at - 1 : at);
        return;
    }
}

void TSortedXFCache::Shift(std::int32_t from, std::int32_t delta) {
    for (auto& entry : FMap)
        if (entry.second >= from) entry.second += delta;
}

// ---- TXFRecordList ----

bool TXFRecordList::Find(const TXFRecord& record, std::int32_t& position) const {
    if (FXFLookup.TryGet(record, position)) return true;
    position = -1;
    return false;
}

void TXFRecordList::OnAdd(TXFRecord* record, std::int32_t position) {
    // The record is already in the list, so Count() - 1 means an append with nothing to move.
    // Shift has to come before Set, or the new record's own entry would move too.
    if (position != Count() - 1) FXFLookup.Shift(position, 1);
    FXFLookup.Set(record, position);
}

void TXFRecordList::OnDelete(TXFRecord* record, std::int32_t position) {
    if (FXFLookup.Empty()) return;
    // An entry for an equal record at position + 1 now reads as position, so Forget drops it as
    // well and its scan maps the value again. With equal records at 3 and 4 and the entry on 4,
    // deleting 3 turns the entry into 3, erases it and sets it to 3 again.
    FXFLookup.Shift(position + 1, -1);
    FXFLookup.Forget(record, position, FList, true);
}

void TXFRecordList::ModifyAt(std::int32_t position, const std::function<void(TXFRecord&)>& action) {
    TXFRecord* record = GetItem(position);
    // This must precede the change, while the record still hashes to the bucket its entry is in.
    // The cached hash is cleared after the change so that Set files the record under its new
    // value.
    FXFLookup.Forget(record, position, FList, false);
    record->ClearHashCache();
    action(*record);
    record->ClearHashCache();
    FXFLookup.Set(record, position);
}

void TXFRecordList::Clear() {
    FXFLookup.Clear();
    TOwnedRecordList<TXFRecord>::Clear();
}

void TXFRecordList::TakeFromPxl(TXFRecordList& source, std::int32_t fontOffset, const TWorkbookStyles& sourceGlobals,
                                TWorkbookStyles& targetGlobals) {
    // Taking from itself would extract and append the same records without end.
    if (&source == this) return;
    // The records change on their way out: the source's lookup must not keep them.
    source.FXFLookup.Clear();
    while (source.Count() > 0) {
        std::unique_ptr<TXFRecord> record = source.Extract(0);
        if (record->FontIndex() > 0) {
            const std::int32_t font = fontOffset + record->FontIndex();
            // With fontOffset 3, font 1 gives 4 and is stored as 5; with fontOffset 1, font 2
            // gives 3 and stays 3. Font 0 is left as it is.
            record->SetFontIndex(font > 3 ? font + 1 : font);
        }
        // The two workbooks number their formats differently, so the format travels as its string
        // and takes the index the target's table returns.
        const std::u16string format = sourceGlobals.GetFormats().GetPxlFormatString(record->FormatIndex());
        record->SetFormatIndex(targetGlobals.GetFormats().AddFormat(format));
        record->RemapLists(sourceGlobals.GetBorders(), targetGlobals.GetBorders(), targetGlobals.GetPatterns(),
                           sourceGlobals.GetPatterns());
        record->ClearHashCache();
        Add(std::move(record));
    }
}

void TXFRecordList::UpdateChangedStyleInCellXF(std::int32_t styleXF, const TXFRecord* newStyleRecord,
                                               bool styleDeleted) {
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        if (GetItem(i)->Parent() != styleXF) continue;
        ModifyAt(i, [&](TXFRecord& xf) {
            // A deletion is tested first, so newStyleRecord is ignored then. With neither, the
            // record goes back into the lookup unchanged.
            if (styleDeleted)
                xf.SetParent(0);
            else if (newStyleRecord)
                xf.ApplyLinkedFrom(*newStyleRecord);
        });
    }
}

void TXFRecordList::EnsureDefaultXF(TWorkbookStyles& globals) {
    if (Count() == 0) Add(TXFRecord::Create(TDvrFormat::InitDefault(), true, globals, true));
}

void TXFRecordList::EnsureNormalStyle(TStyleRecordList& styles, TWorkbookStyles& globals) {
    // The style points at position 0 of the style XFs, the one SaveBiff8 writes first.
    if (!styles.HasStyle(u"Normal")) styles.SetStyle(u"Normal", 0);
}

std::int64_t TXFRecordList::TotalSize() {
    // Size and output depend on both lists together, so the one-list calls raise; Biff8Size and
    // SaveBiff8 take the cell XFs as an argument.
    Raise(TEngineError::InternalError);
}

void TXFRecordList::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const {
    if (Count() == 0) return;
    // A cell that names a format the list lacks shows the first one.
    for (const std::int32_t xf : saveData.CellXFs())
        GetItem(xf >= 0 && xf < Count() ? xf : 0)->SaveToPxl(stream, saveData);
}

void TXFRecordList::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    Raise(TEngineError::AdapterInternalError);
}

void TXFRecordList::SaveBiff8(IDataStream& stream, TSaveData& saveData, TXFRecordList& cellXFs,
                              const TWorkbookStyles& globals) {
    const TStyleRecordList& styles = globals.GetStyles();
    const std::int64_t listed = static_cast<std::int64_t>(Count()) + cellXFs.Count();
    // Style XFs take file index 0, share 1 to 14 with the fillers and go on from 16, so the last
    // of those sits at Count() + fillers. Three style XFs without outline styles need 14 fillers
    // and end at 17.
    const std::int32_t fillers = MissingOutlineStyles(styles, Count());
    // Cap 4000 for files older readers open; otherwise what the fields can hold.
    if (Xls97LimitsMode() ? listed > MaxXlsXFIndex
                          : listed + fillers > MaxFileXFCount || Count() + fillers > MaxStyleFileIndex)
        Raise(TEngineError::TooManyCellFormats);
    // Style XF 0 opens the sequence and cell XF 0 takes index 15, so neither list may be empty.
    if (Count() == 0 || cellXFs.Count() == 0) Raise(TEngineError::InternalError);

    std::uint32_t crc = 0;
    GetItem(0)->SaveWithMap(stream, saveData, globals, crc, nullptr);
    // Maps a style XF position to its file index. 0 means not written yet, except at position 0,
    // whose file index really is 0.
    saveData.StyleXFMap.assign(static_cast<std::size_t>(Count()), 0);
    saveData.FillerCount = 0;
    std::vector<std::int32_t>& map = saveData.StyleXFMap;
    for (std::int32_t i = 1; i <= OutlineStyleCount; ++i) {
        const std::int32_t p = OutlineStyleXF(styles, i, Count());
        if (p >= 0) {
            // An XF has one file index, so two outline styles cannot share it.
            if (map[static_cast<std::size_t>(p)] != 0) RaiseFileInvalid();
            GetItem(p)->SaveWithMap(stream, saveData, globals, crc, nullptr);
            map[static_cast<std::size_t>(p)] = i;
        } else {
            ++saveData.FillerCount;
            WriteFillerStyleXF(stream, crc);
        }
    }
    cellXFs.GetItem(0)->SaveWithMap(stream, saveData, globals, crc, &map);
    // Indexes 0 to 15 are taken. With six style XFs and outline styles on positions 2 and 5,
    // positions 1, 3 and 4 get 16, 17 and 18.
    std::int32_t next = 16;
    for (std::int32_t p = 1; p < Count(); ++p) {
        if (map[static_cast<std::size_t>(p)] != 0) continue;
        map[static_cast<std::size_t>(p)] = next++;
        GetItem(p)->SaveWithMap(stream, saveData, globals, crc, nullptr);
    }
    // By now every style position has its file index in the map.
    for (std::int32_t n = 1; n < cellXFs.Count(); ++n)
        cellXFs.GetItem(n)->SaveWithMap(stream, saveData, globals, crc, &map);

    if (AnyNeedsExt(globals) || cellXFs.AnyNeedsExt(globals))
        WriteExts(stream, saveData, globals, map, crc, Count() + cellXFs.Count() + saveData.FillerCount, cellXFs);
}

std::int64_t TXFRecordList::Biff8Size(const TWorkbookStyles& globals, TXFRecordList& cellXFs) const {
    std::int64_t size = 24 * (static_cast<std::int64_t>(Count()) + cellXFs.Count() +
                              MissingOutlineStyles(globals.GetStyles(), Count()));
    // The same condition as in SaveBiff8, or the size would differ from what is written.
    if (AnyNeedsExt(globals) || cellXFs.AnyNeedsExt(globals)) {
        size += 24;
        for (const TXFRecordList* list :
             {static_cast<const TXFRecordList*>(this), static_cast<const TXFRecordList*>(&cellXFs)})
            for (std::int32_t i = 0; i < list->Count(); ++i)
                if (const std::int32_t ext = list->GetItem(i)->ExtSize(globals); ext > 0) size += ext + 4;
    }
    return size;
}

std::vector<bool> TXFRecordList::CollectUsedPaletteEntries(std::int32_t count, const TFontRecordList& fonts,
                                                           const TPatternList& fills,
                                                           const TBorderList& borders) const {
    // A negative count would turn into a huge size_t without the max.
    std::vector<bool> used(static_cast<std::size_t>(std::max(count, 0)), false);
    for (const auto& xf : FList)
        xf->CollectUsedColors(used, fonts, nullptr, nullptr, fills, borders);
    return used;
}

void TXFRecordList::FillFreePaletteEntries(
    std::int32_t count, const TWorkbookStyles& globals, IValueWorkbook* workbook,
    const std::function<void(std::int32_t, std::uint32_t)>& setPaletteColor) const {
    std::vector<bool> used(static_cast<std::size_t>(std::max(count, 0)), false);
    TUsedColorDictionary colors;
    for (const auto& xf : FList)
        xf->CollectUsedColors(used, globals.GetFonts(), workbook, &colors, globals.GetPatterns(), globals.GetBorders());
    std::size_t next = 0;
    // With count 6, index 4 in use and three colours, the first goes to entry 2, the second to
    // entry 4, and the third is dropped for lack of room.
    for (std::int32_t i = 3; i < count && next < colors.Values().size(); ++i) {
        if (used[static_cast<std::size_t>(i)]) continue;
        setPaletteColor(i - 1, colors.Values()[next++]);
    }
}

// ---- TBiff8XFMap ----

void TBiff8XFMap::AddXF(std::unique_ptr<TXFRecord> record) {
    TBiff8XFPos pos;
    // Has to be read before the record is moved into its list.
    pos.IsStyle = record->IsStyle();
    pos.List = pos.IsStyle ? &FStyleXFs : &FCellXFs;
    pos.Index = pos.List->Add(std::move(record));
    // One entry per XF read, whatever position Add returned, so the place in FPositions is the
    // file index.
    FPositions.push_back(pos);
}

std::int32_t TBiff8XFMap::GetCellXF(std::int32_t fileIndex) const {
    if (fileIndex <= 0 || fileIndex >= PositionCount()) return 0;
    const TBiff8XFPos& pos = FPositions[static_cast<std::size_t>(fileIndex)];
    return pos.IsStyle ? 0 : pos.Index;
}

std::int32_t TBiff8XFMap::GetStyleXF(std::int32_t fileIndex) const {
    if (fileIndex < 0 || fileIndex >= PositionCount()) return 0;
    const TBiff8XFPos& pos = FPositions[static_cast<std::size_t>(fileIndex)];
    return pos.IsStyle ? pos.Index : 0;
}

std::int32_t TBiff8XFMap::GetXF(std::int32_t fileIndex, bool& isStyle) const {
    isStyle = false;
    // An index outside the file reads as cell XF 0, since isStyle is already false.
    if (fileIndex < 0 || fileIndex >= PositionCount()) return 0;
    const TBiff8XFPos& pos = FPositions[static_cast<std::size_t>(fileIndex)];
    isStyle = pos.IsStyle;
    return pos.Index;
}

} // namespace sorvelin::engine
