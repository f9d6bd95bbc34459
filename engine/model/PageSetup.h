#pragma once
// What a sheet prints with: the SETUP record, margins, centring, header and
// footer texts, printer-driver settings; and the conversion of a header or
// footer section with its "&" codes into text with HTML spans.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/HeaderAndFooter.h"
#include "engine/foundation/HtmlRichText.h"
#include "engine/foundation/PrintMargins.h"

namespace sorvelin::engine {

class IDataStream;
class IValueWorkbook;
struct TSaveData;

class TSetupRecord : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0xA1;
    using TxBaseRecord::TxBaseRecord;
    static std::unique_ptr<TSetupRecord> CreateDefault();

    bool HasInvalidPrinterSettings() const { return (Word(10) & 0x04) != 0; }
    void MakePrinterSettingsValid();
    void SetPrinterSettingsInvalid() { SetWordAt(10, Word(10) | 0x04); }

    std::int32_t GetPaperSize() const { return HasInvalidPrinterSettings() ? 0 : Word(0); }
    void SetPaperSize(std::int32_t value);
    std::int32_t GetScale() const { return HasInvalidPrinterSettings() ? 100 : Word(2); }
    void SetScale(std::int32_t value);
    std::int32_t GetHResolution() const { return HasInvalidPrinterSettings() ? 100 : Word(12); }
    void SetHResolution(std::int32_t value);
    std::int32_t GetVResolution() const { return HasInvalidPrinterSettings() ? 100 : Word(14); }
    void SetVResolution(std::int32_t value);
    std::int32_t GetCopies() const { return HasInvalidPrinterSettings() ? 1 : Word(32); }
    void SetCopies(std::int32_t value);
    std::int32_t GetFitWidth() const { return Word(6); }
    void SetFitWidth(std::int32_t value);
    std::int32_t GetFitHeight() const { return Word(8); }
    void SetFitHeight(std::int32_t value);
    std::optional<std::int32_t> GetPageStart() const;
    void SetPageStart(std::optional<std::int32_t> value);
    double GetHeaderMargin() const { return Real(16); }
    void SetHeaderMargin(double value) { SetReal(16, value); }
    double GetFooterMargin() const { return Real(24); }
    void SetFooterMargin(double value) { SetReal(24, value); }
    std::int32_t GetOptions(bool isNotChart);
    void SetOptions(std::int32_t value) { SetWordAt(10, value); }
    bool GetLandscape(bool chart) const;
    void SetLandscape(bool landscape);
    void ResetPaperForXlsx();

private:
    // Short bodies from a file read as zeros and are widened before a write.
    std::int32_t Word(std::size_t offset) const { return offset + 2 <= Data.size() ? GetWord(offset) : 0; }
    void SetWordAt(std::size_t offset, std::int32_t value);
    double Real(std::size_t offset) const;
    void SetReal(std::size_t offset, double value);
    void Widen();
};

class TPageSetup : public TDevuRerObject {
public:
    static constexpr std::uint16_t HeaderId = 0x14;
    static constexpr std::uint16_t FooterId = 0x15;
    static constexpr std::uint16_t HCenterId = 0x83;
    static constexpr std::uint16_t VCenterId = 0x84;
    static constexpr std::uint16_t LeftMarginId = 0x26;
    static constexpr std::uint16_t RightMarginId = 0x27;
    static constexpr std::uint16_t TopMarginId = 0x28;
    static constexpr std::uint16_t BottomMarginId = 0x29;
    static constexpr std::uint16_t PlsId = 0x4D;
    static constexpr std::uint16_t PrintSizeId = 0x33;
    static constexpr std::uint16_t HeaderFooterId = 0x89C;

    // The records a page setup is read from: the margins, centring, header and footer texts,
    // SETUP, PLS and PRINTSIZE. HEADERFOOTER is not among them: it names the view it belongs to.
    static bool IsPageSetupRecord(std::int32_t id);

    THeaderAndFooter HeaderAndFooter;
    bool HorizontallyCentered = false;
    bool VerticallyCentered = false;
    double LeftMargin = -1;
    double RightMargin = -1;
    double TopMargin = -1;
    double BottomMargin = -1;
    std::int32_t PrintSize = -1;

    TPageSetup();
    ~TPageSetup() override;
    std::unique_ptr<TPageSetup> Clone() const;

    TSetupRecord* Setup() const { return FSetup.get(); }
    void SetSetupRecord(std::unique_ptr<TSetupRecord> record) { FSetup = std::move(record); }
    void EnsureRequiredRecords();
    const TxBaseRecord* Pls() const { return FPls.get(); }
    void SetPls(std::unique_ptr<TxBaseRecord> record) { FPls = std::move(record); }

    // Unset margins read as their defaults.
    TXlsMargins GetMargins() const;
    void SetMargins(const TXlsMargins& margins);
    // Empty bytes remove the PLS record; others replace it and mark the SETUP settings valid.
    void SetPrinterDriverSettings(const TBytes& bytes);
    TBytes GetPrinterDriverSettings() const;
    void SetPrintOptions(std::int32_t value);
    std::int32_t GetPrintOptions();
    // The xlsx defaults for what an xlsx page setup leaves out.
    void PrepareXlsxPageSetup();

    // HEADER / FOOTER records; HEADERFOOTER when its body holds the sheet's GUID.
    void LoadHeader(const TxBaseRecord& record);
    void LoadFooter(const TxBaseRecord& record);
    // The body's GUID, for choosing the page setup it belongs to; false when too short.
    static bool HeaderFooterGuid(const TxBaseRecord& record, TGuid& guid);
    void LoadHeaderFooter(const TxBaseRecord& record);

    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TGuid& viewGuid) const;
    std::int64_t TotalSize() const;

private:
    std::unique_ptr<TSetupRecord> FSetup;
    std::unique_ptr<TxBaseRecord> FPls;
};

bool ReadBoolRecordValue(const TxBaseRecord& record);
double ReadDoubleRecordValue(const TxBaseRecord& record);

// What a header or footer section reads of the file it belongs to.
struct THeaderFooterContext {
    IValueWorkbook* Workbook = nullptr;
    std::u16string SheetName;
    std::u16string FileName;
};

std::u16string HeaderFooterSectionToHtml(const THeaderFooterContext& context, std::u16string_view section,
                                         std::u16string_view pictureHtml, std::int32_t pageNumber,
                                         std::int32_t totalPages, THtmlVersion version,
                                         const THtmlFontEvent& fontHandler);

} // namespace sorvelin::engine
