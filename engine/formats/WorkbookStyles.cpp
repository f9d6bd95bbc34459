/*
 * Holds the style tables of a workbook and brings freshly read XF records into a consistent state.
 * Extension records reach the XFs through a map built over the style and cell lists, and they can
 * change border and fill entries. The finishing step fills in missing defaults and then remaps
 * those entries, so extensions have to be applied before it to be covered. Later edits of a named
 * style go through the same lists and are passed on to the cell XFs.
 */
#include "engine/formats/WorkbookStyles.h"

#include "engine/formats/BorderList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/XFExtRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/XlsxTableStyleRecord.h"

namespace sorvelin::engine {

// FXFMap is built from references to the two XF lists, so it must stay declared after them in the
// class: members are constructed in declaration order and destroyed in reverse.
TWorkbookStyles::TWorkbookStyles()
    : FFonts(std::make_unique<TFontRecordList>()), FFormats(std::make_unique<TFormatRecordList>()),
      FBorders(std::make_unique<TBorderList>()), FPatterns(std::make_unique<TPatternList>()),
      FStyleXF(std::make_unique<TXFRecordList>()), FCellXF(std::make_unique<TXFRecordList>()),
      FStyles(std::make_unique<TStyleRecordList>()), FDXF(std::make_unique<TDXFRecordList>()),
      FTableStyles(std::make_unique<TTableStyleRecordList>()),
      FXlsxTableStyles(std::make_unique<TXlsxTableStyleRecordList>()),
      FXFMap(std::make_unique<TBiff8XFMap>(*FStyleXF, *FCellXF)) {}

TWorkbookStyles::~TWorkbookStyles() = default;

std::int32_t TWorkbookStyles::AddOrReplaceStyleXF(const TDvrFormat& format, const std::u16string& styleName) {
    TDvrFormat styleFormat = format;
    styleFormat.IsStyle = true;
    std::unique_ptr<TXFRecord> record = TXFRecord::Create(styleFormat, false, *this, false);
    const std::int32_t position = FStyles->IndexOfStyle(styleName);
    // The style's position doubles as its style-XF position. A name that is unknown, or whose
    // position lies past the XF list, falls through to the append.
    if (position >= 0 && position < FStyleXF->Count()) {
        FStyleXF->SetItem(position, std::move(record));
        // The record was moved into the list, so it has to be fetched from there again.
        FCellXF->UpdateChangedStyleInCellXF(position, FStyleXF->GetItem(position), false);
        return position;
    }
    return FStyleXF->Add(std::move(record));
}

void TWorkbookStyles::MakeXFsUnique(TXFRecordList& list) {
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TXFRecord& xf = *list.GetItem(i);
        const std::int32_t borders = FBorders->MapIndex(xf.BordersIndex());
        const std::int32_t fill = FPatterns->MapIndex(xf.FillIndex());
        // XFs whose two indexes are already mapped skip ModifyAt.
        if (borders == xf.BordersIndex() && fill == xf.FillIndex()) continue;
        list.ModifyAt(i, [&](TXFRecord& r) {
            r.SetBordersIndex(borders);
            r.SetFillIndex(fill);
        });
    }
}

void TWorkbookStyles::ApplyXFExts(const TXFCRCRecord* crcRecord, std::int32_t xfCountRead, std::uint32_t xfCrcRead,
                                  const TXFExtRecordList& extRecords) {
    if (!crcRecord || extRecords.empty()) return;
    if (crcRecord->XFCount() != xfCountRead || crcRecord->Crc() != xfCrcRead) return;
    FXFMap->ApplyExts(extRecords, *this);
}

void TWorkbookStyles::FinishLoadingStyles() {
    // A file may hold cell XFs without any style XF; the Normal style's XF
    // must exist for the cells' parents and for writing.
    if (FStyleXF->Count() == 0 && FCellXF->Count() > 0) {
        TDvrFormat normal;
        BuiltInStyleFormat(0, normal);
        FStyleXF->Add(TXFRecord::Create(normal, false, *this, false));
    }
    FCellXF->EnsureDefaultXF(*this);
    FStyleXF->EnsureNormalStyle(*FStyles, *this);
    if (FFonts->Count() == 0) FFonts->Add(TFontRecord::CreateFromFontWithFlag(TDvrFont::InitDefault(), false));
    FStyles->EnsureLevelStyles();
    // Runs last so that XFs added by the steps above are remapped too.
    MakeXFsUnique(*FStyleXF);
    MakeXFsUnique(*FCellXF);
}

} // namespace sorvelin::engine
