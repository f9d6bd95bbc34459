// What pictures linked to cells show, and comment boxes sized to their text.
#include <algorithm>
#include <cmath>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/RichString.h"

namespace sorvelin::engine {

namespace {

// Reads the formula behind a linked picture as text, and sizes a comment box to fit its text. Both
// picture lookups take the active sheet's drawing, turn a 1-based number into a drawing index
// through CheckedSlot and let LinkedRangeText write out the formula. A path that begins with one
// of the three marks tested here selects the object by itself, so its number is not checked.
// AutofitComment stands apart: it measures the text, scales the result and returns a new anchor
// without storing it.
bool IsPathOnly(const std::u16string& path) {
    return !path.empty() && (path[0] == u'\\' || path[0] == u'@' || path[0] == u'|');
}

// The drawing's index of the n-th (1-based) top-level object of the kind; checked as the image and object
// numbers are everywhere.
std::int32_t CheckedSlot(const TDrawing* drawing, std::int32_t number, bool picturesOnly) {
    // Holds drawing indexes in drawing order. With a comment, a picture, a shape and a picture,
    // picture 2 is index 3, while object 2 is index 2 because only comments are skipped.
    std::vector<std::int32_t> slots;
    for (std::int32_t i = 0; drawing && i < drawing->ObjectCount(); ++i) {
        const std::int32_t type = drawing->ObjectType(i);
        if (picturesOnly ? type == TMsObj::PictureObject : type != TMsObj::CommentObject) slots.push_back(i);
    }
    // Without a drawing the list is empty and the allowed range is 1 to 0, so no number passes and
    // the subtraction below is not reached.
    TExcelFile::CheckRange(number, 1, static_cast<std::int32_t>(slots.size()),
                           picturesOnly ? TArgumentId::ImageIndex : TArgumentId::ObjectIndex);
    return slots[static_cast<std::size_t>(number - 1)];
}

std::u16string LinkedRangeText(TXlsFile& file, const TDrawing& drawing, std::int32_t slot, const std::u16string& path) {
    const TMsObj* object = drawing.ObjectData(slot, path);
    // An object that is not a linked picture gives an empty text, not an error.
    if (!object || !object->IsLinkedPicture()) return {};
    const TPicFmlaObjSubrecord* formula = object->ObjRecord()->FindPictFormula();
    return TFormulaConvertInternalToText::AsString(formula->Formula().Tokens(), 0, 0, nullptr,
                                                   TXlsFileInside::CellWorkbook(file).GetFormulaWorkbook(), 0, false,
                                                   false, false, true, 0);
}

} // namespace

std::u16string TXlsFile::GetImageLinkedRange(std::int32_t imageIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    // This check also covers a sheet without a drawing, so the pointer can be dereferenced on the
    // next line.
    const std::int32_t slot = CheckedSlot(drawing, imageIndex, true);
    return LinkedRangeText(*this, *drawing, slot, u"");
}

std::u16string TXlsFile::GetImageLinkedRangeByPath(std::int32_t objectIndex, const std::u16string& objectPath) {
    TSheet& sheet = ActiveSheetOf(*this);
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    const std::int32_t slot = IsPathOnly(objectPath) ? -1 : CheckedSlot(drawing, objectIndex, false);
    // Needed for the path-only case, where CheckedSlot did not run and the drawing may still be
    // null.
    if (!drawing) Raise(TEngineError::EscherLoadError);
    return LinkedRangeText(*this, *drawing, slot, objectPath);
}

TClientAnchor TXlsFile::AutofitComment(const TRichString& text, double aspectRatio, double widthFactor,
                                       double heightFactor, const TClientAnchor& anchor) {
    CheckActiveSheet();
    // The text is measured in its first run's font, else in the font new comments get.
    TDvrFont font =
        TDvrFont::Init(u"Tahoma", 180, TExcelColor::FromTColor(0), 0, TDvrUnderline::None, 0, 0, TFontScheme::None);
    // Later runs are not measured, so text that changes to a larger font further on is still sized
    // by its first run.
    if (text.RunCount() > 0) font = text.GetRTFRuns()[0].Font;
    auto ui = CreateUIFontWithFallback(font.Name, ExcelMetrics::UIFontStyle(font), std::max(1, font.Size20) / 20.0);
    const double lineHeight = std::max(1.0, ui->Height(96));
    const std::u16string& value = text.Value();
    double widest = 0, total = 0;
    std::int32_t lines = 0;
    // The bound includes the text's end, so an empty text counts as one line and a closing line
    // break adds another. "a\nb" takes two passes, starting at 0 and 2.
    for (std::size_t from = 0; from <= value.size(); ++lines) {
        const std::size_t end = std::min(value.find(u'\n', from), value.size());
        const double width = ui->StringWidth(std::u16string_view(value).substr(from, end - from), 96);
        widest = std::max(widest, width);
        total += width;
        from = end + 1;
    }
    double width = widest;
    double height = lines * lineHeight;
    if (aspectRatio > 0) {
        // Wrapped to the width at which the text's area has the asked width-to-height ratio.
        width = std::max(lineHeight, std::sqrt(std::max(total, 1.0) * lineHeight * aspectRatio));
        // With a total width of 400, a line height of 16 and a ratio of 4, the width is 160, and
        // 400 / 160 rounds up to 3 lines, a height of 48.
        height = std::max(1.0, std::ceil(total / width)) * lineHeight;
    }
    const double w = std::isfinite(widthFactor) && widthFactor > 0 ? widthFactor : 1;
    const double h = std::isfinite(heightFactor) && heightFactor > 0 ? heightFactor : 1;
    // Room for the box's inner margins beside the text.
    const auto pixelsWide = static_cast<std::int32_t>(std::clamp(std::ceil(width * w) + 10, 20.0, 4000.0));
    // Clamped while still a double, so a huge size cannot overflow the cast. The height of 48
    // becomes 56 with a factor of 1.
    const auto pixelsHigh = static_cast<std::int32_t>(std::clamp(std::ceil(height * h) + 8, 16.0, 4000.0));
    std::unique_ptr<IRowColSize> sizes = FImpl->CreateDrawingRowColSize();
    // The box keeps its first cell and offsets; its size is measured from that cell's corner.
    TClientAnchor result = TClientAnchor::CreateFromSize(anchor.AnchorType, anchor.Row1, 0, anchor.Col1, 0, pixelsHigh,
                                                         pixelsWide, sizes.get());
    // The offsets belong to the caller's first cell, so they are put back only if the new anchor
    // still starts there.
    if (result.Row1 == anchor.Row1 && result.Col1 == anchor.Col1) {
        result.SetDx1(anchor.GetDx1());
        result.SetDy1(anchor.GetDy1());
    }
    return result;
}

} // namespace sorvelin::engine
