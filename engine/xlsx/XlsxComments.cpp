#include "engine/xlsx/XlsxComments.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxRichText.h"
#include "engine/xlsx/XlsxShapeProperties.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XlsxVmlHeaderFooter.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view CommentsContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr std::int64_t EmuPerPixel = 9525;
// A comment box's fill: the system colour of index 80 (tooltip background).
constexpr std::uint32_t CommentFill = 0x08000050;
constexpr std::int32_t FillColorOption = 0x0181, LineColorOption = 0x01C0;

TEscherImageAnchorRecord* AnchorOf(const TNoteRecord& note) {
    const TEscherContainerRecord* box = note.Shape ? note.Shape->GetParent() : nullptr;
    if (!box) return nullptr;
    for (std::int32_t i = 0; i < box->Children().Count(); ++i)
        if (auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(box->Children().GetItem(i))) return anchor;
    return nullptr;
}

template <class T> T* ChildOf(const TNoteRecord& note) {
    const TEscherContainerRecord* box = note.Shape ? note.Shape->GetParent() : nullptr;
    if (!box) return nullptr;
    for (std::int32_t i = 0; i < box->Children().Count(); ++i)
        if (auto* child = dynamic_cast<T*>(box->Children().GetItem(i))) return child;
    return nullptr;
}

std::int32_t Clamp(std::int64_t value, std::int32_t low, std::int32_t high) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, low, high));
}

// value * to / from, rounded, inside 0..high; 0 for a cell of no size.
std::int32_t Scale(std::int64_t value, std::int64_t to, std::int64_t from, std::int32_t high) {
    if (from <= 0) return 0;
    return Clamp((value * to * 2 + from) / (from * 2), 0, high);
}

// The box offsets of a VML anchor are pixels; the model's are 1/1024 of the
// column's width and 1/255 of the row's height, so the sheet's real sizes convert them. Where cells
// lie on the sheet, hidden ones take no room; an offset inside a hidden one is a share of it as shown,
// so that the box keeps its size when the cell is shown again.
std::int64_t ColumnPixels(const TSheet& sheet, std::int32_t col, bool hiddenIsZero = true) {
    return (XlsxColumnWidthEmu(sheet, col, hiddenIsZero) + EmuPerPixel / 2) / EmuPerPixel;
}
std::int64_t RowPixels(const TSheet& sheet, std::int32_t row, bool hiddenIsZero = true) {
    return (XlsxRowHeightEmu(sheet, row, hiddenIsZero) + EmuPerPixel / 2) / EmuPerPixel;
}

// The VML anchor of a box given in points from the sheet's top left corner (left, top, width, height), on the
// sheet's column and row starts in pixels.
std::array<std::int32_t, 8> VmlAnchorAtPoints(TCellStarts& columns, TCellStarts& rows,
                                              const std::array<double, 4>& box) {
    auto pixels = [](double points) {
        return static_cast<std::int64_t>(std::llround(std::clamp(points, 0.0, 1e9) * 4 / 3));
    };
    // The cell an offset falls in, and the offset inside it.
    auto place = [](TCellStarts& starts, std::int64_t offset) {
        std::int32_t index = 0;
        std::int64_t inside = 0;
        starts.Find(0, offset, index, inside, true);
        return std::make_pair(index, static_cast<std::int32_t>(std::min<std::int64_t>(inside, 1 << 20)));
    };
    const std::int64_t left = pixels(box[0]), top = pixels(box[1]);
    const auto [col1, dx1] = place(columns, left);
    const auto [row1, dy1] = place(rows, top);
    const auto [col2, dx2] = place(columns, left + pixels(box[2]));
    const auto [row2, dy2] = place(rows, top + pixels(box[3]));
    return {col1, dx1, row1, dy1, col2, dx2, row2, dy2};
}

// The kept shape with its "_x0000_s" id (and every other mention of it) changed to the number.
std::u16string WithShapeId(const std::u16string& shape, std::int64_t id) {
    constexpr std::u16string_view prefix = u"_x0000_s";
    const std::size_t at = shape.find(prefix);
    if (at == std::u16string::npos) return shape;
    std::size_t end = at + prefix.size();
    while (end < shape.size() && shape[end] >= u'0' && shape[end] <= u'9')
        ++end;
    const std::u16string old = shape.substr(at, end - at);
    const std::u16string now = std::u16string(prefix) + Int64ToStrInv(id);
    std::u16string result;
    std::size_t from = 0;
    for (std::size_t found = shape.find(old, from); found != std::u16string::npos; found = shape.find(old, from)) {
        const std::size_t after = found + old.size();
        const bool whole = after >= shape.size() || shape[after] < u'0' || shape[after] > u'9';
        result.append(shape, from, found - from);
        result += whole ? now : old;
        from = after;
    }
    result.append(shape, from, std::u16string::npos);
    return result;
}

