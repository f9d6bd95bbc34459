#pragma once
// The style tables of a workbook: fonts, number formats, borders, fills, the
// two XF lists, named styles, differential formats and table styles. The
// workbook globals own them through this base; the format code reaches them
// here without knowing the rest of the model.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

class IValueWorkbook;
class TBiff8XFMap;
class TBorderList;
class TDXFRecordList;
class TFontRecordList;
class TFormatRecordList;
class TPatternList;
class TStyleRecordList;
class TTableStyleRecordList;
class TXFCRCRecord;
class TXFExtRecord;
class TXFExtRecordList;
class TXFRecordList;
class TXlsxTableStyleRecordList;
struct TDvrFormat;

class TWorkbookStyles : public TDevuRerObject {
public:
    TWorkbookStyles();
    ~TWorkbookStyles() override;
    TWorkbookStyles(const TWorkbookStyles&) = delete;
    TWorkbookStyles& operator=(const TWorkbookStyles&) = delete;

    TFontRecordList& GetFonts() const { return *FFonts; }
    TFormatRecordList& GetFormats() const { return *FFormats; }
    TBorderList& GetBorders() const { return *FBorders; }
    TPatternList& GetPatterns() const { return *FPatterns; }
    TXFRecordList& GetStyleXF() const { return *FStyleXF; }
    TXFRecordList& GetCellXF() const { return *FCellXF; }
    TStyleRecordList& GetStyles() const { return *FStyles; }
    TDXFRecordList& GetDXF() const { return *FDXF; }
    TTableStyleRecordList& GetTableStyles() const { return *FTableStyles; }
    TXlsxTableStyleRecordList& GetXlsxTableStyles() const { return *FXlsxTableStyles; }
    // The map of the BIFF file being read.
    TBiff8XFMap& GetXFMap() const { return *FXFMap; }

    // The workbook object colours resolve against; may be absent.
    IValueWorkbook* GetWorkbook() const { return FWorkbook; }
    void SetWorkbook(IValueWorkbook* workbook) { FWorkbook = workbook; }

    // Stores a format as the style XF of a named style: replaces the style's
    // XF (re-linking the cell XFs that follow it) or appends a new one.
    // Returns the style-XF position; binding the name is the caller's part.
    std::int32_t AddOrReplaceStyleXF(const TDvrFormat& format, const std::u16string& styleName);

    // Applies the XFEXT records read with a file when an XFCRC record was read
    // whose count and checksum match the XF records read; else drops them.
    void ApplyXFExts(const TXFCRCRecord* crcRecord, std::int32_t xfCountRead, std::uint32_t xfCrcRead,
                     const TXFExtRecordList& extRecords);
    // After the XF records of a file are read: the default cell XF, the Normal
    // style, a font table that is never empty, the outline placeholders, and
    // equal XFs pointing at equal border and fill entries.
    void FinishLoadingStyles();
    // Passes every XF's border and fill index through the tables' MapIndex.
    void MakeXFsUnique(TXFRecordList& list);

private:
    IValueWorkbook* FWorkbook = nullptr;
    std::unique_ptr<TFontRecordList> FFonts;
    std::unique_ptr<TFormatRecordList> FFormats;
    std::unique_ptr<TBorderList> FBorders;
    std::unique_ptr<TPatternList> FPatterns;
    std::unique_ptr<TXFRecordList> FStyleXF;
    std::unique_ptr<TXFRecordList> FCellXF;
    std::unique_ptr<TStyleRecordList> FStyles;
    std::unique_ptr<TDXFRecordList> FDXF;
    std::unique_ptr<TTableStyleRecordList> FTableStyles;
    std::unique_ptr<TXlsxTableStyleRecordList> FXlsxTableStyles;
    std::unique_ptr<TBiff8XFMap> FXFMap;
};

} // namespace sorvelin::engine
