#pragma once
// Differential formats: partial cell formats that conditional formats and
// table-style elements lay over a cell's own format. Every part carries flags
// saying which of its members are present. The BIFF8 form is a DXF record
// whose body is a list of typed properties.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include "engine/formats/FormatRecord.h"
#include "engine/formats/XFRecord.h"
#include "engine/foundation/DvrApplyFormat.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/OwnedRecordList.h"

namespace sorvelin::engine {

constexpr std::int32_t DXFRecordId = 0x088D;

struct TDvrApplyCellAlignment {
    bool HAlignment = false;
    bool VAlignment = false;
    bool Rotation = false;
    bool WrapText = false;
    bool Indent = false;
    bool JustifyLast = false;
    bool ShrinkToFit = false;
    bool ReadingOrder = false;
    bool RelativeIndent = false;

    friend bool operator==(const TDvrApplyCellAlignment&, const TDvrApplyCellAlignment&) = default;
    std::uint32_t GetHashCode() const;
};
inline void ClearCellAlignmentRecord(TDvrApplyCellAlignment& apply) {
    apply = TDvrApplyCellAlignment();
}

// The inner borders of a range (between its cells).
class TDvrOutsideBorders : public TDevuRerObject {
public:
    TDvrOneBorder FHorizontal;
    bool FHasHorizontal = false;
    TDvrOneBorder FVertical;
    bool FHasVertical = false;

    bool IsEmpty() const { return !FHasHorizontal && !FHasVertical; }
    bool SameAs(const TDvrOutsideBorders& other) const;
    std::uint32_t Hash() const;
};

// A new rectangular gradient holding a copy of the stops.
TExcelGradientRef CreateRectangularGradient(const TGradientStops& stops = {}, double top = 0, double left = 0,
                                            double bottom = 0, double right = 0);

class TDXFRecord : public TBaseRecord {
public:
    TDXFRecord();
    TDXFRecord(const TDXFRecord& source);
    TDXFRecord& operator=(const TDXFRecord&) = delete;
    // Reads a BIFF8 DXF body; properties running past it raise FileInvalid.
    static std::unique_ptr<TDXFRecord> CreateFromData(std::span<const std::uint8_t> data);

    TDvrFont FFont;
    TDvrApplyFont FApplyFont;
    std::unique_ptr<TFormatRecord> FNumberFormat;
    TDvrFillPattern FFill;
    bool FApplyPattern = false, FApplyFgColor = false, FApplyBgColor = false;
    TDvrCellAlignment FAlignment;
    TDvrApplyCellAlignment FApplyAlignment;
    TDvrBorders FBorders;
    TDvrApplyBorders FApplyBorders;
    std::unique_ptr<TDvrOutsideBorders> FOutsideBorders;
    TDvrProtection FProtection;
    TDvrProtection FApplyProtection;
    std::unique_ptr<TFutureStorage> FFutureStorage;

    void EnsureFont();
    void EnsureBorders();
    void BeginXlsxBorders();
    void SetFormat(std::unique_ptr<TFormatRecord> format) { FNumberFormat = std::move(format); }
    void SetFill(const TDvrFillPattern& fill, bool applyPattern, bool applyFgColor, bool applyBgColor);
    void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record) {
        AddToFutureStorage(FFutureStorage, std::move(record));
    }
    bool HasFill() const { return FApplyPattern || FApplyFgColor || FApplyBgColor; }

    void ApplyFontTo(TDvrFont& font) const;
    void ApplyBordersTo(TDvrBorders& borders) const;
    void ApplyFillTo(TDvrFillPattern& fill) const;

    bool Equals(const TDXFRecord& other) const;
    std::uint32_t GetHashCode() const;

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return DXFRecordId; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
    std::int32_t TotalSizeNoHeaders() override;

private:
    // Writes the properties (or only counts them when stream is null).
    void WriteProps(IDataStream* stream, IValueWorkbook* workbook, std::int32_t& count, std::int32_t& size) const;
};

struct TDXFValueComparer {
    bool operator()(const TDXFRecord* a, const TDXFRecord* b) const { return a->Equals(*b); }
    std::size_t operator()(const TDXFRecord* a) const { return a->GetHashCode(); }
};

class TDXFRecordList : public TOwnedRecordList<TDXFRecord> {
public:
    // The position of an equal DXF (existed: the caller keeps the record), or
    // the record appended.
    std::int32_t AddUnique(std::unique_ptr<TDXFRecord>& record, bool& existed);
    void Clear() override;

protected:
    void OnAdd(TDXFRecord* record, std::int32_t position) override;
    void OnDelete(TDXFRecord* record, std::int32_t position) override;

private:
    // The key is always the record at the mapped position.
    std::unordered_map<const TDXFRecord*, std::int32_t, TDXFValueComparer, TDXFValueComparer> FCache;
};

} // namespace sorvelin::engine