// The box as the VML shape gives it, on the note the comment made.
void PlaceBox(TSheet& sheet, TNoteRecord& note, const TXlsxVmlShape& shape) {
    if (TEscherImageAnchorRecord* record = AnchorOf(note); record && shape.Anchor) {
        record->SetAnchor(XlsxVmlAnchorToModel(sheet, *shape.Anchor, shape.AnchorKind), &sheet);
        // The box is tied to its note where it now lies.
        if (sheet.Drawing()) sheet.Drawing()->LinkNote(note, &sheet, 0, true);
    }
    if (!shape.Hidden) {
        note.Flags |= 0x0002;
        if (TEscherOPTRecord* options = ChildOf<TEscherOPTRecord>(note)) options->SetBoolBit(false, 0x03BF, 1);
    }
    TEscherOPTRecord* options = ChildOf<TEscherOPTRecord>(note);
    if (!options) return;
    // The colours as the box gives them, a system colour by its index too.
    if (shape.FillColor) options->SetUInt(FillColorOption, *shape.FillColor);
    if (shape.StrokeColor) options->SetUInt(LineColorOption, *shape.StrokeColor);
    if (!shape.Filled) options->SetBoolBit(false, 0x01BF, 4);
    if (!shape.Stroked) options->SetBoolBit(false, 0x01FF, 3);
}

// A box colour as the VML part writes it: a palette colour as its RGB (red first), any other as stored.
std::uint32_t VmlBoxColor(const TSheet& sheet, std::uint32_t color) {
    if ((color & 0xFF000000u) != 0x08000000u || (color & 0xFFFF) >= 64) return color & 0x0FFFFFFFu;
    const std::int32_t index = static_cast<std::int32_t>(color & 0xFFFF);
    // The first eight indexes are fixed; the palette holds the others.
    static constexpr std::uint32_t fixed[8] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00,
                                               0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
    if (index < 8) return fixed[index];
    return sheet.Globals() ? sheet.Globals()->GetPaletteColorRgb(index - 8, 0) & 0xFFFFFF : 0;
}

// The VML part's relationship type in the file's form (the Strict one on the Strict base).
std::u16string VmlRelationship(const TOpenXmlWriter& writer) {
    const std::u16string& comments = writer.Namespaces->CommentsRel;
    constexpr std::u16string_view last = u"comments";
    if (!writer.Namespaces->IsStrict || !comments.ends_with(last)) return std::u16string(VmlDrawingRel);
    return comments.substr(0, comments.size() - last.size()) + u"vmlDrawing";
}

struct TComment {
    std::int32_t Row = -1, Col = -1;
    // The shape the comment names (Strict files keep the box in the drawing part); -1 for none.
    std::int64_t ShapeId = -1;
    std::u16string Author;
    TRichString Text;
};

void ReadCommentsRoot(TOpenXmlReader& reader, IValueWorkbook* fontContext, std::vector<TComment>& comments,
                      TNoteList& notes) {
    reader.ForEachRootElement([&] {
        if (!reader.IsTag(u"comments")) {
            reader.SkipTag();
            return;
        }
        std::vector<std::u16string> authors;
        reader.ForEachChild([&] {
            if (reader.IsTag(u"authors")) {
                authors.clear();
                reader.ForEachChild([&] {
                    if (reader.IsTag(u"author"))
                        authors.push_back(reader.ReadElementText());
                    else
                        reader.SkipTag();
                });
            } else if (reader.IsTag(u"commentList")) {
                reader.ForEachChild([&] {
                    if (!reader.IsTag(u"comment")) {
                        reader.SkipTag();
                        return;
                    }
                    TComment comment;
                    const std::u16string ref = reader.GetAttribute(u"ref");
                    const std::int32_t authorId = reader.GetAttributeInt(u"authorId", -1);
                    comment.ShapeId = reader.GetAttributeInt64(u"shapeId", -1);
                    if (authorId >= 0 && static_cast<std::size_t>(authorId) < authors.size())
                        comment.Author = authors[static_cast<std::size_t>(authorId)];
                    try {
                        const TXlsCellRange range = ParseXlsxRange(ref, false);
                        if (range.Valid && range.Top >= 0 && range.Left >= 0 && range.Top <= MaxRowIndex() &&
                            range.Left <= MaxColIndex()) {
                            comment.Row = range.Top;
                            comment.Col = range.Left;
                        }
                    } catch (const Exception& e) {
                        TraceDropped(u"comment position", reader.CurrentPartName(), e);
                    }
                    reader.ForEachChild([&] {
                        if (reader.IsTag(u"text"))
                            comment.Text = ReadRichStringElement(reader, fontContext);
                        else
                            reader.SkipTag();
                    });
                    if (comment.Row >= 0) comments.push_back(std::move(comment));
                });
            } else {
                notes.AddFutureStorage(CreateFutureStorageRecord(reader.ReadOuterXml()));
            }
        });
    });
}

// Shape ids are 32-bit in a drawing.
constexpr std::int64_t MaxKeptShapeId = 0x7FFFFFFF;

