/*
 * Keeps three views of the workbook's sheets in step: the records in sheet order, a map from name
 * to position, and an optional list of ids. Inserting, deleting and renaming update the name map
 * before the records, because the map raises on duplicates and finds the names to shift by reading
 * the records at their old positions. An id list counts only while it has one id per sheet.
 * CheckIds drops it when the counts differ, and from then on an id is the position + 1 and no
 * TABID is written.
 */
#include "engine/model/BoundSheetList.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"

namespace sorvelin::engine {

std::u16string MakeValidSheetName(std::u16string_view text) {
    // The cut comes first, so a quote that becomes the last character through the cut is replaced
    // too. For example, "a/b:c'" gives "a_b.c_".
    std::u16string result(text.substr(0, std::min<std::size_t>(31, text.size())));
    for (char16_t& c : result) {
        switch (c) {
        case u'/':
        case u'\\':
        case u'?':
        case u'[':
        case u']':
        case u'*':
            c = u'_';
            break;
        case u':':
            c = u'.';
            break;
        default:
            break;
        }
    }
    if (result.empty()) return u" ";
    if (result.back() == u'\'') result.back() = u'_';
    return result;
}

// ---- TBoundSheetRecordList ----

std::int32_t TBoundSheetRecordList::GetVisibility(std::int32_t index) const {
    // The record stores 0 visible, 1 hidden, 2 very hidden, which is not the numbering of
    // TSheetVisibility; a stored 3 reads as Visible.
    switch (Record(index).GetOptionFlags() & 3) {
    case 1:
        return TSheetVisibility::Hidden;
    case 2:
        return TSheetVisibility::VeryHidden;
    default:
        return TSheetVisibility::Visible;
    }
}

void TBoundSheetRecordList::SetVisibility(std::int32_t index, std::int32_t value) {
    TBoundSheetRecord& r = Record(index);
    const std::uint8_t bits = value == TSheetVisibility::Hidden ? 1 : value == TSheetVisibility::VeryHidden ? 2 : 0;
    // Only the two low bits change: 0x05 set to VeryHidden gives 0x04 | 2 = 0x06.
    r.SetVisibility(static_cast<std::uint8_t>((r.GetVisibility() & ~3) | bits));
}

// ---- TSheetNameList ----

TSheetNameList::TSheetNameList()
    : FNames(16, TStringComparerHash{&GetCaseInsensitiveComparer()},
             TStringComparerEqual{&GetCaseInsensitiveComparer()}) {}

// The names to move are read from the records, so these must still be in the order from before the
// insert or delete. Without records nothing moves.
void TSheetNameList::Shift(const TBoundSheetRecordList* records, std::int32_t from, std::int32_t delta) {
    if (!records) return;
    for (std::int32_t i = std::max(from, 0); i < records->GetCount(); ++i) {
        auto it = FNames.find(records->GetSheetName(i));
        if (it != FNames.end()) it->second += delta;
    }
}

void TSheetNameList::AddName(const TBoundSheetRecordList* records, std::int32_t shiftFrom, std::int32_t index,
                             const std::u16string& name) {
    // Raised before the shift, so a duplicate leaves the positions as they were.
    if (FNames.count(name)) Raise(TEngineError::SheetNameExists, {name});
    Shift(records, shiftFrom, 1);
    FNames.emplace(name, index);
}

std::u16string TSheetNameList::InsertUniqueName(const TBoundSheetRecordList* records, std::int32_t shiftFrom,
                                                std::int32_t index, const std::u16string& prefix) {
    // With Sheet1 and Sheet3 present the count is 2, so Sheet3 is tried first, found taken, and
    // Sheet4 is used.
    std::int64_t i = Count() + 1;
    std::u16string name;
    for (;; ++i) {
        const std::string digits = std::to_string(i);
        name = prefix + std::u16string(digits.begin(), digits.end());
        if (!FNames.count(name)) break;
    }
    AddName(records, shiftFrom, index, name);
    return name;
}

void TSheetNameList::RemoveName(const std::u16string& name, const TBoundSheetRecordList* records, std::int32_t index) {
    FNames.erase(name);
    Shift(records, index + 1, -1);
}

void TSheetNameList::Rename(const std::u16string& oldName, const std::u16string& newName) {
    if (oldName == newName) return;
    auto old = FNames.find(oldName);
    assert(old != FNames.end());
    if (old == FNames.end()) Raise(TEngineError::InternalError);
    const std::int32_t position = old->second;
    auto other = FNames.find(newName);
    // A change of case finds the sheet's own entry and is let through. The old key must then be
    // erased first, or emplace would find it equal and keep the old spelling.
    if (other != FNames.end() && other->second != position) Raise(TEngineError::SheetNameExists, {newName});
    FNames.erase(old);
    FNames.emplace(newName, position);
}

std::int32_t TSheetNameList::IndexOf(std::u16string_view name) const {
    auto it = FNames.find(name);
    return it == FNames.end() ? -1 : it->second;
}

std::int32_t TSheetNameList::IndexOfOrRaise(std::u16string_view name) const {
    const std::int32_t result = IndexOf(name);
    if (result < 0) Raise(TEngineError::SheetDoesNotExist, {std::u16string(name)});
    return result;
}

// ---- TBoundSheetList ----

TBoundSheetList::TBoundSheetList() = default;
TBoundSheetList::~TBoundSheetList() = default;

void TBoundSheetList::CheckIndex(std::int32_t index) const {
    if (index < 0 || index >= Count()) Raise(TEngineError::SheetNumberInvalid, {index, 0, Count() - 1});
}

void TBoundSheetList::Add(std::unique_ptr<TBoundSheetRecord> record) {
    // The name takes the position the record is about to get, and a duplicate raises before the
    // record is appended. No id is added here.
    FSheetNames.AddName(nullptr, 0, Count(), record->GetSheetName());
    FRecords.Add(TBoundSheetRecordList::TItemPtr(record.release()));
}

void TBoundSheetList::AddSheetId(std::uint32_t id) {
    FSheetIds.push_back(id);
    FMaxSheetId = std::max(FMaxSheetId, id);
}

// Reads 16-bit ids in sheet order: words 1, 3, 2 give those ids and a maximum of 3. A single zero
// id discards the whole list, and an odd last byte is ignored.
void TBoundSheetList::LoadTabId(const TxBaseRecord& record) {
    FMaxSheetId = 0;
    FSheetIds.clear();
    for (std::int32_t p = 0; p + 2 <= record.DataSize(); p += 2) {
        const std::uint16_t id = record.GetWord(static_cast<std::size_t>(p));
        if (id == 0) {
            FSheetIds.clear();
            FMaxSheetId = 0;
            return;
        }
        AddSheetId(id);
    }
}

void TBoundSheetList::CheckIds() {
    if (!FSheetIds.empty() && static_cast<std::int32_t>(FSheetIds.size()) != Count()) FSheetIds.clear();
}

void TBoundSheetList::TakeFrom(TBoundSheetList& other) {
    if (&other == this) return;
    FRecords.TakeRecordsFrom(other.FRecords);
    FSheetNames = std::move(other.FSheetNames);
    other.FSheetNames.Clear();
    FSheetIds = std::move(other.FSheetIds);
    other.FSheetIds.clear();
    FMaxSheetId = std::exchange(other.FMaxSheetId, 0);
}

void TBoundSheetList::InsertSheet(std::int32_t index, std::uint16_t optionWord, const std::u16string& namePrefix) {
    if (index < 0 || index > Count()) Raise(TEngineError::SheetNumberInvalid, {index, 0, Count()});
    CheckIds();
    if (!FSheetIds.empty()) {
        // A new id follows the maximum, not the position: ids 1, 2, 5 with an insert at 1 become
        // 1, 6, 2, 5. Past 4112 ids, or with an id above 0xFFFE, the whole list is given up.
        ++FMaxSheetId;
        FSheetIds.insert(FSheetIds.begin() + index, FMaxSheetId);
        if (FSheetIds.size() > static_cast<std::size_t>(MaxTabIds) || FMaxSheetId > 0xFFFE) {
            FSheetIds.clear();
            FMaxSheetId = 0;
        }
    }
    const std::u16string name = FSheetNames.InsertUniqueName(&FRecords, index, index, namePrefix);
    FRecords.Insert(index, TBoundSheetRecordList::TItemPtr(TBoundSheetRecord::Create(optionWord, name, 0).release()));
}

void TBoundSheetList::DeleteSheet(std::int32_t index) {
    CheckIndex(index);
    CheckIds();
    // FMaxSheetId stays, so a later insert does not hand out the deleted sheet's id again.
    if (!FSheetIds.empty()) FSheetIds.erase(FSheetIds.begin() + index);
    FSheetNames.RemoveName(FRecords.GetSheetName(index), &FRecords, index);
    FRecords.Delete(index);
}

void TBoundSheetList::Rename(std::int32_t index, const std::u16string& name) {
    CheckIndex(index);
    FSheetNames.Rename(FRecords.GetSheetName(index), name);
    FRecords.SetSheetName(index, name);
}

std::uint32_t TBoundSheetList::GetSheetId(std::int32_t index) {
    CheckIds();
    if (index >= 0 && index < static_cast<std::int32_t>(FSheetIds.size()))
        return FSheetIds[static_cast<std::size_t>(index)];
    return static_cast<std::uint32_t>(index + 1);
}

void TBoundSheetList::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const {
    for (std::int32_t i = 0; i < FRecords.GetCount(); ++i)
        if (saveData.MapSheet(i) >= 0) FRecords.GetItem(i)->SaveToPxl(stream, saveData);
}

void TBoundSheetList::SaveOne(IDataStream& stream, const TSaveData& saveData, std::int32_t index) {
    CheckIndex(index);
    FRecords.Record(index).SaveToStream(stream, saveData, 0);
}

std::int64_t TBoundSheetList::OneSize(std::int32_t index) {
    CheckIndex(index);
    return FRecords.Record(index).TotalSize();
}

std::int64_t TBoundSheetList::TabIdSize() {
    CheckIds();
    const auto n = static_cast<std::int32_t>(FSheetIds.size());
    // Three sheets with ids take 4 + 2 * 3 = 10 bytes. WriteTabId asks here too, so size and
    // output agree.
    if (n > MaxTabIds || n != Count() || n == 0) return 0;
    return 4 + 2 * static_cast<std::int64_t>(n);
}

void TBoundSheetList::WriteTabId(IDataStream& stream) {
    if (TabIdSize() == 0) return;
    stream.WriteHeader(TabIdId, static_cast<std::uint16_t>(2 * FSheetIds.size()));
    for (std::uint32_t id : FSheetIds)
        stream.WriteWord(static_cast<std::uint16_t>(id));
}

} // namespace sorvelin::engine
