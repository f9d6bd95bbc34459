/*
 * Builds and edits the bodies of small workbook settings records directly in their bytes, so that
 * fields a setter does not touch keep the values the file gave them. The word and cardinal setters
 * first grow a short body to the length their field needs, then write at a fixed offset, while the
 * getters read a default from a body that is too short. Default bodies of future records start
 * from one shared header builder and get their few nonzero bytes afterwards. Writing and measuring
 * the recalculation id branch on the same setting and must agree on the size.
 */
#include "engine/model/SettingsRecords.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

TBytes FutureRecordHeader(std::int32_t id, std::size_t bodySize) {
    // The maximum keeps a smaller bodySize from giving a body without room for the header. The id
    // goes in low byte first: 0x089A is stored as 9A 08.
    TBytes body(std::max<std::size_t>(bodySize, 12), 0);
    body[0] = static_cast<std::uint8_t>(id);
    body[1] = static_cast<std::uint8_t>(id >> 8);
    return body;
}

std::unique_ptr<TBookBoolRecord> TBookBoolRecord::CreateDefault() {
    return std::make_unique<TBookBoolRecord>(TSettingsRecordId::BookBool, TBytes(2, 0));
}

void TBookBoolRecord::SetBits(std::uint16_t mask, bool on) {
    if (Data.size() < 2) Data.resize(2);
    const std::uint16_t value = on ? (GetWord(0) | mask) : (GetWord(0) & ~mask);
    SetWord(0, value);
}

void TBookBoolRecord::SetUpdateLinks(std::int32_t value) {
    // A refused value leaves the stored one as it was; 3 would fit the two bits but is turned away
    // too.
    if (!IsUpdateLinksValue(value)) return;
    if (Data.size() < 2) Data.resize(2);
    // Bits 5 and 6 are cleared before the new value goes in: 2 becomes 0x40, which GetUpdateLinks
    // reads back as 2.
    SetWord(0, static_cast<std::uint16_t>((GetWord(0) & ~0x60) | (value << 5)));
}

TMTRSettingsRecord::TMTRSettingsRecord(std::int32_t id, TBytes data) : TSettingsRecord(id, std::move(data)) {
    // GetThreadCount returns 0 for disabled, so a stored count of 0 would be mistaken for that.
    if (Data.size() >= 22 && GetWord(20) == 0) SetWord(20, 1);
}

std::unique_ptr<TMTRSettingsRecord> TMTRSettingsRecord::CreateDefault() {
    TBytes body = FutureRecordHeader(TSettingsRecordId::MTRSettings, 24);
    // Enabled, not set by the user, with a count of 1: GetThreadCount reads this as -1.
    body[12] = 1;
    body[20] = 1;
    return std::make_unique<TMTRSettingsRecord>(TSettingsRecordId::MTRSettings, std::move(body));
}

std::int32_t TMTRSettingsRecord::GetThreadCount() const {
    const std::uint32_t enabled = DataSize() >= 16 ? GetCardinal(12) : 0;
    const std::uint32_t userSet = DataSize() >= 20 ? GetCardinal(16) : 0;
    if (enabled != 1) return 0;
    if (userSet != 1) return -1;
    // A count beyond what can be set is read as the most that can.
    return DataSize() >= 22 ? std::min<std::int32_t>(GetWord(20), 1024) : 1;
}

void TMTRSettingsRecord::SetThreadCount(std::int32_t value) {
    if (Data.size() < 24) Data.resize(24);
    if (value == 0) {
        SetCardinal(12, 0);
        SetCardinal(16, 0);
        // The count stays 1 while unused, in line with the constructor's rule that 0 is not kept.
        SetCardinal(20, 1);
    } else if (value < 0) {
        SetCardinal(12, 1);
        SetCardinal(16, 0);
        SetCardinal(20, 1);
    } else {
        SetCardinal(12, 1);
        SetCardinal(16, 1);
        SetCardinal(20, static_cast<std::uint32_t>(std::min(value, 1024)));
    }
}

