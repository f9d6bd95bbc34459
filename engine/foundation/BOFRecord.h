#pragma once
// The records that frame a BIFF8 substream: BOF opens the workbook globals and
// every sheet and says what the substream holds; EOF closes it.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ExcelFileFormat.h"

namespace sorvelin::engine {

namespace TBOFType {
constexpr std::uint16_t Globals = 0x0005;
constexpr std::uint16_t Worksheet = 0x0010;
constexpr std::uint16_t Chart = 0x0020;
constexpr std::uint16_t MacroSheet = 0x0040;
} // namespace TBOFType

class TBOFRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x0809;

    // Both raise OldExcelVersion when the version word is not 0x0600.
    TBOFRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);
    TBOFRecord(std::int32_t id, TBytes data);

    TRecordPtr ShallowClone() const override;
    // Never encrypted, and always with this system's own stamp.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    // Always the file version this system writes, with the substream type.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;

    std::uint16_t GetSubstreamType() const { return GetWord(2); }
    TExcelFileFormat GetLastSavedVersion() const;
    // Excel for the Mac saved the workbook last: it clears the "saved on Windows" bit and sets
    // "ever saved on a Mac". Other programs leave both clear.
    bool LastSavedOnMac() const;
};

class TEOFRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x000A;

    TEOFRecord() : TxBaseRecord(RecordId, TBytes()) {}
    TEOFRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
        : TxBaseRecord(id, continueRecord, std::move(data)) {}
    TEOFRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}

    TRecordPtr ShallowClone() const override;
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
};

// A BOF from the template of this system, stamped for the application version
// that last edited the workbook; a build above 0 replaces the template's.
std::unique_ptr<TBOFRecord> CreateBOFRecord(std::int32_t lastEditedVersion, std::int32_t build);
// The template with the substream type of a BIFF5 BOF body (globals get CreateBOFRecord(4, 0)).
std::unique_ptr<TBOFRecord> CreateBOFFromBiff5(std::span<const std::uint8_t> biff5Body);
std::unique_ptr<TBOFRecord> CreateWorksheetBOF();
// Sheet kinds 0 and 2 worksheet, 1 chart, 3 macro sheet; anything else keeps the globals type.
std::unique_ptr<TBOFRecord> CreateSheetBOF(std::int32_t sheetKind);

} // namespace sorvelin::engine