std::int64_t NoteShapeId(const TNoteRecord& note) {
    const TEscherSpRecord* sp = ChildOf<TEscherSpRecord>(note);
    return sp ? sp->GetShapeId() : 0;
}

// The id the note's box is written under: its shape's, or one after the usual first for a note without a shape.
std::int64_t SavedNoteShapeId(const TNoteList& list, std::int32_t i) {
    const std::int64_t id = NoteShapeId(list.GetItem(i));
    return id > 0 ? id : 1024 + i + 1;
}

std::uint32_t BoxColorFromDrawingMl(const TDrawingColor& color) {
    if (color.ColorType == TDrawingColorType::System)
        if (const std::int32_t index = TDrawingColor::SystemColorToIndex(color.GetSystem()); index >= 0)
            return 0x08000000u | static_cast<std::uint32_t>(index);
    std::uint8_t red = 0, green = 0, blue = 0;
    TDrawingColor::ToRgbBytes(color, nullptr, red, green, blue);
    return red | (green << 8) | (static_cast<std::uint32_t>(blue) << 16);
}

} // namespace

TClientAnchor XlsxVmlAnchorToModel(const TSheet& sheet, const std::array<std::int32_t, 8>& a, std::int32_t kind) {
    const std::int32_t col1 = Clamp(a[0], 0, MaxColIndex()), row1 = Clamp(a[2], 0, MaxRowIndex());
    const std::int32_t col2 = Clamp(a[4], col1, MaxColIndex()), row2 = Clamp(a[6], row1, MaxRowIndex());
    const std::int32_t type = kind == 0   ? TDvrAnchorType::MoveAndResize
                              : kind == 2 ? TDvrAnchorType::MoveAndDontResize
                                          : TDvrAnchorType::DontMoveAndDontResize;
    return TClientAnchor::Create(type, row1, Scale(a[3], 255, RowPixels(sheet, row1, false), 255), col1,
                                 Scale(a[1], 1024, ColumnPixels(sheet, col1, false), 1023), row2,
                                 Scale(a[7], 255, RowPixels(sheet, row2, false), 255), col2,
                                 Scale(a[5], 1024, ColumnPixels(sheet, col2, false), 1023));
}

std::array<std::int32_t, 8> XlsxModelAnchorToVml(const TSheet& sheet, const TClientAnchor& anchor) {
    const std::int64_t w1 = ColumnPixels(sheet, anchor.Col1, false), h1 = RowPixels(sheet, anchor.Row1, false);
    const std::int64_t w2 = ColumnPixels(sheet, anchor.Col2, false), h2 = RowPixels(sheet, anchor.Row2, false);
    return {anchor.Col1, Scale(anchor.GetDx1(), w1, 1024, static_cast<std::int32_t>(w1)),
            anchor.Row1, Scale(anchor.GetDy1(), h1, 255, static_cast<std::int32_t>(h1)),
            anchor.Col2, Scale(anchor.GetDx2(), w2, 1024, static_cast<std::int32_t>(w2)),
            anchor.Row2, Scale(anchor.GetDy2(), h2, 255, static_cast<std::int32_t>(h2))};
}

std::int32_t XlsxVmlAnchorKind(std::int32_t anchorType) {
    return anchorType == TDvrAnchorType::MoveAndResize ? 0 : anchorType == TDvrAnchorType::MoveAndDontResize ? 2 : 3;
}