std::unique_ptr<TFlagSettingsRecord> TFlagSettingsRecord::CreateDefault(std::int32_t id) {
    return std::make_unique<TFlagSettingsRecord>(id, FutureRecordHeader(id, 16));
}

void TFlagSettingsRecord::SetFlag(bool value) {
    if (Data.size() < 16) Data.resize(16);
    SetCardinal(12, value ? 1 : 0);
}

std::unique_ptr<TRecalcIdRecord> TRecalcIdRecord::CreateWithBuild(std::uint32_t build) {
    auto record = std::make_unique<TRecalcIdRecord>(TSettingsRecordId::RecalcId, TBytes(8, 0));
    record->SetWord(0, TSettingsRecordId::RecalcId);
    record->SetCardinal(4, build);
    return record;
}

void TRecalcIdRecord::SetBuild(std::uint32_t build) {
    if (Data.size() < 8) Data.resize(8);
    SetCardinal(4, build);
}

void WriteRecalcId(IDataStream& stream, const TSaveData& saveData, std::int32_t setting, TRecalcIdRecord* loaded) {
    if (setting == 0) return;
    if (setting == 1) {
        if (loaded) loaded->SaveToStream(stream, saveData, 0);
        return;
    }
    TRecalcIdRecord::CreateWithBuild(RecalcBuildFor(setting))->SaveToStream(stream, saveData, 0);
}

std::int64_t RecalcIdSize(std::int32_t setting, TRecalcIdRecord* loaded) {
    if (setting == 0) return 0;
    if (setting == 1) return loaded ? loaded->TotalSize() : 0;
    RecalcBuildFor(setting);
    // The four-byte record header and the eight-byte body that CreateWithBuild makes.
    return 12;
}

std::unique_ptr<TBookExtRecord> TBookExtRecord::CreateDefault() {
    TBytes body = FutureRecordHeader(TSettingsRecordId::BookExt, 22);
    // The same number as the body's length; the 2 at byte 20 is BookExtShowInkAnnotation.
    body[12] = 22;
    body[20] = 2;
    return std::make_unique<TBookExtRecord>(TSettingsRecordId::BookExt, std::move(body));
}

void TBookExtRecord::SetFlag(std::uint32_t mask, bool value) {
    // Growing stops at 20, so this does not bring the optional bytes 20 and 21 into being.
    if (Data.size() < 20) Data.resize(20);
    SetCardinal(16, value ? (GetCardinal(16) | mask) : (GetCardinal(16) & ~mask));
}

bool TBookExtRecord::GetByteFlag(std::size_t offset, std::uint8_t mask) const {
    return offset < Data.size() && (Data[offset] & mask) != 0;
}

void TBookExtRecord::SetByteFlag(std::size_t offset, std::uint8_t mask, bool value) {
    if (offset >= Data.size()) return;
    Data[offset] =
        value ? static_cast<std::uint8_t>(Data[offset] | mask) : static_cast<std::uint8_t>(Data[offset] & ~mask);
}

std::unique_ptr<TCodeNameRecord> TCodeNameRecord::CreateWithText(const std::u16string& text) {
    const TExcelString s = TExcelString::Create(nullptr, 2, text, false);
    TBytes body(static_cast<std::size_t>(s.TotalSize()));
    s.WriteTo(body, 0, true);
    return std::make_unique<TCodeNameRecord>(TSettingsRecordId::CodeName, std::move(body));
}

std::u16string TCodeNameRecord::GetText() const {
    std::u16string text;
    // A 16-bit length and an option byte come before the characters, so a shorter body gives empty
    // text.
    if (Data.size() >= 3) ReadBiff8String(true, Data, 0, text);
    return text;
}

std::unique_ptr<TInterfaceHdrRecord> TInterfaceHdrRecord::CreateFromBody(TBytes data) {
    // Low byte first, this is 0x04B0, or 1200.
    if (data.empty()) data = {0xB0, 0x04};
    return std::make_unique<TInterfaceHdrRecord>(TSettingsRecordId::InterfaceHdr, std::move(data));
}

} // namespace sorvelin::engine
