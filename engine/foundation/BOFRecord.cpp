/*
 * Checks, builds and writes the records that open and close a BIFF8 substream. New BOFs all start
 * from one 16-byte template in which only the type word is set, and CreateBOFRecord then patches
 * the version bytes of a globals BOF. Those bytes serve the in-memory queries about who saved the
 * workbook last: writing to a BIFF stream replaces bytes 4 to 13 with a fixed stamp, whatever the
 * record held.
 */
#include "engine/foundation/BOFRecord.h"

#include <array>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"

namespace sorvelin::engine {

namespace {

constexpr std::array<std::uint8_t, 16> BOFTemplate = {0x00, 0x06, 0x05, 0x00, 0xAA, 0x1F, 0xCD, 0x07,
                                                      0xC9, 0x00, 0x01, 0x00, 0x06, 0x04, 0x00, 0x00};

// The version is stored low byte first, so 00 06 reads as 0x0600. A body shorter than two bytes
// raises the same error.
void CheckVersion(const TBytes& data) {
    if (data.size() < 2 || (data[0] | (data[1] << 8)) != 0x0600) Raise(TEngineError::OldExcelVersion);
}

// Writes the type low byte first at offset 2: 0x0010 becomes 10 00. Bytes 0 and 1 stay 00 06,
// which the constructor's version check needs.
std::unique_ptr<TBOFRecord> FromTemplate(std::uint16_t type) {
    TBytes body(BOFTemplate.begin(), BOFTemplate.end());
    body[2] = static_cast<std::uint8_t>(type);
    body[3] = static_cast<std::uint8_t>(type >> 8);
    return std::make_unique<TBOFRecord>(TBOFRecord::RecordId, std::move(body));
}

} // namespace

TBOFRecord::TBOFRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
    : TxBaseRecord(id, continueRecord, std::move(data)) {
    CheckVersion(Data);
}

TBOFRecord::TBOFRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {
    CheckVersion(Data);
}

TRecordPtr TBOFRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TBOFRecord>(Id, Data).release());
}

TRecordPtr TEOFRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TEOFRecord>(Id, Data).release());
}

bool TBOFRecord::LastSavedOnMac() const {
    constexpr std::uint32_t SavedOnWindows = 0x01, EverSavedOnMac = 0x10;
    // The history flags take bytes 8 to 11, so a shorter body answers false instead of being read
    // past its end.
    if (Data.size() < 12) return false;
    const std::uint32_t history = GetCardinal(8);
    return (history & SavedOnWindows) == 0 && (history & EverSavedOnMac) != 0;
}

// Byte 13 decides; a body too short to have it counts as 0 and gives v2003. Value 8 covers two
// versions, told apart by the build word at offset 4: 16729 gives v2016, 16730 gives v2019. Values
// 5 and above 8 give v2019.
TExcelFileFormat TBOFRecord::GetLastSavedVersion() const {
    const std::uint8_t saved = Data.size() > 13 ? Data[13] : 0;
    if (saved <= 3) return TExcelFileFormat::v2003;
    switch (saved) {
    case 4:
        return TExcelFileFormat::v2007;
    case 6:
        return TExcelFileFormat::v2010;
    case 7:
        return TExcelFileFormat::v2013;
    case 8:
        return GetWord(4) <= 16729 ? TExcelFileFormat::v2016 : TExcelFileFormat::v2019;
    default:
        return TExcelFileFormat::v2019;
    }
}

void TBOFRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    if (saveData.RepeatableOptions & 8) return;
    static constexpr std::uint8_t OldStamp[9] = {0x1C, 0x20, 0xCD, 0x07, 0xC9, 0xC0, 0x00, 0x00, 0x06};
    static constexpr std::uint8_t Stamp[9] = {0xAA, 0x1F, 0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06};
    const bool old = saveData.BiffVersionOption == 1;
    const std::uint8_t saved = old ? 3 : 4;
    const auto size = static_cast<std::int32_t>(Data.size());
    // The stamp ends at byte 13, so 14 bytes are the least that can take it.
    if (size < 14) {
        // A damaged BOF too short for the stamp goes out as it was read.
        SaveDataToStream(stream, Data);
        return;
    }
    // The header can announce the original size because the pieces add up to it: 4 bytes kept, 9
    // of stamp, 1 version byte and the remaining size - 14.
    stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(size));
    stream.WriteRaw(Data, 4);
    stream.WriteRaw(std::span<const std::uint8_t>(old ? OldStamp : Stamp, 9), 9);
    stream.WriteRaw(std::span<const std::uint8_t>(&saved, 1), 1);
    stream.WriteRawFrom(Data, 14, size - 14);
}

std::unique_ptr<TBOFRecord> CreateBOFRecord(std::int32_t lastEditedVersion, std::int32_t build) {
    auto bof = FromTemplate(TBOFType::Globals);
    TBytes& d = bof->Data;
    if (build > 0) bof->SetWord(4, static_cast<std::uint16_t>(build));
    if (lastEditedVersion == 5) {
        d[13] = 6;
    } else if (lastEditedVersion > 5) {
        // A build of 0 or less also lands here and keeps the template's build word. From 14420 on,
        // byte 13 becomes 8, and GetLastSavedVersion then needs the build word to choose between
        // v2016 and v2019.
        if (build < 14420) {
            d[13] = 7;
            d[10] = 1;
            d[9] |= 0xC0;
        } else {
            d[13] = 8;
            d[10] = 2;
            d[9] &= 0x3F;
        }
    }
    return bof;
}

// Only the type word is taken over; a body of fewer than four bytes counts as globals. The rest
// comes from the template, since the constructor accepts no version word but 0x0600.
std::unique_ptr<TBOFRecord> CreateBOFFromBiff5(std::span<const std::uint8_t> biff5Body) {
    const std::uint16_t type =
        biff5Body.size() >= 4 ? static_cast<std::uint16_t>(biff5Body[2] | (biff5Body[3] << 8)) : TBOFType::Globals;
    if (type == TBOFType::Globals) return CreateBOFRecord(4, 0);
    return FromTemplate(type);
}

std::unique_ptr<TBOFRecord> CreateWorksheetBOF() {
    return FromTemplate(TBOFType::Worksheet);
}

std::unique_ptr<TBOFRecord> CreateSheetBOF(std::int32_t sheetKind) {
    switch (sheetKind) {
    case 0:
    case 2:
        return FromTemplate(TBOFType::Worksheet);
    case 1:
        return FromTemplate(TBOFType::Chart);
    case 3:
        return FromTemplate(TBOFType::MacroSheet);
    default:
        return FromTemplate(TBOFType::Globals);
    }
}

} // namespace sorvelin::engine

namespace sorvelin::engine {

// Writes the marker byte 9, the file version and the type. The record's own version word and stamp
// are not used.
void TBOFRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteByte(9);
    stream.WriteWord(PxlFileVersion);
    stream.WriteWord(GetSubstreamType());
}

void TEOFRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteByte(10);
}

} // namespace sorvelin::engine
