#pragma once
// The records of a chart substream as a tree: every record is kept whole and
// written back unchanged, a record that opens a BEGIN block owns the records of
// that block, and the series and text definitions (AI records) hold their
// formulas as tokens so that they follow inserted, deleted and moved cells.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDeletedRanges;
class IFormulaWorkbook;
class TBaseRecordLoader;
class TFunctionCache;
class TParsedTokenList;
class TXlsxChartFormulaRecord;
class TChartAIRecord;
class TChartSeriesRecord;
class TChartRecordList;
struct TArrangeSheetInfo;

namespace TChartRecordId {
constexpr std::uint16_t Units = 0x1001;
constexpr std::uint16_t Chart = 0x1002;
constexpr std::uint16_t Series = 0x1003;
constexpr std::uint16_t DataFormat = 0x1006;
constexpr std::uint16_t LineFormat = 0x1007;
constexpr std::uint16_t SeriesText = 0x100D;
constexpr std::uint16_t ChartFormat = 0x1014;
constexpr std::uint16_t Text = 0x1025;
constexpr std::uint16_t FontX = 0x1026;
constexpr std::uint16_t ObjectLink = 0x1027;
constexpr std::uint16_t Begin = 0x1033;
constexpr std::uint16_t End = 0x1034;
constexpr std::uint16_t SerParent = 0x104A;
constexpr std::uint16_t IFmt = 0x104E;
constexpr std::uint16_t ALRuns = 0x1050;
constexpr std::uint16_t AI = 0x1051;
constexpr std::uint16_t FBI = 0x1060;
constexpr std::uint16_t CrtLayout12 = 0x089D;
constexpr std::uint16_t CrtMlFrt = 0x089E;
constexpr std::uint16_t CrtLayout12A = 0x08A7;
} // namespace TChartRecordId

// What the AI and series records of one chart are registered in; the chart's
// top-level list owns it and every list of the tree shares it.
class TChartCache {
public:
    std::vector<TChartAIRecord*> AIRecords;
    // Series without a parent series, in the order they were added.
    std::vector<TChartSeriesRecord*> Series;

    // A series whose SerParent names a registered series moves into that series' child list.
    void LinkChildSeries();
};

// A chart record kept as read, with the block it opens.
class TChartBaseRecord : public TxBaseRecord {
public:
    TChartBaseRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);
    TChartBaseRecord(std::int32_t id, TBytes data);
    ~TChartBaseRecord() override;

    // Null when the record opens no block; else its first record is the BEGIN and its last the END.
    TChartRecordList* Children() const { return FChildren.get(); }
    TChartRecordList& EnsureChildren(TChartCache& cache);

    // A record with children copies only through CopyChartRecord (internal error otherwise).
    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    // The record, then its children in order.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;
    // A deep copy whose AI and series records register in the cache.
    virtual std::unique_ptr<TChartBaseRecord> CopyChartRecord(TChartCache& cache, const TSheetInfo* sheetInfo) const;

protected:
    // The record's own bytes; a decoded record writes them from its fields.
    virtual void SaveSelf(IDataStream& stream, const TSaveData& saveData);
    virtual std::int32_t SelfSize();
    virtual std::unique_ptr<TChartBaseRecord> NewOfSameKind() const;
    std::unique_ptr<TChartRecordList> FChildren;
};

// A series: its child series (trend lines, error bars) are listed here, not owned.
class TChartSeriesRecord : public TChartBaseRecord {
public:
    using TChartBaseRecord::TChartBaseRecord;
    std::vector<TChartSeriesRecord*> ChildSeries;
    // The 1-based series its SerParent child names; 0 without one.
    std::int32_t ParentNumber() const;

protected:
    std::unique_ptr<TChartBaseRecord> NewOfSameKind() const override;
};

// The text of a series name or label stored as a literal (a 16-bit zero, then a short string).
class TChartSeriesTextRecord : public TChartBaseRecord {
public:
    using TChartBaseRecord::TChartBaseRecord;
    // InvalidString above 255 characters.
    static std::unique_ptr<TChartSeriesTextRecord> CreateFromText(std::u16string_view text);
    // Empty when the body is too short to hold the text it announces.
    std::u16string GetText() const;

protected:
    std::unique_ptr<TChartBaseRecord> NewOfSameKind() const override;
};

// CRTLAYOUT12 (where a legend or an attached label lies) and CRTLAYOUT12A (the plot area's layout).
class TCrtLayout12Record : public TChartBaseRecord {
public:
    using TChartBaseRecord::TChartBaseRecord;
    static bool IsLayoutRecord(std::int32_t id) {
        return id == TChartRecordId::CrtLayout12 || id == TChartRecordId::CrtLayout12A;
    }
    // 7 (placed by hand) when any of the x, y, width and height modes is set, else the
    // automatic placement (bits 1-4 of the word at 16).
    std::int32_t GetLayoutKind() const;
    // CRTLAYOUT12A: the layout is of the plot area's inside.
    bool IsInnerLayout() const { return Data.size() > 16 && (Data[16] & 1) != 0; }

protected:
    std::unique_ptr<TChartBaseRecord> NewOfSameKind() const override;
};