void ReadXlsxSheetComments(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals,
                           const std::vector<std::u16string>& vmlIds,
                           const std::vector<std::u16string>& headerFooterIds, IValueWorkbook* fontContext,
                           bool recovering, std::vector<TXlsxVmlShape>* controls, std::vector<TXlsxKeptObject> objects,
                           const std::map<std::int64_t, TXlsxVmlShape>* drawingBoxes) {
    auto kept = std::make_shared<TXlsxKeptLegacyParts>();
    // The shape of an OLE object or ActiveX control: the one of its shape id, taken once.
    auto objectOf = [&](const TXlsxVmlShape& shape) -> TXlsxKeptObject* {
        const std::int64_t number = XlsxVmlShapeNumber(shape);
        if (number <= 0) return nullptr;
        for (TXlsxKeptObject& object : objects)
            if (object.ShapeId == number && object.Shape.Xml.empty()) return &object;
        return nullptr;
    };
    // An id the sheet part does not relate names nothing to read.
    auto related = [&](const std::u16string& id) {
        try {
            return !reader.GetRelationshipTarget(id).empty();
        } catch (const Exception& e) {
            TraceDropped(u"header or footer drawing", reader.CurrentPartName(), e);
            return false;
        }
    };
    for (const std::u16string& id : headerFooterIds) {
        if (!related(id) || !reader.OpenChildPartIfPresent(id, u"")) continue;
        try {
            ReadXlsxHeaderFooterVml(reader, sheet, globals);
        } catch (const Exception& e) {
            const std::u16string damaged = reader.CurrentPartName();
            reader.PopState();
            if (!recovering) throw;
            TraceDropped(u"header or footer picture", damaged, e);
            continue;
        }
        reader.PopState();
    }
    // Comment boxes by cell, 0-based.
    std::map<std::pair<std::int32_t, std::int32_t>, TXlsxVmlShape> boxes;
    TCellStarts columnPixels([&](std::int32_t col) { return ColumnPixels(sheet, col); }, MaxColIndex());
    TCellStarts rowPixels([&](std::int32_t row) { return RowPixels(sheet, row); }, MaxRowIndex());
    for (const std::u16string& id : vmlIds) {
        if (!related(id) || !reader.OpenChildPartIfPresent(id, u"")) continue;
        TXlsxVmlPart part;
        std::vector<TXlsxKeptVmlShape> texts;
        try {
            ReadXlsxVmlPart(reader, part);
            reader.PopState();
            if (reader.OpenChildPartIfPresent(id, u"")) {
                texts = ReadXlsxVmlShapeTexts(reader);
                reader.PopState();
            }
        } catch (const Exception& e) {
            const std::u16string damaged = reader.CurrentPartName();
            // A part that is no well-formed XML fails the load, unless the load passes over damage.
            reader.PopState();
            if (!recovering) throw;
            TraceDropped(u"comment drawing", damaged, e);
            continue;
        }
        const bool aligned = texts.size() == part.Shapes.size();
        // The part's groups follow those of the parts before it.
        const std::size_t firstGroup = kept->VmlGroups.size();
        kept->VmlGroups.resize(firstGroup + static_cast<std::size_t>(part.Groups));
        // An object or form control out of a group is a member of it, placed where the group put it.
        auto join = [&](const TXlsxVmlShape& shape) {
            if (shape.Group < 0 || shape.Group >= part.Groups || !shape.GroupBox) return;
            std::vector<TXlsxLegacyMember>& members = kept->VmlGroups[firstGroup + shape.Group].Members;
            TXlsxLegacyMember member;
            member.Position = static_cast<std::int32_t>(members.size());
            member.Spid = XlsxVmlShapeNumber(shape);
            const std::array<double, 4>& box = *shape.GroupBox;
            auto emu = [](double points) { return static_cast<std::int64_t>(std::llround(points * 12700)); };
            member.Place = {emu(box[0]), emu(box[1]), emu(box[2]), emu(box[3])};
            if (member.Spid > 0) members.push_back(std::move(member));
        };
        for (std::size_t i = 0; i < part.Shapes.size(); ++i) {
            TXlsxVmlShape& shape = part.Shapes[i];
            // A shape out of a group without an anchor of its own is anchored where the group put it.
            if (!shape.Anchor && shape.GroupBox) {
                shape.Anchor = VmlAnchorAtPoints(columnPixels, rowPixels, *shape.GroupBox);
                if (aligned) {
                    texts[i].Xml = VmlShapeWithAnchor(texts[i].Xml, *shape.Anchor);
                    // Damaged markup the anchor could not be put into is not kept as read.
                    if (!VmlShapeReadsWithAnchor(texts[i].Xml, *shape.Anchor)) texts[i].Xml.clear();
                }
            }
            // A shape keeps every picture it shows, or it is not kept.
            const bool keepable = aligned && texts[i].Xml.rfind(u"<v:shape", 0) == 0 &&
                                  VmlShapePictureIds(texts[i].Xml).size() == texts[i].Pictures.size();
            if (TXlsxKeptObject* object = keepable ? objectOf(shape) : nullptr) {
                join(shape);
                object->Shape = std::move(texts[i]);
                continue;
            }
            // A comment box without an anchor (some writers give only its cell) takes the usual place
            // beside its cell; any other shape needs one.
            if (shape.Kind == 25) {
                // An anchor given but unreadable drops the box.
                if (shape.Row >= 0 && shape.Col >= 0 && (shape.Anchor || !shape.AnchorGiven))
                    boxes.emplace(std::make_pair(shape.Row, shape.Col), shape);
            } else if (!shape.Anchor) {
                continue;
            } else if (controls && IsXlsxFormControlKind(shape.Kind)) {
                join(shape);
                controls->push_back(std::move(shape));
            } else if (shape.Kind >= 0 && keepable) {
                // Shapes of other kinds are kept as written.
                kept->VmlShapes.push_back(std::move(texts[i]));
            }
        }
    }
    // A group of fewer than two is no group.
    std::erase_if(kept->VmlGroups, [](const TXlsxKeptVmlGroup& group) { return group.Members.size() < 2; });
    kept->Objects = std::move(objects);
    sheet.XlsxKeptParts = kept->Empty() ? nullptr : std::shared_ptr<const TXlsxKeptSheetParts>(std::move(kept));
    const bool strict = reader.IsStrict();
    if (!strict && boxes.empty()) return;
    std::vector<TComment> comments;
    for (const std::u16string& id : reader.GetRelationshipIds(reader.Namespaces->CommentsRel)) {
        if (!reader.OpenChildPartIfPresent(id, reader.Namespaces->MainNs)) continue;
        ReadCommentsRoot(reader, fontContext, comments, sheet.Notes());
        reader.PopState();
    }
    // In the Strict form a comment is tied to its shape by id: a second comment on the same shape is not kept.
    std::set<std::int64_t> shapes;
    for (const TComment& comment : comments) {
        const auto box = boxes.find({comment.Row, comment.Col});
        if (!strict && box == boxes.end()) continue;
        if (strict && comment.ShapeId >= 0 && !shapes.insert(comment.ShapeId).second) continue;
        TNoteRecord& note = AddNewNote(sheet, globals, comment.Row, comment.Col, comment.Text, comment.Author);
        if (box != boxes.end()) {
            PlaceBox(sheet, note, box->second);
        } else if (drawingBoxes) {
            if (const auto shape = drawingBoxes->find(comment.ShapeId); shape != drawingBoxes->end())
                PlaceBox(sheet, note, shape->second);
        }
    }
}

