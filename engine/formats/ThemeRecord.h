#pragma once
// The workbook-global record that owns the workbook's theme and carries it the
// way a BIFF8 file stores it: the THEME record, a 16-byte header with the theme
// version, followed for a custom theme by a whole OOXML package that holds the
// theme part, split over CONTINUEFRT12 records. Also keeps the theme XML that
// the theme part reader did not model, for the writer to put back.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/Theme.h"

namespace sorvelin::engine {

constexpr std::int32_t ThemeRecordId = 0x0896;
constexpr std::int32_t ContinueFrt12RecordId = 0x087F;
// Bytes of the header before the package.
constexpr std::int32_t ThemeRecordHeaderSize = 16;

class TStream;
class TThemeRecord;

// Reads and writes the theme part (DrawingML) itself, into and from the
// record's theme and kept XML. The drawing code implements it.
class IThemePartIO {
public:
    virtual ~IThemePartIO() = default;
    virtual void ReadThemePart(TStream& part, TThemeRecord& record) = 0;
    virtual void WriteThemePart(TStream& part, const TThemeRecord& record) = 0;
};

// Reads and writes a theme as an OOXML package. The package code lives above
// this folder and implements it.
class IThemePackageIO {
public:
    virtual ~IThemePackageIO() = default;
    // Reads the package's theme part into the record: the theme's names,
    // colours, fonts and styles, and the XML it does not model into the stores.
    virtual void ReadThemePackage(std::span<const std::uint8_t> package, TThemeRecord& record) = 0;
    // The record's theme as a package: the themeManager part related from the
    // root, and the theme part related from it.
    virtual TBytes WriteThemePackage(const TThemeRecord& record) = 0;
};

class TThemeRecord : public TBaseRecord {
public:
    // The built-in theme and nothing to write.
    TThemeRecord();

    // From a THEME record as read, taking over its CONTINUEFRT12 chain. Without
    // a package reader a custom theme is kept as bytes only (and written back).
    // FileInvalid for a continuation shorter than its 12-byte header.
    static std::unique_ptr<TThemeRecord> CreateFromRecord(TBytes body, IThemePackageIO* packageIO,
                                                          std::unique_ptr<TContinueRecord> continuation);
    // A copy of the theme (Clone: no name, version 0), the stores and the bytes.
    static std::unique_ptr<TThemeRecord>
    CreateCopy(const TTheme* theme, const TFutureStorage* themeExtra, const TFutureStorage* elementsExtra,
               const TFutureStorage* colorSchemeExtra, const TFutureStorage* fontSchemeExtra,
               const TFutureStorage* majorFontExtra, const TFutureStorage* minorFontExtra,
               std::span<const std::uint8_t> rawData);

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    // Shares the theme, the bytes and the stores with this record.
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return ThemeRecordId; }
    // Nothing when there are no bytes.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;

    std::int32_t ContinueCount() const;
    // Before a BIFF8 save: a theme changed since it was read, and not standard,
    // becomes a package in the record's bytes. InternalError without a package writer then.
    void PrepareForSave(IThemePackageIO* packageIO);
    // After a change through the workbook object: version 0 and no bytes.
    void ThemeChanged();

    const TThemeRef& GetTheme() const { return FTheme; }
    // Installs a whole theme; ThemeChanged follows at the caller.
    void SetTheme(TThemeRef theme) { FTheme = std::move(theme); }
    const TBytes& RawData() const { return FShared->RawData; }

    // Kept XML, one element's outer XML at a time.
    void AddThemeExtra(std::u16string xml) { Add(FShared->ThemeExtra, std::move(xml)); }
    void AddElementsExtra(std::u16string xml) { Add(FShared->ElementsExtra, std::move(xml)); }
    void AddColorSchemeExtra(std::u16string xml) { Add(FShared->ColorSchemeExtra, std::move(xml)); }
    void AddFontSchemeExtra(std::u16string xml) { Add(FShared->FontSchemeExtra, std::move(xml)); }
    // To the major or minor font's store, by identity; AdapterInternalError for any other font.
    void AddFontExtra(const TThemeFont& font, std::u16string xml);

    const TFutureStorage* ThemeExtra() const { return FShared->ThemeExtra.get(); }
    const TFutureStorage* ElementsExtra() const { return FShared->ElementsExtra.get(); }
    const TFutureStorage* ColorSchemeExtra() const { return FShared->ColorSchemeExtra.get(); }
    const TFutureStorage* FontSchemeExtra() const { return FShared->FontSchemeExtra.get(); }
    const TFutureStorage* MajorFontExtra() const { return FShared->MajorFontExtra.get(); }
    const TFutureStorage* MinorFontExtra() const { return FShared->MinorFontExtra.get(); }

private:
    // What a shallow clone shares with its source.
    struct TSharedData {
        std::unique_ptr<TFutureStorage> ThemeExtra, ElementsExtra, ColorSchemeExtra, FontSchemeExtra, MajorFontExtra,
            MinorFontExtra;
        TBytes RawData;
    };

    TThemeRecord(TThemeRef theme, std::shared_ptr<TSharedData> shared)
        : FTheme(std::move(theme)), FShared(std::move(shared)) {}
    static void Add(std::unique_ptr<TFutureStorage>& storage, std::u16string xml);
    void LoadFromData(IThemePackageIO* packageIO, std::unique_ptr<TContinueRecord> continuation);

    TThemeRef FTheme;
    std::shared_ptr<TSharedData> FShared;
};

} // namespace sorvelin::engine
