// What a grid cell carries besides its text and look: pictures, a check box, a comment and a link,
// written as the workbook's pictures, check box objects, comments and hyperlinks.
#include <algorithm>
#include <cmath>

#include "bridge/CellPictures.h"
#include "bridge/GridExcelExport.h"
#include "bridge/GridExcelUnits.h"
#include "bridge/export/PreparedCells.h"
#include "engine/api/Objects.h"
#include "engine/api/Pictures.h"
#include "engine/api/Units.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/HyperLink.h"
#include "engine/foundation/XlsCellRange.h"
#include "grid/CellTextReduction.h"

namespace sorvelin::bridge {

using engine::TXlsFile;

namespace {

// The size a grid draws a check box with, in pixels at 96 dpi.
constexpr int32_t kCheckBoxSize = 16;
// Room a check box object takes beside its box for its (empty) caption.
constexpr int32_t kCheckBoxExtraWidth = 10;

// Offsets from the top left corner of the block, and a size, in 96-dpi pixels. X can come out
// negative when the block is narrower than its graphics; the anchor step clamps it.
struct TPlacedGraphic {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// Where graphic k of count (laid side by side or stacked) goes in a block of the given size.
TPlacedGraphic Place(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight, bool afterText,
                     const grid::TStringGrid::TPoint& margin, int32_t k) {
    TPlacedGraphic g{0, 0, width, height};
    // After the text, graphics are counted from the right edge, so graphic 0 is the rightmost.
    // With a block 100 wide, graphics 16 wide and a margin of 2, k = 0 and 1 give X = 82 and 66;
    // before the text they give 2 and 18.
    g.X = afterText ? blockWidth - (k + 1) * width - margin.X : margin.X + k * width;
    g.Y = margin.Y;
    return g;
}

} // namespace

int32_t TGridExcelExport::ExportCellObjects(TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr,
                                            int32_t wc, int32_t blockWidth, int32_t blockHeight, bool& afterText) {
    // Set before the first return, so the caller gets a defined side even when nothing is placed.
    afterText = false;
    const grid::TStringGrid::TCellGraphic graphic = grid.GetCellGraphic(a, s);
    const bool checkBox = graphic.CellType == grid::TCellType::ctCheckBox ||
                          graphic.CellType == grid::TCellType::ctDataCheckBox ||
                          graphic.CellType == grid::TCellType::ctTriStateCheckBox;
    // Created by the first anchor and shared by the later ones, so a cell without graphics does
    // not pay for it.
    std::unique_ptr<engine::IRowColSize> sizes;
    const auto anchorFor = [&](int32_t anchorType, const TPlacedGraphic& g) {
        if (!sizes) sizes = engine::CreateAnchorSizes(xls);
        // Offsets are held at 0 or more and sizes at 1 or more, whatever the margin and block size
        // gave.
        return engine::TClientAnchor::CreateFromSize(anchorType, wr, std::max(g.Y, 0), wc, std::max(g.X, 0),
                                                     std::max(g.Height, 1), std::max(g.Width, 1), sizes.get());
    };
    // A check box cell ends here either way: with check boxes switched off it yields 0 and is not
    // searched for pictures.
    if (checkBox) {
        if (!ExportOptions.Checkboxes) return 0;
        const grid::TCheckState state = grid.CellProperties(a, s).CheckState;
        // Any state other than unchecked or checked goes out as 2, the mixed state.
        const int32_t code = state == grid::TCheckState::csUnchecked ? 0
                             : state == grid::TCheckState::csChecked ? 1
                                                                     : 2;
        const TPlacedGraphic g =
            Place(kCheckBoxSize + kCheckBoxExtraWidth, kCheckBoxSize, blockWidth, blockHeight, false, ImageMargin, 0);
        xls.AddCheckBox(anchorFor(engine::TDvrAnchorType::MoveAndResize, g), engine::TRichString(), code, u"");
        // The caption room counts too: 16 + 10 = 26 pixels.
        return g.Width;
    }
    if (!ExportOptions.Images) return 0;

    // The pictures of the cell and the size each is drawn at (96-dpi pixels).
    std::vector<const platform::TBitmap*> pictures;
    bool sideBySide = true, scaled = false;
    // Shares ownership of a single picture until the loop below is done, since the list holds bare
    // pointers.
    std::shared_ptr<const platform::TBitmap> held;
    switch (graphic.CellType) {
    case grid::TCellType::ctBitmap:
    case grid::TCellType::ctIcon:
        held = graphic.Bitmap;
        break;
    case grid::TCellType::ctImageList:
    case grid::TCellType::ctImages: {
        const auto& list = grid.GridImages;
        if (!list) break;
        std::vector<int32_t> indexes = graphic.CellType == grid::TCellType::ctImageList
                                           ? std::vector<int32_t>{graphic.CellIndex}
                                           : graphic.Indexes;
        // Indexes outside the image list are dropped here, so the pictures kept close up and k
        // counts only those.
        for (int32_t i : indexes)
            if (i >= 0 && i < list->Count()) pictures.push_back(&list->Images[static_cast<size_t>(i)]);
        sideBySide = graphic.CellType == grid::TCellType::ctImageList || graphic.CellBoolean;
        scaled = true;
        afterText = graphic.AfterText;
        break;
    }
    default:
        held = grid.GetPicture(a, s);
        break;
    }
    if (held) {
        pictures.push_back(held.get());
        afterText = graphic.AfterText;
    }
    if (pictures.empty()) return 0;

    const int32_t count = static_cast<int32_t>(pictures.size());
    int32_t total = 0;
    for (int32_t k = 0; k < count; ++k) {
        const platform::TBitmap& bitmap = *pictures[static_cast<size_t>(k)];
        // An empty bitmap is not written and adds no width, but its k is still used up, so later
        // pictures keep their places.
        if (bitmap.Empty()) continue;
        int32_t width = bitmap.Width, height = bitmap.Height;
        // Image-list entries are drawn at the screen's scale; pictures at their own size.
        if (scaled) {
            width = PixelsAt96Dpi(width, grid.DPIScale);
            height = PixelsAt96Dpi(height, grid.DPIScale);
        }
        // Stacked pictures all pass 0 here to share one X, and the next line moves them down: 16
        // high with a margin of 2, they start at 2, 18 and 34. Either way the step is this
        // picture's own size, so pictures of one size sit edge to edge.
        TPlacedGraphic g = Place(width, height, blockWidth, blockHeight, afterText, ImageMargin, sideBySide ? k : 0);
        if (!sideBySide) g.Y = ImageMargin.Y + k * height;
        engine::AddImageBytes(xls, EncodeBitmapAsPng(bitmap), anchorFor(engine::TDvrAnchorType::MoveAndDontResize, g));
        // Three pictures 16 wide return 48 side by side but 16 when stacked. Margins are not
        // included.
        total = sideBySide ? total + width : std::max(total, width);
    }
    return total;
}

void TGridExcelExport::ExportComment(TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr,
                                     int32_t wc) {
    // Line breaks as the workbook keeps them: LF only.
    std::u16string normal = ToLfLineBreaks(grid.GetComment(a, s));
    TExportCommentEventArgs args;
    args.GridCol = a;
    args.GridRow = s;
    args.XlsCol = wc;
    args.XlsRow = wr;
    args.Comment = engine::TRichString(std::move(normal));
    // Filled in before the handler runs, so it can adjust the standard box; whatever args holds
    // afterwards is what gets written.
    args.Properties = xls.CreateStandardCommentProperties(wr, wc);
    if (OnExportComment) OnExportComment(grid, args);
    xls.SetComment(wr, wc, args.Comment, u"", args.Properties.get(), true);
}

void TGridExcelExport::ExportHyperlink(TXlsFile& xls, const grid::TStringGrid& grid, const std::u16string& text,
                                       int32_t wr, int32_t wc) {
    std::u16string address, description;
    if (text.find(u'<') != std::u16string::npos) {
        address = FirstLinkAddress(text);
        description = grid::HTMLToPlainText(text);
    }
    // Also reached by a text with "<" in which no link address was found; the whole text must then
    // pass as a URL, and it replaces the description.
    if (address.empty() && grid.URLShow) {
        if (IsUrlText(text)) address = description = text;
    }
    if (address.empty()) return;
    const int32_t type = StartsWithNoCase(address, u"FILE://") ? 1 : 0;
    xls.AddHyperLink(engine::TXlsCellRange::Create(wr, wc, wr, wc),
                     engine::THyperLink::Create(type, address, description, u"", u""));
}

} // namespace sorvelin::bridge