std::set<std::int64_t> ReadXlsxCommentShapeIds(TOpenXmlReader& reader) {
    std::set<std::int64_t> ids;
    for (const std::u16string& id : reader.GetRelationshipIds(reader.Namespaces->CommentsRel)) {
        if (!reader.OpenChildPartIfPresent(id, reader.Namespaces->MainNs)) continue;
        try {
            reader.ForEachRootElement([&] {
                if (!reader.IsTag(u"comments")) return reader.SkipTag();
                reader.ForEachChild([&] {
                    if (!reader.IsTag(u"commentList")) return reader.SkipTag();
                    reader.ForEachChild([&] {
                        if (reader.IsTag(u"comment"))
                            if (const std::int64_t shape = reader.GetAttributeInt64(u"shapeId", -1); shape >= 0)
                                ids.insert(shape);
                        reader.SkipTag();
                    });
                });
            });
        } catch (...) {
            reader.PopState();
            throw;
        }
        reader.PopState();
    }
    return ids;
}

std::optional<std::pair<std::int64_t, TXlsxVmlShape>> ReadXlsxDrawingNoteBox(std::u16string_view anchorXml, bool strict,
                                                                             const std::set<std::int64_t>& ids) {
    const std::string utf8 = ToUtf8(anchorXml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TOpenXmlReader r(stream, strict);
    if (!r.NextTag()) return std::nullopt;
    std::int64_t id = -1;
    TXlsxVmlShape box;
    box.Kind = 25;
    // A fill or line: no fill, or a solid one of a colour.
    auto readFill = [&r](bool& on, std::optional<std::uint32_t>& color) {
        if (r.GetLocalName() == u"noFill") {
            on = false;
        } else if (r.GetLocalName() == u"solidFill") {
            TDrawingColor read;
            bool exact = true;
            if (ReadDrawingMlColorIn(r, read, exact)) color = BoxColorFromDrawingMl(read);
            return;
        }
        r.SkipTag();
    };
    r.ForEachChild([&] {
        if (r.GetLocalName() != u"sp") return r.SkipTag();
        r.ForEachChild([&] {
            const std::u16string& local = r.GetLocalName();
            if (local == u"nvSpPr") {
                r.ForEachChild([&] {
                    if (r.GetLocalName() == u"cNvPr") {
                        box.Hidden = r.GetAttributeBool(u"hidden", false);
                        id = ReadXlsxNonVisualId(r);
                        r.SkipTag();
                    } else {
                        r.SkipTag();
                    }
                });
            } else if (local == u"spPr") {
                r.ForEachChild([&] {
                    if (r.GetLocalName() == u"ln")
                        r.ForEachChild([&] { readFill(box.Stroked, box.StrokeColor); });
                    else
                        readFill(box.Filled, box.FillColor);
                });
            } else {
                r.SkipTag();
            }
        });
    });
    if (!ids.count(id)) return std::nullopt;
    return std::make_pair(id, box);
}

bool XlsxSheetHasComments(const TSheet& sheet) {
    return sheet.Notes().Count() > 0;
}

bool XlsxSheetHasLegacyDrawing(const TSheet& sheet, bool strict) {
    // A Strict file has none: its comment boxes are shapes of the drawing part.
    if (strict) return false;
    if (XlsxSheetHasComments(sheet)) return true;
    if (XlsxSheetHasFormControls(sheet)) return true;
    const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet);
    if (!kept) return false;
    if (!kept->VmlShapes.empty()) return true;
    for (const TXlsxKeptObject& object : kept->Objects)
        if (!object.Shape.Xml.empty()) return true;
    return false;
}

