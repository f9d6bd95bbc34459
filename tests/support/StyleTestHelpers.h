#pragma once
// Helpers of the style-table tests: a workbook with a palette and its style
// tables, and the globals' style records written to bytes and read back the
// way the BIFF8 loader reads them.
#include "engine/formats/BorderList.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/formats/XFExtRecord.h"
#include "engine/formats/XFRecordList.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {

struct TStyleBook {
    TPaletteBookStub Book;
    TWorkbookStyles Styles;

    explicit TStyleBook(bool finish = true) {
        Styles.SetWorkbook(&Book);
        if (finish) Styles.FinishLoadingStyles();
    }
    TSaveData SaveData() {
        TSaveData save;
        save.ValueWorkbook = &Book;
        return save;
    }
    // A cell XF for a format, added unless an equal one exists.
    int32_t AddCellFormat(const TDvrFormat& format) {
        auto record = TXFRecord::Create(format, true, Styles, false);
        int32_t position = -1;
        if (Styles.GetCellXF().Find(*record, position)) return position;
        return Styles.GetCellXF().Add(std::move(record));
    }
    TDvrFormat CellFormat(int32_t xf) { return Styles.GetCellXF().GetItem(xf)->GetFormat(Styles); }
};

// Fonts, formats, the XF sequence and the styles, as the globals write them.
inline TBytes WriteStyleTables(TWorkbookStyles& styles, TSaveData& save) {
    TMemoryDataStream stream;
    styles.GetFonts().SaveToStream(stream, save);
    styles.GetFormats().SaveToStream(stream, save);
    styles.GetStyleXF().SaveBiff8(stream, save, styles.GetCellXF(), styles);
    styles.GetStyles().EnsureSorted();
    styles.GetStyles().SaveToStream(stream, save);
    return stream.Bytes;
}

// Reads the records back into empty tables the way the loader does.
inline void ReadStyleTables(const TBytes& bytes, TWorkbookStyles& styles) {
    styles.GetPatterns().EnsureDefaultFills();
    std::unique_ptr<TXFCRCRecord> crc;
    TXFExtRecordList exts;
    uint32_t xfCrc = 0;
    int32_t xfCount = 0;
    for (const TRawRecord& r : SplitRecords(bytes)) {
        switch (r.Id) {
        case FontRecordId:
            styles.GetFonts().Add(std::make_unique<TFontRecord>(FontRecordId, nullptr, r.Body));
            break;
        case FormatRecordId:
            styles.GetFormats().AddRecord(TFormatRecord::CreateFromBytes(r.Body));
            break;
        case XFRecordId:
            XFCrcUpdate(r.Body, xfCrc);
            ++xfCount;
            styles.GetXFMap().AddXF(TXFRecord::CreateFromBiff8(XFRecordId, &styles.GetXFMap(), styles.GetPatterns(),
                                                               styles.GetBorders(), r.Body));
            break;
        case XFCRCRecordId:
            crc = std::make_unique<TXFCRCRecord>(r.Body);
            break;
        case XFExtRecordId:
            exts.push_back(std::make_unique<TXFExtRecord>(r.Body));
            break;
        case StyleRecordId:
            styles.GetStyles().Add(TStyleRecord::Create(nullptr, &styles.GetXFMap(), r.Body));
            break;
        case StyleExRecordId: {
            std::unique_ptr<TContinueRecord> none;
            styles.GetStyles().ApplyStyleExt(TStyleExRecord(r.Id, none, r.Body));
            break;
        }
        default:
            break;
        }
    }
    styles.ApplyXFExts(crc.get(), xfCount, xfCrc, exts);
    styles.FinishLoadingStyles();
}

inline TDvrFormat CellFormatOf(int32_t color, TDvrPatternStyle pattern = TDvrPatternStyle::Solid) {
    TDvrFormat f = TDvrFormat::InitDefault();
    f.FillPattern.Pattern = pattern;
    f.FillPattern.FgColor = TExcelColor::FromIndex(color);
    return f;
}

} // namespace sorvelin::engine::test
