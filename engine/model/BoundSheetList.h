#pragma once
// The workbook's sheet directory: one BOUNDSHEET per sheet, the sheet ids that
// TABID and the xlsx sheetId carry, and the index from sheet name to sheet
// position. Names are unique ignoring the case of ASCII letters.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/StringComparers.h"
#include "engine/model/BaseRecordList.h"
#include "engine/model/BoundSheetRecord.h"

namespace sorvelin::engine {

class TPxlSaveData;
class TPxlStream;

// At most 31 characters; "/", "\", "?", "[", "]", "*" become "_" and ":" ".";
// empty becomes " "; a final "'" becomes "_".
std::u16string MakeValidSheetName(std::u16string_view text);

namespace TSheetVisibility {
constexpr std::int32_t Hidden = 0;
constexpr std::int32_t VeryHidden = 1;
constexpr std::int32_t Visible = 2;
} // namespace TSheetVisibility

class TBoundSheetRecordList : public TBaseRecordList<TBoundSheetRecord> {
public:
    TBoundSheetRecord& Record(std::int32_t index) const { return *GetItem(index); }
    std::u16string GetSheetName(std::int32_t index) const { return Record(index).GetSheetName(); }
    // InvalidString above 255 characters.
    void SetSheetName(std::int32_t index, const std::u16string& name) { Record(index).SetSheetName(name); }
    // TSheetVisibility values.
    std::int32_t GetVisibility(std::int32_t index) const;
    void SetVisibility(std::int32_t index, std::int32_t value);
};

class TSheetNameList : public TDevuRerObject {
public:
    TSheetNameList();
    // SheetNameExists when present; otherwise the sheets of records from
    // shiftFrom on move up one position and the name takes index.
    void AddName(const TBoundSheetRecordList* records, std::int32_t shiftFrom, std::int32_t index,
                 const std::u16string& name);
    // prefix + the first free number from count + 1; returns the name added.
    std::u16string InsertUniqueName(const TBoundSheetRecordList* records, std::int32_t shiftFrom, std::int32_t index,
                                    const std::u16string& prefix);
    // The sheets of records after index move down one position.
    void RemoveName(const std::u16string& name, const TBoundSheetRecordList* records, std::int32_t index);
    // SheetNameExists when newName belongs to another sheet.
    void Rename(const std::u16string& oldName, const std::u16string& newName);
    std::int32_t IndexOf(std::u16string_view name) const;
    // SheetDoesNotExist for a missing name.
    std::int32_t IndexOfOrRaise(std::u16string_view name) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FNames.size()); }
    void Clear() { FNames.clear(); }

private:
    void Shift(const TBoundSheetRecordList* records, std::int32_t from, std::int32_t delta);

    std::unordered_map<std::u16string, std::int32_t, TStringComparerHash, TStringComparerEqual> FNames;
};

class TBoundSheetList : public TDevuRerObject {
public:
    static constexpr std::uint16_t TabIdId = 0x13D;
    static constexpr std::int32_t MaxTabIds = 4112;

    TBoundSheetList();
    ~TBoundSheetList() override;

    TBoundSheetRecordList& Records() { return FRecords; }
    const TBoundSheetRecordList& Records() const { return FRecords; }
    TSheetNameList& SheetNames() { return FSheetNames; }
    const TSheetNameList& SheetNames() const { return FSheetNames; }
    std::int32_t Count() const { return FRecords.GetCount(); }

    // Registers the name at the end (SheetNameExists on a duplicate) and appends.
    void Add(std::unique_ptr<TBoundSheetRecord> record);
    void AddSheetId(std::uint32_t id);
    void LoadTabId(const TxBaseRecord& record);
    void InsertSheet(std::int32_t index, std::uint16_t optionWord, const std::u16string& namePrefix);
    void DeleteSheet(std::int32_t index);
    // SheetNameExists when another sheet has the name; a change of case only renames.
    void Rename(std::int32_t index, const std::u16string& name);
    std::uint32_t GetSheetId(std::int32_t index);
    std::uint32_t MaxSheetId() const { return FMaxSheetId; }
    const std::vector<std::uint32_t>& SheetIds() const { return FSheetIds; }
    // Ids whose count differs from the sheets are dropped.
    void CheckIds();
    // Frees this directory and takes the other's records, names and ids; the other is left empty.
    void TakeFrom(TBoundSheetList& other);

    void SaveToStream(IDataStream& stream, const TSaveData& saveData) { FRecords.SaveToStream(stream, saveData); }
    std::int64_t TotalSize() { return FRecords.TotalSize(); }
    // Only the sheets the file holds.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const;
    // SheetNumberInvalid outside the sheets.
    void SaveOne(IDataStream& stream, const TSaveData& saveData, std::int32_t index);
    std::int64_t OneSize(std::int32_t index);
    void WriteTabId(IDataStream& stream);
    std::int64_t TabIdSize();

private:
    void CheckIndex(std::int32_t index) const;

    TSheetNameList FSheetNames;
    TBoundSheetRecordList FRecords;
    std::vector<std::uint32_t> FSheetIds;
    std::uint32_t FMaxSheetId = 0;
};

} // namespace sorvelin::engine