namespace {

// The ids of the sheet's notes and form controls, which its drawing gave them.
std::set<std::int64_t> NoteAndControlShapeIds(const TSheet& sheet) {
    std::set<std::int64_t> used;
    const TNoteList& list = sheet.Notes();
    for (std::int32_t i = 0; i < list.Count(); ++i)
        used.insert(SavedNoteShapeId(list, i));
    for (const TXlsxControlShape& control : XlsxFormControlsOf(sheet))
        used.insert(control.ShapeId);
    return used;
}

// A legacy drawing names the clusters of 1,024 shape ids its shapes take ("idmap").
std::int64_t ClusterOf(std::int64_t id) {
    return id / 1024;
}

// Who holds each cluster of shape ids in a save: a sheet, or nobody that may give it out (null).
using TClusterOwners = std::map<std::int64_t, const TSheet*>;

// The ids of the sheet's kept OLE objects and ActiveX controls, then of its other kept legacy shapes. An object
// keeps its id unless a note or form control of the sheet, an object before it, or another sheet (its clusters)
// has it; the rest take the next free ids after every id the sheet uses, in a new cluster when the sheet may not
// use the next one.
TXlsxKeptShapeIds AssignKeptShapeIds(const TSheet& sheet, const TXlsxKeptLegacyParts& kept, TClusterOwners& owners,
                                     std::int64_t& freeCluster) {
    TXlsxKeptShapeIds result;
    std::set<std::int64_t> used = NoteAndControlShapeIds(sheet);
    std::int64_t top = used.empty() ? 1024 : std::max<std::int64_t>(*used.rbegin(), 1024);
    auto mine = [&](std::int64_t id) {
        const auto owner = owners.find(ClusterOf(id));
        return owner == owners.end() || owner->second == &sheet;
    };
    auto take = [&](std::int64_t id) {
        used.insert(id);
        owners.emplace(ClusterOf(id), &sheet);
        top = std::max(top, id);
        return id;
    };
    auto next = [&]() {
        std::int64_t id = top + 1;
        while (!mine(id) || used.count(id) > 0)
            id = mine(id) ? id + 1 : (freeCluster++) * 1024 + 1;
        return take(id);
    };
    for (const TXlsxKeptObject& object : kept.Objects) {
        const std::int64_t id = object.ShapeId;
        result.Objects.push_back(id <= 0 || id > MaxKeptShapeId || used.count(id) > 0 || !mine(id) ? next() : take(id));
    }
    for (std::size_t i = 0; i < kept.VmlShapes.size(); ++i)
        result.Shapes.push_back(next());
    return result;
}

// The ids of a sheet on its own, outside a save of its workbook.
TXlsxKeptShapeIds XlsxKeptShapeIdsAlone(const TSheet& sheet) {
    const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet);
    if (!kept) return {};
    TClusterOwners owners;
    std::int64_t freeCluster = 0;
    for (const std::int64_t id : NoteAndControlShapeIds(sheet))
        freeCluster = std::max(freeCluster, ClusterOf(id));
    for (const TXlsxKeptObject& object : kept->Objects)
        if (object.ShapeId > 0 && object.ShapeId <= MaxKeptShapeId)
            freeCluster = std::max(freeCluster, ClusterOf(object.ShapeId));
    ++freeCluster;
    return AssignKeptShapeIds(sheet, *kept, owners, freeCluster);
}

} // namespace

TXlsxKeptShapeIdMap::TXlsxKeptShapeIdMap(const TSheetList& sheets) {
    bool anyKept = false;
    for (std::int32_t i = 0; i < sheets.Count() && !anyKept; ++i)
        anyKept = XlsxKeptSheetPartsOf(sheets.GetItem(i)) != nullptr;
    if (anyKept) AssignAll(sheets);
}

void TXlsxKeptShapeIdMap::AssignAll(const TSheetList& sheets) {
    // Every drawing's clusters belong to its sheet, and no sheet may take a cluster a drawing of no sheet holds.
    TClusterOwners owners;
    std::int64_t largest = 0;
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        const TSheet& sheet = sheets.GetItem(i);
        for (const std::int64_t id : NoteAndControlShapeIds(sheet))
            owners.emplace(ClusterOf(id), &sheet);
        if (const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing()))
            if (const TEscherDgRecord* dg = drawing->Cache()->Dg)
                if (const TEscherDggRecord* dgg = drawing->DrawingGroup() ? drawing->DrawingGroup()->GetDgg() : nullptr)
                    for (std::int32_t c = 0; c < dgg->ClusterEntries(); ++c)
                        if (dgg->ClusterDgid(c) == static_cast<std::uint32_t>(dg->DrawingId())) owners[c + 1] = &sheet;
        if (const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet))
            for (const TXlsxKeptObject& object : kept->Objects)
                if (object.ShapeId > 0 && object.ShapeId <= MaxKeptShapeId)
                    largest = std::max(largest, ClusterOf(object.ShapeId));
    }
    if (sheets.Count() > 0)
        if (const auto* group = dynamic_cast<const TDrawingGroup*>(sheets.GetItem(0).Globals()->DrawingGroup()))
            if (const TEscherDggRecord* dgg = group->GetDgg())
                for (std::int32_t c = 0; c < dgg->ClusterEntries(); ++c) {
                    if (dgg->ClusterDgid(c) != 0) owners.emplace(c + 1, nullptr);
                    largest = std::max<std::int64_t>(largest, c + 1);
                }
    if (!owners.empty()) largest = std::max(largest, owners.rbegin()->first);
    std::int64_t freeCluster = largest + 1;
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        const TSheet& sheet = sheets.GetItem(i);
        if (const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet))
            FIds.emplace(&sheet, AssignKeptShapeIds(sheet, *kept, owners, freeCluster));
    }
}

