#pragma once
// A sheet entry of the workbook globals (BOUNDSHEET): where the sheet's BOF
// stands in the workbook stream, its visibility and kind, and its name. The
// body is the storage; the stream offset is never encrypted.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TBoundSheetRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x0085;

    // A worksheet entry at offset 0.
    TBoundSheetRecord(std::u16string name, std::uint8_t visibility);
    TBoundSheetRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);
    TBoundSheetRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}

    // Options word: visibility in the low byte, sheet kind in the high byte.
    // InvalidString for a name of more than 255 characters.
    static std::unique_ptr<TBoundSheetRecord> Create(std::uint16_t optionFlags, const std::u16string& name,
                                                     std::uint32_t offset);
    // Offset 0, keeping the package reference of an xlsx sheet.
    static std::unique_ptr<TBoundSheetRecord> CreateWithName(std::uint16_t optionFlags, std::u16string packageRef,
                                                             const std::u16string& name);

    TRecordPtr ShallowClone() const override;
    // The offset goes out raw, the rest through the stream's encryption.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;

    std::u16string GetSheetName() const;
    void SetSheetName(const std::u16string& name);
    std::uint32_t GetOffset() const { return GetCardinal(0); }
    void SetOffset(std::uint32_t value) { SetCardinal(0, value); }
    std::uint16_t GetOptionFlags() const { return GetWord(4); }
    // As stored: 0 visible, 1 hidden, 2 very hidden.
    std::uint8_t GetVisibility() const { return Data.at(4); }
    void SetVisibility(std::uint8_t value) { Data.at(4) = value; }
    // 0 worksheet or dialog sheet, 1 macro sheet, 2 chart, 6 VBA module.
    std::uint8_t GetSheetKind() const { return Data.at(5); }
    void SetSheetKind(std::uint8_t value) { Data.at(5) = value; }

    // Package reference of a sheet read from xlsx; never written to BIFF8.
    std::u16string PackageRef;
};

} // namespace sorvelin::engine
