#pragma once
// The small calculation and file settings records of the workbook globals. Each
// keeps its body as read and changes fields in place; the globals create one
// from its default body when a setting is changed on a workbook without it.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class IDataStream;
struct TSaveData;

namespace TSettingsRecordId {
constexpr std::int32_t CodePage = 0x0042;
constexpr std::int32_t ObProj = 0x00D3;
constexpr std::int32_t BookBool = 0x00DA;
constexpr std::int32_t InterfaceHdr = 0x00E1;
constexpr std::int32_t InterfaceEnd = 0x00E2;
constexpr std::int32_t CodeName = 0x01BA;
constexpr std::int32_t ObNoMacros = 0x01BD;
constexpr std::int32_t Excel9File = 0x01C0;
constexpr std::int32_t RecalcId = 0x01C1;
constexpr std::int32_t BookExt = 0x0863;
constexpr std::int32_t Compat12 = 0x088C;
constexpr std::int32_t GuidTypeLib = 0x0897;
constexpr std::int32_t MTRSettings = 0x089A;
constexpr std::int32_t CompressPictures = 0x089B;
constexpr std::int32_t ForceFullCalculation = 0x08A3;
} // namespace TSettingsRecordId

// A raw record that keeps its class on copy.
template <class TSelf> class TSettingsRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override { return TRecordPtr(new TSelf(Id, Data)); }
    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
};

// 12 bytes every future record starts with: its id, flags 0, 8 zero bytes.
TBytes FutureRecordHeader(std::int32_t id, std::size_t bodySize);

class TBookBoolRecord : public TSettingsRecord<TBookBoolRecord> {
public:
    using TSettingsRecord::TSettingsRecord;
    static std::unique_ptr<TBookBoolRecord> CreateDefault();
    bool TestBits(std::uint16_t mask) const { return (Options() & mask) != 0; }
    bool GetSaveExternalLinkValues() const { return !TestBits(0x0001); }
    void SetSaveExternalLinkValues(bool value) { SetBits(0x0001, !value); }
    std::int32_t GetUpdateLinks() const { return (Options() >> 5) & 3; }
    // Only 0 (ask), 1 (never) and 2 (always) are stored.
    void SetUpdateLinks(std::int32_t value);
    static bool IsUpdateLinksValue(std::int32_t value) { return value >= 0 && value <= 2; }
    void SetHideBorders(bool value) { SetBits(0x0100, value); }

private:
    std::uint16_t Options() const { return DataSize() >= 2 ? GetWord(0) : 0; }
    void SetBits(std::uint16_t mask, bool on);
};

class TMTRSettingsRecord : public TSettingsRecord<TMTRSettingsRecord> {
public:
    // A count of 0 read from a file becomes 1.
    TMTRSettingsRecord(std::int32_t id, TBytes data);
    static std::unique_ptr<TMTRSettingsRecord> CreateDefault();
    // 0 disabled, -1 automatic, else the thread count.
    std::int32_t GetThreadCount() const;
    // 0 disables, -1 is automatic, anything else is capped at 1024.
    void SetThreadCount(std::int32_t value);
};

// FORCEFULLCALCULATION, COMPRESSPICTURES and COMPAT12: a header and one 32-bit flag.
class TFlagSettingsRecord : public TSettingsRecord<TFlagSettingsRecord> {
public:
    using TSettingsRecord::TSettingsRecord;
    static std::unique_ptr<TFlagSettingsRecord> CreateDefault(std::int32_t id);
    bool GetFlag() const { return DataSize() >= 16 && GetCardinal(12) == 1; }
    void SetFlag(bool value);
};

class TRecalcIdRecord : public TSettingsRecord<TRecalcIdRecord> {
public:
    using TSettingsRecord::TSettingsRecord;
    static std::unique_ptr<TRecalcIdRecord> CreateWithBuild(std::uint32_t build);
    std::uint32_t GetBuild() const { return DataSize() >= 8 ? GetCardinal(4) : 0; }
    void SetBuild(std::uint32_t build);
};

// By the setting: 0 nothing, 1 the record read (if any), 2 to 8 a new record.
void WriteRecalcId(IDataStream& stream, const TSaveData& saveData, std::int32_t setting, TRecalcIdRecord* loaded);
std::int64_t RecalcIdSize(std::int32_t setting, TRecalcIdRecord* loaded);

// BOOKEXT's flags: in the word at 16, then in the bytes at 20 and 21.
constexpr std::uint32_t BookExtHidePivotList = 0x02, BookExtFilterPrivacy = 0x04;
constexpr std::uint8_t BookExtPromptedSolutions = 0x01, BookExtShowInkAnnotation = 0x02; // byte 20
constexpr std::uint8_t BookExtPublishItems = 0x02, BookExtShowPivotChartFilter = 0x04;   // byte 21

class TBookExtRecord : public TSettingsRecord<TBookExtRecord> {
public:
    using TSettingsRecord::TSettingsRecord;
    static std::unique_ptr<TBookExtRecord> CreateDefault();
    bool GetFlag(std::uint32_t mask) const { return DataSize() >= 20 && (GetCardinal(16) & mask) != 0; }
    void SetFlag(std::uint32_t mask, bool value);
    // Bytes 20 and 21; a body too short reads false and ignores the setter.
    bool GetByteFlag(std::size_t offset, std::uint8_t mask) const;
    void SetByteFlag(std::size_t offset, std::uint8_t mask, bool value);
};

class TCodeNameRecord : public TSettingsRecord<TCodeNameRecord> {
public:
    using TSettingsRecord::TSettingsRecord;
    static std::unique_ptr<TCodeNameRecord> CreateWithText(const std::u16string& text);
    std::u16string GetText() const;
};

class TInterfaceHdrRecord : public TSettingsRecord<TInterfaceHdrRecord> {
public:
    using TSettingsRecord::TSettingsRecord;
    // An empty body becomes the code page 1200.
    static std::unique_ptr<TInterfaceHdrRecord> CreateFromBody(TBytes data);
};

} // namespace sorvelin::engine
