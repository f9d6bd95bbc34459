#pragma once
// The workbook's 56-entry colour palette (the PALETTE record, BIFF colour
// indexes 8 to 63). The stored bytes are kept to be written back unchanged;
// each entry is also cached as a screen colour and as L*a*b* for the
// nearest-colour search. Version grows with every change so that colour-index
// caches notice it.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/LabColor.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

constexpr std::int32_t PaletteRecordId = 0x0092;
constexpr std::int32_t ClrtClientRecordId = 0x105C;

class TPaletteRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t ColorCount() { return 56; }

    // Short palettes (fewer than 56 colours stored) take the missing entries
    // from the default palette. Fewer than 2 bytes raise RangeCheck.
    TPaletteRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);
    TPaletteRecord(std::int32_t id, TBytes data);

    // Entries are 0-based (BIFF index - 8); outside 0..55 raises PropertyIndexOutOfRange.
    TUIColor GetColor(std::int32_t entry) const;
    const TLabColor& GetLabColor(std::int32_t entry) const;
    // The stored 4 bytes, red in the low byte.
    std::uint32_t GetStoredColor(std::int32_t entry) const;
    // Stores red, green and blue; the cache keeps the colour with its alpha.
    // Outside 0..55 raises TooManyRecordEntries.
    void SetColor(std::int32_t entry, TUIColor color);
    bool ContainsColor(TUIColor color) const { return FColorSet.contains(color.ToArgb()); }
    // All 56 stored entries equal the default palette's.
    bool IsDefault() const;
    std::int32_t Version() const { return FVersion; }

    std::unique_ptr<TPaletteRecord> Clone() const;
    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;

private:
    void FillCaches();
    void CheckEntry(std::int32_t entry) const;

    std::array<TUIColor, 56> FColors;
    std::array<TLabColor, 56> FLabColors;
    std::unordered_set<std::uint32_t> FColorSet;
    std::int32_t FVersion = 0;
};

// The CLRTCLIENT record, kept as stored.
class TClrtClientRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;
};

// A new record holding the default palette (226 bytes).
std::unique_ptr<TPaletteRecord> CreateDefaultPalette();
// The shared default palette, built once by the engine start-up.
const TPaletteRecord& DefaultPalette();
void BuildDefaultPalette();
void FreeDefaultPalette();

} // namespace sorvelin::engine