// CRTMLFRT: chart settings kept as an XML-like token list the older records have no room for.
class TCrtMlFrtRecord : public TChartBaseRecord {
public:
    using TChartBaseRecord::TChartBaseRecord;
    // The symbol style of a series' points this record gives, else defaultStyle.
    std::int32_t GetPointStyle(std::int32_t defaultStyle) const;
    // Whether the legend it belongs to overlaps the plot area; false when it says nothing of it.
    bool GetLegendOverlay(bool& overlay) const;
    std::int32_t GetWord12() const { return Data.size() >= 14 ? GetWord(12) : 0; }
    std::int32_t GetWord18() const { return Data.size() >= 20 ? GetWord(18) : 0; }

protected:
    std::unique_ptr<TChartBaseRecord> NewOfSameKind() const override;
};

// A series or text definition: which part it defines, how, and its formula.
class TChartAIRecord : public TChartBaseRecord {
public:
    // 0 name or title, 1 values, 2 categories, 3 bubble sizes.
    std::uint8_t LinkId = 0;
    // 0 none, 1 literal text in a SeriesText child, 2 worksheet reference.
    std::uint8_t ReferenceType = 0;
    std::uint16_t LinkFlags = 0;
    std::uint16_t NumberFormatIndex = 0;

    // Reads the fields and the formula; a formula this engine cannot read keeps the record
    // as stored (it is then written back unchanged and follows no edits).
    static std::unique_ptr<TChartAIRecord> CreateFromBiff(std::unique_ptr<TContinueRecord>& continueRecord, TBytes data,
                                                          IFormulaWorkbook* names, TFunctionCache* cache);
    TChartAIRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);
    ~TChartAIRecord() override;

    // A definition of the link id with a linked number format: a worksheet reference for tokens, else none.
    static std::unique_ptr<TChartAIRecord> CreateNew(std::uint8_t linkId, std::unique_ptr<TParsedTokenList> tokens,
                                                     IFormulaWorkbook* names);
    // Replaces the definition (a literal text it held goes); null or empty tokens leave no definition.
    void SetDefinition(std::unique_ptr<TParsedTokenList> tokens, IFormulaWorkbook* names);

    // Null for a record without formula.
    TParsedTokenList* Tokens() const;
    // "=..."-less formula text for a reference, the SeriesText for a literal, else empty.
    std::u16string GetDefinitionText(IFormulaWorkbook* names) const;

    std::unique_ptr<TChartBaseRecord> CopyChartRecord(TChartCache& cache, const TSheetInfo* sheetInfo) const override;

    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TArrangeSheetInfo& sheetInfo);
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                          const TArrangeSheetInfo& sheetInfo);
    void ArrangeInsertSheets(const TArrangeSheetInfo& sheetInfo);
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);
    void UpdateDeletedNames(IDeletedRanges& deleted);
    bool Has3DRefs() const;

protected:
    void SaveSelf(IDataStream& stream, const TSaveData& saveData) override;
    std::int32_t SelfSize() override;

private:
    // The body to write: the stored one while the formula encodes as it did when read.
    const TBytes& Body();

    std::unique_ptr<TXlsxChartFormulaRecord> FFormula;
    IFormulaWorkbook* FNames = nullptr;
    // The formula's encoding when read, and the body written for the current tokens.
    TBytes FReadEncoding;
    TBytes FBody;
};

// An owning list of chart records that registers AI and series records in its chart's cache.
class TChartRecordList {
public:
    explicit TChartRecordList(TChartCache& cache) : FCache(&cache) {}
    ~TChartRecordList();
    TChartRecordList(const TChartRecordList&) = delete;
    TChartRecordList& operator=(const TChartRecordList&) = delete;

    TChartCache& Cache() const { return *FCache; }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    TChartBaseRecord& Item(std::int32_t index) const { return *FItems[static_cast<std::size_t>(index)]; }
    TChartBaseRecord* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }

    void Add(std::unique_ptr<TChartBaseRecord> record);
    void Insert(std::int32_t index, std::unique_ptr<TChartBaseRecord> record);
    // The record and everything below it leave the cache.
    void Delete(std::int32_t index);
    void Clear();
    // Copies of the source's records, registered in this list's cache.
    void CopyFrom(const TChartRecordList& source, const TSheetInfo* sheetInfo);

    void SaveToStream(IDataStream& stream, const TSaveData& saveData);
    std::int64_t TotalSize();

private:
    void Register(TChartBaseRecord& record);
    void Unregister(TChartBaseRecord& record);

    TChartCache* FCache;
    std::vector<std::unique_ptr<TChartBaseRecord>> FItems;
};

// The class the chart substream uses for a record id, made from the stored bytes
// (with the LineFormat and ChartFormat normalisations).
std::unique_ptr<TChartBaseRecord> CreateChartRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord,
                                                    TBytes data, IFormulaWorkbook* names, TFunctionCache* cache);

// Reads the records of a chart block into the list: the current record of the loader is
// the one after CHART; reading stops after the END that closes the CHART's block.
// A BEGIN after no chart record: InvalidChart; an END too many: FileInvalid.
void LoadChartBlock(TBaseRecordLoader& loader, TChartRecordList& list, IFormulaWorkbook* names, TFunctionCache* cache);

} // namespace sorvelin::engine