TXlsxKeptShapeIds TXlsxKeptShapeIdMap::Of(const TSheet& sheet) const {
    if (const auto found = FIds.find(&sheet); found != FIds.end()) return found->second;
    return XlsxKeptShapeIdsAlone(sheet);
}

std::vector<std::int64_t> XlsxKeptObjectShapeIds(const TSheet& sheet, const TXlsxKeptShapeIdMap* ids) {
    return ids ? ids->Of(sheet).Objects : XlsxKeptShapeIdsAlone(sheet).Objects;
}

bool XlsxSheetHasLegacyDrawingHF(const TSheet& sheet, bool strict) {
    return !strict && XlsxSheetHasHeaderFooterPictures(sheet);
}

TDrawingColor XlsxNoteBoxColorToDrawingMl(std::uint32_t color) {
    if ((color & 0xFF000000u) == 0x08000000u)
        return TDrawingColor::FromSystemColorIndex(static_cast<std::int32_t>(color & 0xFFFF));
    return TDrawingColor::FromRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

std::vector<TXlsxVmlNote> XlsxNoteBoxes(const TSheet& sheet) {
    std::vector<TXlsxVmlNote> notes;
    const TNoteList& list = sheet.Notes();
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TNoteRecord& note = list.GetItem(i);
        TXlsxVmlNote box;
        box.ShapeId = SavedNoteShapeId(list, i);
        box.Row = note.Row;
        box.Col = note.Col;
        box.Hidden = (note.Flags & 0x0002) == 0;
        if (TEscherImageAnchorRecord* record = AnchorOf(note)) {
            const TClientAnchor anchor = record->GetAnchor();
            box.Anchor = XlsxModelAnchorToVml(sheet, anchor);
            box.AnchorKind = XlsxVmlAnchorKind(anchor.AnchorType);
        } else {
            // A note without a box gets the usual one: right of its cell, from the row above.
            const std::int32_t row = std::max(note.Row - 1, 0), col = note.Col + 1;
            box.Anchor = {col, 15, row, 10, col + 2, 15, row + 4, 4};
        }
        if (const TEscherOPTRecord* options = ChildOf<TEscherOPTRecord>(note)) {
            box.FillColor = VmlBoxColor(sheet, options->GetUInt(FillColorOption, CommentFill));
            if (options->Has(LineColorOption))
                box.StrokeColor = VmlBoxColor(sheet, options->GetUInt(LineColorOption, 0));
            box.Filled = options->IsFilled(true);
            box.Stroked = options->GetBool(0x01FF, 0x08, true);
        }
        notes.push_back(box);
    }
    return notes;
}

