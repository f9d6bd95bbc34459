#pragma once
// A chart of an xlsx file as the engine keeps it: the few settings of the chart
// space it writes itself, and the chart element as a tree of element records.
// Only formulas and the string and number references around them are understood;
// shape and text properties, extension lists and elements of other vocabularies
// stay the XML text they were read as. The formulas follow the workbook's edits;
// the caches of the references are computed again from the cells on every write.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class TSheet;
class TXlsxChartFormulaRecord;
class TParsedTokenList;
class TFunctionCache;
struct TSheetInfo;

struct TXlsxChartAttribute {
    std::u16string NamespaceUri;
    std::u16string LocalName;
    std::u16string Prefix;
    std::u16string Value;
};

// One element of the chart tree. An element keeps either text or children; a kept
// element (RawXml not empty) is written back as that text and has neither.
class TXlsxChartRecord {
public:
    enum class TKind { Plain, Formula, Reference };

    explicit TXlsxChartRecord(TKind kind = TKind::Plain) : Kind(kind) {}
    virtual ~TXlsxChartRecord();
    TXlsxChartRecord(const TXlsxChartRecord&) = delete;
    TXlsxChartRecord& operator=(const TXlsxChartRecord&) = delete;

    const TKind Kind;
    std::u16string LocalName;
    std::u16string NamespaceUri;
    std::u16string Prefix;
    std::u16string Text;
    std::u16string RawXml;
    std::vector<TXlsxChartAttribute> Attributes;
    std::vector<std::unique_ptr<TXlsxChartRecord>> Children;

    // A deep copy; the formulas of the copy are appended to formulas.
    std::unique_ptr<TXlsxChartRecord> Clone(const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                            std::vector<TXlsxChartFormulaRecord*>& formulas) const;

protected:
    virtual std::unique_ptr<TXlsxChartRecord> NewOfSameKind(const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                                            std::vector<TXlsxChartFormulaRecord*>& formulas) const;
    void CopyInto(TXlsxChartRecord& copy, const TSheetInfo* sheetInfo, TFunctionCache* cache,
                  std::vector<TXlsxChartFormulaRecord*>& formulas) const;
};

// An "f" element: its text held as tokens.
class TXlsxChartFormulaElement : public TXlsxChartRecord {
public:
    explicit TXlsxChartFormulaElement(std::unique_ptr<TXlsxChartFormulaRecord> formula);
    ~TXlsxChartFormulaElement() override;
    TXlsxChartFormulaRecord& Formula() const { return *FFormula; }

protected:
    std::unique_ptr<TXlsxChartRecord> NewOfSameKind(const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                                    std::vector<TXlsxChartFormulaRecord*>& formulas) const override;

private:
    std::unique_ptr<TXlsxChartFormulaRecord> FFormula;
};

// A "numRef" or "strRef" element: its formula (null without one) and the children besides
// the cache, which is never kept.
class TXlsxChartStrNumRefRecord : public TXlsxChartRecord {
public:
    TXlsxChartStrNumRefRecord() : TXlsxChartRecord(TKind::Reference) {}
    ~TXlsxChartStrNumRefRecord() override;
    bool IsNumber = false;
    std::unique_ptr<TXlsxChartFormulaElement> Formula;

protected:
    std::unique_ptr<TXlsxChartRecord> NewOfSameKind(const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                                    std::vector<TXlsxChartFormulaRecord*>& formulas) const override;
};

// The chart element and every formula in it, in document order (not owned).
class TXlsxChartDef {
public:
    TXlsxChartDef();
    ~TXlsxChartDef();
    std::unique_ptr<TXlsxChartRecord> Root;
    std::vector<TXlsxChartFormulaRecord*> Formulas;

    std::unique_ptr<TXlsxChartDef> Clone(const TSheetInfo* sheetInfo, TFunctionCache* cache) const;
};

struct TChartProtection {
    bool ChartObject = false;
    bool Data = false;
    bool Formatting = false;
    bool Selection = false;
    bool UserInterface = false;
};

struct TPivotSource {
    std::u16string Name;
    std::int32_t FormatId = 0;
    std::u16string ExtensionXml;
};

// A shape drawn on a chart (an anchor of the chart's drawing part). The shape itself is an object of the
// chart's drawing, found by its shape id there.
struct TChartShapeProps {
    // Corners as fractions of the chart area; an absolute-size shape has its size in EMU instead.
    double FromX = 0, FromY = 0, ToX = 0, ToY = 0;
    std::int64_t ExtentX = 0, ExtentY = 0;
    bool IsAbsolute = false;
    std::int64_t ShapeId = 0;
    // The shape's transform as read (EMU of the chart), written back as its place.
    std::int64_t OffX = 0, OffY = 0, ExtCx = 0, ExtCy = 0;
};
using TChartShapePropsList = std::vector<TChartShapeProps>;

class TXlsxChartSpace {
public:
    TXlsxChartSpace();
    ~TXlsxChartSpace();
    TXlsxChartSpace(const TXlsxChartSpace&) = delete;
    TXlsxChartSpace& operator=(const TXlsxChartSpace&) = delete;

    bool Date1904 = false;
    std::u16string Lang;
    bool RoundedCorners = false;
    // 0 until a chart space is read; 2 when the part does not say otherwise.
    std::int32_t Style = 0;
    // The colour-map override as read (empty when absent).
    std::u16string ColorMapOverrideXml;
    std::unique_ptr<TPivotSource> PivotSource;
    std::unique_ptr<TChartProtection> Protection;
    std::unique_ptr<TXlsxChartDef> Chart;
    std::u16string ShapePropertiesXml;
    std::u16string TextPropertiesXml;
    // The children of printSettings as read (empty when absent).
    std::u16string PrintSettingsXml;
    // The relationship id of the chart's user-shapes part; empty when the chart has none.
    std::u16string UserShapesId;
    // The shapes of that part, read into the holding sheet's drawing; null when the part was not read.
    std::unique_ptr<TChartShapePropsList> UserShapes;
    // The chart read from the part, whose drawing holds those shapes, when this space was handed to a chart
    // sheet (whose own drawing is the sheet's); null when the chart holding this space holds them.
    std::shared_ptr<TSheet> UserShapesSheet;
    std::u16string ExtensionXml;

    std::unique_ptr<TXlsxChartSpace> Clone(const TSheetInfo* sheetInfo, TFunctionCache* cache) const;

    // ---- references ----
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo);
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                          const TSheetInfo* sheetInfo);
    void ArrangeInsertSheets(const TSheetInfo* sheetInfo);
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);
    bool Has3DRefs() const;
};

} // namespace sorvelin::engine
