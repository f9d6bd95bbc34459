// Fuzzes the legacy VML drawing readers: the input is read as a VML part, the
// kept shapes' texts are read too, and the comment boxes found are written
// into a part again, which must read back with the same boxes. The same bytes
// are read as a header/footer picture part into a sheet, and taken as a
// background picture, which must come back as a picture of a known kind; the
// picture ids of a kept shape's text are read and replaced, and the text's anchor (as a VML
// shape's and as kept object properties') follows inserted, deleted and moved cells. Shapes inside
// groups are read by both readers alike, and one given an anchor reads back alone with it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxBackground.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XlsxVmlHeaderFooter.h"
#include "engine/xlsx/XmlWriter.h"

using namespace sorvelin::engine;

namespace {

TXlsxVmlPart Read(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    TOpenXmlReader reader(stream, false);
    TXlsxVmlPart part;
    ReadXlsxVmlPart(reader, part);
    return part;
}

void HeaderFooterAndBackground(const std::vector<std::uint8_t>& bytes) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TSheet& sheet = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0);
    try {
        TMemoryStream stream(bytes);
        TOpenXmlReader reader(stream, false);
        ReadXlsxHeaderFooterVml(reader, sheet, sorvelin::engine::TXlsFileInside::Workbook(file).Globals());
    } catch (const Exception&) {
    }
    const std::u16string text(bytes.begin(), bytes.end());
    ParseVmlLength(text);
    ParseVmlFixed(text, 0);
    std::vector<std::uint8_t> picture;
    if (SetSheetBackgroundPicture(sheet, bytes, TXlsImgType::Unknown)) {
        if (bytes.empty() != (GetSheetBackgroundPicture(sheet, picture) == TXlsImgType::Unknown)) __builtin_trap();
    }
}

// The picture ids of a kept shape's text: given new ids, the text names those, as many as before.
void PictureIds(const std::vector<std::uint8_t>& bytes) {
    const std::u16string text(bytes.begin(), bytes.end());
    const std::vector<std::u16string> ids = VmlShapePictureIds(text);
    if (VmlShapeWithPictureIds(text, ids, ids) != text) __builtin_trap();
    std::vector<std::u16string> now;
    for (std::size_t i = 0; i < ids.size(); ++i)
        now.push_back(u"rIdNew" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"x" +
                      std::u16string(i / 26 + 1, u'z'));
    const std::vector<std::u16string> after = VmlShapePictureIds(VmlShapeWithPictureIds(text, ids, now));
    if (after.size() > ids.size()) __builtin_trap();
    for (const std::u16string& id : after)
        if (id.rfind(u"rIdNew", 0) != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) __builtin_trap();
}

// A kept anchor follows row and column edits; a range moved onto itself changes nothing.
void KeptAnchors(const std::vector<std::uint8_t>& bytes) {
    const std::u16string text(bytes.begin(), bytes.end());
    const TXlsCellRange rows = TXlsCellRange::Create(2, 0, 3, MaxColIndex());
    const TXlsCellRange cols = TXlsCellRange::Create(0, 1, MaxRowIndex(), 1);
    const TXlsCellRange block = TXlsCellRange::Create(1, 1, 4, 6);
    for (const bool vml : {true, false}) {
        ArrangeKeptObjectAnchor(text, vml, rows, 3, 0);
        ArrangeKeptObjectAnchor(text, vml, rows, -2, 0);
        ArrangeKeptObjectAnchor(text, vml, cols, 0, 70000);
        ArrangeKeptObjectAnchor(text, vml, cols, 0, -1);
        MoveKeptObjectAnchor(text, vml, block, 9, 0);
        if (MoveKeptObjectAnchor(text, vml, block, block.Top, block.Left) != text) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    HeaderFooterAndBackground(bytes);
    PictureIds(bytes);
    KeptAnchors(bytes);
    TXlsxVmlPart part;
    std::vector<TXlsxKeptVmlShape> texts;
    try {
        part = Read(bytes);
        TMemoryStream stream(bytes);
        TOpenXmlReader reader(stream, false);
        texts = ReadXlsxVmlShapeTexts(reader);
    } catch (const Exception&) {
        return 0;
    }
    // A shape inside a group names one of the part's groups at the top, and has a box there.
    for (const TXlsxVmlShape& shape : part.Shapes)
        if (shape.Group < -1 || shape.Group >= part.Groups || (shape.Group >= 0) != shape.GroupBox.has_value())
            __builtin_trap();
    // A shape out of a group, given an anchor, reads back alone with that anchor. (On damaged markup the
    // two readers may give different shapes; the loader then keeps no shape's text.)
    if (texts.size() != part.Shapes.size()) return 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TXlsxVmlShape& shape = part.Shapes[i];
        if (!shape.GroupBox) continue;
        for (double value : *shape.GroupBox)
            if (!std::isfinite(value)) __builtin_trap();
        if (shape.Kind < 0 || shape.Anchor || texts[i].Xml.find(u"Anchor") != std::u16string::npos) continue;
        const std::array<std::int32_t, 8> anchor{1, 2, 3, 4, 5, 6, 7, 8};
        const std::u16string placed = VmlShapeWithAnchor(texts[i].Xml, anchor);
        // Damaged markup may hide where the shape's client data lies: the loader then keeps no text.
        if (!VmlShapeReadsWithAnchor(placed, anchor)) continue;
        const std::string alone = "<xml>" + ToUtf8(placed) + "</xml>";
        try {
            const TXlsxVmlPart back = Read(std::vector<std::uint8_t>(alone.begin(), alone.end()));
            if (back.Shapes.size() != 1 || back.Shapes[0].GroupBox || back.Shapes[0].Anchor != anchor) __builtin_trap();
        } catch (const Exception&) {
            __builtin_trap();
        }
    }
    std::vector<TXlsxVmlNote> notes;
    for (const TXlsxVmlShape& shape : part.Shapes) {
        if (shape.Kind != 25 || !shape.Anchor) continue;
        TXlsxVmlNote note;
        note.ShapeId = 1025 + static_cast<std::int64_t>(notes.size());
        note.Row = shape.Row;
        note.Col = shape.Col;
        note.Anchor = *shape.Anchor;
        note.AnchorKind = shape.AnchorKind;
        note.Hidden = shape.Hidden;
        notes.push_back(note);
    }
    const std::vector<std::uint8_t> written = WriteXmlToBytes([&](TXmlWriter& xml) {
        WriteXlsxVmlPartStart(xml, u"1");
        WriteXlsxVmlNotes(xml, notes);
        xml.WriteEndElement();
    });
    // The written text is ASCII: ids, numbers and fixed markup.
    for (std::uint8_t c : written)
        if (c > 0x7F) __builtin_trap();
    const TXlsxVmlPart again = Read(written);
    if (again.Shapes.size() != notes.size()) __builtin_trap();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const TXlsxVmlShape& shape = again.Shapes[i];
        if (shape.Kind != 25 || !shape.Anchor || *shape.Anchor != notes[i].Anchor || shape.Hidden != notes[i].Hidden ||
            shape.Row != notes[i].Row || shape.Col != notes[i].Col || shape.AnchorKind != notes[i].AnchorKind)
            __builtin_trap();
    }
    return 0;
}