void WriteXlsxLegacyDrawingPart(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                                std::int32_t number, IFormulaWorkbook* formulas, const TXlsxKeptShapeIdMap& keptIds) {
    const std::vector<TXlsxVmlNote> notes = XlsxNoteBoxes(sheet);
    std::set<std::int64_t> clusters;
    for (const TXlsxVmlNote& box : notes)
        clusters.insert(box.ShapeId / 1024);
    // The form controls of the drawing keep their shape ids; the kept shapes take theirs from
    // the save's map, so that no two shapes of the part (or of the workbook) share one. A Strict
    // file holds the comment boxes alone.
    const bool strict = writer.Namespaces->IsStrict;
    const std::vector<TXlsxControlShape> controls =
        strict ? std::vector<TXlsxControlShape>() : XlsxFormControlsOf(sheet);
    for (const TXlsxControlShape& control : controls)
        clusters.insert(control.ShapeId / 1024);
    // Kept shapes: an object's shape with the object's id, the others after every id; each picture a
    // shape shows is related from this part again.
    std::vector<std::pair<std::u16string, const TPartsAndRelationships*>> pictures;
    std::vector<std::u16string> keptShapes;
    auto keep = [&](const TXlsxKeptVmlShape& shape, std::int64_t id) {
        std::vector<std::u16string> ids;
        for (const auto& picture : shape.Pictures) {
            ids.push_back(writer.GetRelationshipId(static_cast<std::int32_t>(pictures.size()) + 1));
            pictures.emplace_back(ids.back(), picture.get());
        }
        keptShapes.push_back(VmlShapeWithPictureIds(WithShapeId(shape.Xml, id), shape.PictureIds, ids));
        clusters.insert(id / 1024);
    };
    if (const TXlsxKeptLegacyParts* kept = strict ? nullptr : XlsxKeptSheetPartsOf(sheet)) {
        const TXlsxKeptShapeIds ids = keptIds.Of(sheet);
        for (std::size_t i = 0; i < kept->Objects.size() && i < ids.Objects.size(); ++i)
            if (!kept->Objects[i].Shape.Xml.empty()) keep(kept->Objects[i].Shape, ids.Objects[i]);
        for (std::size_t i = 0; i < kept->VmlShapes.size() && i < ids.Shapes.size(); ++i)
            keep(kept->VmlShapes[i], ids.Shapes[i]);
    }
    // The picture shape type those shapes refer to.
    const bool pictureType = std::any_of(keptShapes.begin(), keptShapes.end(), [](const std::u16string& shape) {
        return shape.find(u"_x0000_t75") != std::u16string::npos;
    });
    std::u16string idMap;
    for (std::int64_t cluster : clusters)
        idMap += (idMap.empty() ? u"" : u",") + Int64ToStrInv(cluster);
    // The comment boxes, then the form controls, then the kept shapes as they were read.
    const std::vector<std::uint8_t> bytes = WriteXmlToBytes([&](TXmlWriter& xml) {
        WriteXlsxVmlPartStart(xml, idMap);
        WriteXlsxVmlNotes(xml, notes);
        if (!controls.empty()) WriteXlsxVmlControlShapeType(xml);
        for (const TXlsxControlShape& control : controls)
            WriteXlsxVmlControlShape(xml, sheet, control, formulas);
        if (pictureType) WriteXlsxVmlPictureShapeType(xml);
        for (const std::u16string& shape : keptShapes)
            xml.WriteRaw(shape);
        xml.WriteEndElement();
    });
    std::u16string name;
    for (std::int32_t n = 1;; ++n) {
        name = u"/xl/drawings/vmlDrawing" + Int64ToStrInv(n) + u".vml";
        if (!writer.IsPartNameUsed(name)) break;
    }
    writer.WriteBinaryPart(name, VmlDrawingContentType, bytes);
    writer.AddRelationship(sheetPart, u"../drawings/" + name.substr(name.rfind(u'/') + 1),
                           writer.GetRelationshipId(number), VmlRelationship(writer), TTargetMode::Internal);
    for (const auto& [id, picture] : pictures)
        writer.WriteKeptPartTree(id, name, *picture);
}

void WriteXlsxLegacyDrawingHFPart(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                                  std::int32_t number, TXlsxDrawingWriter& media) {
    WriteXlsxHeaderFooterVml(writer, sheet, sheetPart, number, media);
}

void WriteXlsxCommentsPart(TOpenXmlWriter& writer, const TSheet& sheet, std::int32_t position,
                           std::u16string_view sheetPart, std::int32_t number, bool strict) {
    const TNoteList& list = sheet.Notes();
    if (list.Count() == 0) return;
    // Authors as the notes save them (cut, "a" for none), numbered at their first note.
    const std::vector<std::u16string> authors = list.BuildAuthorList();
    std::unordered_map<std::u16string, std::int32_t> authorIds;
    for (std::size_t i = 0; i < authors.size(); ++i)
        authorIds.emplace(authors[i], static_cast<std::int32_t>(i));
    const std::u16string name = u"/xl/comments" + Int64ToStrInv(position) + u".xml";
    writer.CreatePart(name, CommentsContentType);
    writer.AddRelationship(sheetPart, u"../" + name.substr(4), writer.GetRelationshipId(number),
                           writer.Namespaces->CommentsRel, TTargetMode::Internal);
    writer.WriteStartPartRoot(u"comments", false);
    writer.WriteStartElement(u"authors");
    for (const std::u16string& author : authors)
        writer.WriteElementString(u"author", author);
    writer.WriteEndElement();
    writer.WriteStartElement(u"commentList");
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TNoteRecord& note = list.GetItem(i);
        writer.WriteStartElement(u"comment");
        writer.WriteAttribute(u"ref", TCellAddress::EncodeColumn(note.Col + 1) + Int64ToStrInv(note.Row + 1));
        writer.WriteAttributeInt(u"authorId", authorIds.at(note.GetSavedAuthor()));
        if (strict) writer.WriteAttributeInt64(u"shapeId", SavedNoteShapeId(list, i));
        writer.WriteStartElement(u"text");
        const TRichString text = GetNoteText(note);
        TRTFRunArray runs;
        for (std::int32_t r = 0; r < text.RunCount(); ++r)
            runs.push_back(text.GetRTFRun(r));
        WriteXlsxStringItem(writer, text.Value(), runs);
        writer.WriteEndElement();
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    writer.WriteFutureStorage(list.FutureStorage());
    writer.WriteEndPartRoot();
}

} // namespace sorvelin::engine
