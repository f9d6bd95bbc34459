#pragma once
// Named cell styles: a name bound to a style XF, stored as a STYLE record
// with its STYLEEXT companion. The list is sorted by name and looked up by
// name, both ignoring letter case. Also the table of the built-in styles.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/OwnedRecordList.h"
#include "engine/foundation/StringComparers.h"

namespace sorvelin::engine {

class TBiff8XFMap;
class TEncoding;
class TXFRecordList;

constexpr std::int32_t StyleRecordId = 0x0293;
constexpr std::int32_t StyleExRecordId = 0x0892;
// STYLEEXT property blocks this long or longer are dropped.
constexpr std::size_t MaxStyleExPropsSize = 7000;

// Ids 1 and 2 take the outline level (0-based) as level + 1 after their name.
std::u16string BuiltInStyleName(std::int32_t id, std::int32_t level);
std::int32_t BuiltInStyleCategory(std::int32_t id);
void BuiltInStyleFormat(std::int32_t id, TDvrFormat& format);
// The built-in id of a name, -1 for none; level for RowLevel_n / ColLevel_n.
std::int32_t ParseBuiltInStyleName(const std::u16string& name, std::int32_t& level);
// NameEmpty for an empty name, 156 for 256 characters or more; without
// raise both give the empty string.
std::u16string ValidateStyleName(const std::u16string& name, bool raise);

// A STYLEEXT record as read.
class TStyleExRecord : public TxBaseRecord {
public:
    TStyleExRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
        : TxBaseRecord(id, continueRecord, std::move(data)) {}
    // Bounds are checked; a body too short raises RangeCheck.
    bool IsBuiltIn() const { return (Byte(12) & 1) != 0; }
    bool IsHidden() const { return (Byte(12) & 2) != 0; }
    bool IsCustom() const { return (Byte(12) & 4) != 0; }
    std::int32_t Category() const { return Byte(13); }
    std::int32_t BuiltInId() const { return Byte(14); }
    std::u16string GetName() const;
    TBytes GetXFProps() const;
    TRecordPtr ShallowClone() const override;

private:
    std::uint8_t Byte(std::size_t offset) const;
};

class TStyleRecord : public TBaseRecord {
public:
    static std::unique_ptr<TStyleRecord> CreateFromValues(const std::u16string& name, std::int32_t category,
                                                          bool custom, bool hidden, std::int32_t level,
                                                          std::int32_t builtInId, std::int32_t styleXF);
    // From a STYLE body (BIFF8 without encoding).
    static std::unique_ptr<TStyleRecord> Create(const TEncoding* encoding, const TBiff8XFMap* map,
                                                std::span<const std::uint8_t> data);
    static std::unique_ptr<TStyleRecord> CreateBuiltIn(std::int32_t id, std::int32_t styleXF, std::int32_t level);
    static std::unique_ptr<TStyleRecord> CreateUser(const std::u16string& name, std::int32_t styleXF, bool hidden);
    static std::unique_ptr<TStyleRecord> CreateFull(const std::u16string& name, std::int32_t styleXF,
                                                    std::int32_t builtInId, bool custom, bool hidden,
                                                    std::int32_t level);
    TStyleRecord(const TStyleRecord& source);
    TStyleRecord& operator=(const TStyleRecord&) = delete;

    void ApplyStyleExt(const TStyleExRecord& ext);
    bool IsBuiltIn() const { return FBuiltInId >= 0; }
    void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record) {
        AddToFutureStorage(FFutureStorage, std::move(record));
    }
    // Children kept from a file, written back after the modelled ones; may be null.
    const TFutureStorage* KeptChildren() const { return FFutureStorage.get(); }
    void Rename(const std::u16string& name);

    const std::u16string& Name() const { return FStyleName; }
    std::int32_t Category() const { return FCategory; }
    std::int32_t StyleXF() const { return FStyleXF; }
    void SetStyleXF(std::int32_t value) { FStyleXF = value; }
    std::int32_t BuiltInId() const { return FBuiltInId; }
    std::int32_t Level() const { return FLevel; }
    bool Hidden() const { return FStyleHidden; }
    bool Custom() const { return FStyleCustom; }
    const TBytes& XFProps() const { return FXFProps; }
    void ClearXFProps() { FXFProps.clear(); }
    bool Placeholder() const { return FPlaceholder; }
    void SetPlaceholder(bool value) { FPlaceholder = value; }

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return StyleRecordId; }
    // Uses the style map of the save data; TooManyCellFormats above file XF 4000.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;
    // Names ignoring letter case.
    std::int32_t CompareRec(const TBaseRecord& other) const override;

private:
    TStyleRecord() = default;
    bool WritesBuiltInBody() const { return FBuiltInId >= 0 && FBuiltInId <= 9; }
    bool WritesStyleEx() const { return FBuiltInId > 9 || !FXFProps.empty(); }
    std::int32_t StyleBodySize() const;
    std::int32_t StyleExBodySize() const;

    std::u16string FStyleName;
    std::int32_t FCategory = 0;
    std::int32_t FStyleXF = 0;
    std::int32_t FBuiltInId = -1;
    std::int32_t FLevel = -1;
    bool FStyleHidden = false;
    bool FStyleCustom = false;
    TBytes FXFProps;
    bool FPlaceholder = false;
    std::unique_ptr<TFutureStorage> FFutureStorage;
};

class TStyleRecordList : public TOwnedRecordList<TStyleRecord> {
public:
    bool TryGetStyle(const std::u16string& name, TStyleRecord*& record) const;
    bool HasStyle(const std::u16string& name) const;
    // The style XF of a style, -1 when missing.
    std::int32_t IndexOfStyle(const std::u16string& name) const;
    // Position outside the list: StyleNotFound.
    std::u16string GetStyleName(std::int32_t position) const;
    std::int32_t GetStyleXF(std::int32_t position) const;
    std::u16string GetStyleNameForXF(std::int32_t styleXF) const;
    void SetStyle(const std::u16string& name, std::int32_t styleXF);
    void RenameStyle(const std::u16string& oldName, const std::u16string& newName);
    void DeleteStyle(const std::u16string& name, TXFRecordList& cellXFs);
    void ApplyStyleExt(const TStyleExRecord& ext);
    // Placeholders for the outline styles that are missing.
    void EnsureLevelStyles();

    void Clear() override;

protected:
    void OnAdd(TStyleRecord* record, std::int32_t position) override;
    void OnDelete(TStyleRecord* record, std::int32_t position) override;

private:
    // Sorted position of a name (case-insensitive), or the insertion point.
    bool FindByName(const std::u16string& name, std::int32_t& position);

    TStyleRecord* FNormalStyle = nullptr;
    std::unordered_map<std::u16string, TStyleRecord*, TStringComparerHash, TStringComparerEqual> FStylesByName;
};

} // namespace sorvelin::engine
