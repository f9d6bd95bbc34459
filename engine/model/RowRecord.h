#pragma once
// The ROW record of a row: height, format, outline level and options. The
// row's number and column span are not kept: the row list knows the first and
// the cell store recomputes the second when it saves.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/foundation/BaseRowColRecord.h"
#include "engine/foundation/FutureStorage.h"

namespace sorvelin::engine {

constexpr std::int32_t RowRecordId = 0x0208;
// Highest row height in twips.
constexpr std::int32_t MaxRowHeight = 8192;

// Bits of the option byte.
namespace TRowOptions {
constexpr std::uint8_t OutlineMask = 0x07;
constexpr std::uint8_t Collapsed = 0x10;
constexpr std::uint8_t Hidden = 0x20;
constexpr std::uint8_t CustomHeight = 0x40;
constexpr std::uint8_t HasFormat = 0x80;
} // namespace TRowOptions

// Positions in the extra flags.
namespace TRowFlag {
constexpr std::int32_t ThickTop = 1;
constexpr std::int32_t ThickBottom = 2;
constexpr std::int32_t Phonetic = 4;
constexpr std::int32_t Autofit1 = 8;
constexpr std::int32_t Autofit2 = 16;
} // namespace TRowFlag

// Stored-to-model XF translation while a file loads.
class IXFMap {
public:
    virtual ~IXFMap() = default;
    virtual std::int32_t GetCellXF(std::int32_t storedXF) const = 0;
};

class TRowRecord : public TBaseRowColRecord {
public:
    // Height capped, options 0, XF 0.
    explicit TRowRecord(std::int32_t height);
    TRowRecord(TRowRecord&& other) noexcept = default;
    TRowRecord& operator=(TRowRecord&& other) noexcept = default;
    static std::unique_ptr<TRowRecord> Create(std::int32_t height) { return std::make_unique<TRowRecord>(height); }
    // From the body of a stored ROW record; FileInvalid when short.
    static std::unique_ptr<TRowRecord> CreateFromData(std::span<const std::uint8_t> data, const IXFMap* xfMap);
    static std::unique_ptr<TRowRecord> CreateWithValues(std::int32_t xf, bool thickBottom, bool thickTop, bool phonetic,
                                                        std::int32_t outlineLevel, bool hidden, bool collapsed,
                                                        bool customHeight, std::int32_t height, bool hasFormat);

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return RowRecordId; }
    // A ROW record is only saved with its column span (SaveWithSpan): InternalError.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSizeNoHeaders() override { return 16; }
    std::int32_t GetPxlType() const override { return 8; }

    // The option byte + 256.
    std::int32_t GetOptions() const { return FOptions + 256; }
    void SetOptions(std::int32_t value) { FOptions = static_cast<std::uint8_t>(value); }
    std::int32_t GetOutlineLevel() const { return FOptions & TRowOptions::OutlineMask; }
    void SetOutlineLevel(std::int32_t level);
    bool IsCollapsed() const { return (FOptions & TRowOptions::Collapsed) != 0; }
    void SetCollapsed(bool value) { SetOption(TRowOptions::Collapsed, value); }
    bool IsHidden() const { return (FOptions & TRowOptions::Hidden) != 0; }
    void SetHidden(bool value) { SetOption(TRowOptions::Hidden, value); }
    bool IsAutoHeight() const { return (FOptions & TRowOptions::CustomHeight) == 0; }
    void SetCustomHeight() { SetOption(TRowOptions::CustomHeight, true); }
    void ClearCustomHeight() { SetOption(TRowOptions::CustomHeight, false); }
    bool HasFormat() const { return (FOptions & TRowOptions::HasFormat) != 0; }

    std::int32_t GetXF() const { return HasFormat() ? FXF : 0; }
    void SetXF(std::int32_t xf);
    std::int32_t GetHeight() const { return FHeight; }
    void SetHeight(std::int32_t height);
    std::uint16_t GetReserved() const { return FReserved; }

    // Position outside 0..31 changes nothing.
    void SetFlag(std::int32_t position, bool on);
    bool GetFlag(std::int32_t position) const;
    bool GetThickTop() const { return GetFlag(TRowFlag::ThickTop); }
    void SetThickTop(bool on) { SetFlag(TRowFlag::ThickTop, on); }
    bool GetThickBottom() const { return GetFlag(TRowFlag::ThickBottom); }
    void SetThickBottom(bool on) { SetFlag(TRowFlag::ThickBottom, on); }
    bool GetPhonetic() const { return GetFlag(TRowFlag::Phonetic); }
    void SetPhonetic(bool on) { SetFlag(TRowFlag::Phonetic, on); }
    bool GetAutofit1() const { return GetFlag(TRowFlag::Autofit1); }
    void SetAutofit1(bool on) { SetFlag(TRowFlag::Autofit1, on); }
    bool GetAutofit2() const { return GetFlag(TRowFlag::Autofit2); }
    void SetAutofit2(bool on) { SetFlag(TRowFlag::Autofit2, on); }

    // Autofit options; rows that never set them keep none.
    double GetAutofitFactor() const { return FAutofit ? FAutofit->Factor : 0; }
    std::int32_t GetAutofitAdded() const { return FAutofit ? FAutofit->Added : 0; }
    std::int32_t GetAutofitMin() const { return FAutofit ? FAutofit->Min : 0; }
    std::int32_t GetAutofitMax() const { return FAutofit ? FAutofit->Max : 0; }
    void SetAutofitOptions(std::int32_t maximum, std::int32_t minimum, std::int32_t added, double factor);

    std::int32_t GetKeepTogether() const { return FKeepTogether; }
    void SetKeepTogether(std::int32_t level) { FKeepTogether = level; }

    void CollapseToLevel(std::int32_t level, std::int32_t mode, bool collapse);
    bool DiffersFromDefault(std::int32_t defaultHeight, bool defaultHidden) const;

    // Children of an xlsx row element other than its cells, written back after them.
    const TFutureStorage* FutureStorage() const { return FFutureStorage.get(); }
    void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record) {
        AddToFutureStorage(FFutureStorage, std::move(record));
    }

    // The Pocket Excel ROW of the row (none past the format's rows): type, row,
    // height, hidden, the format mapped.
    void SaveToPxlAt(TPxlStream& stream, std::int32_t row, const TPxlSaveData& saveData) const;

    // The XF word of the stored record.
    std::uint16_t XFWithFlags(std::int32_t xf) const;
    // The column span is clipped to the saved range's columns first.
    void SaveWithSpan(IDataStream& stream, const TSaveData& saveData, std::int32_t lastColPlus1, std::int32_t firstCol,
                      std::int32_t row, std::int32_t rangeRight, std::int32_t rangeLeft) const;

private:
    struct TRowAutofit {
        double Factor = 0;
        std::int32_t Added = 0;
        std::int32_t Min = 0;
        std::int32_t Max = 0;
    };
    void SetOption(std::uint8_t bit, bool on) { FOptions = on ? (FOptions | bit) : (FOptions & ~bit); }

    std::uint8_t FOptions = 0;
    std::uint16_t FHeight = 0;
    std::uint16_t FReserved = 0;
    // Cell formats are 16-bit indexes.
    std::uint16_t FXF = 0;
    std::uint32_t FExtraFlags = 0;
    std::int32_t FKeepTogether = 0;
    std::unique_ptr<TRowAutofit> FAutofit;
    std::unique_ptr<TFutureStorage> FFutureStorage;
};

} // namespace sorvelin::engine
