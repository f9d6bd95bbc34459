#pragma once
// Office Art trees as the drawing records of a sheet stream carry them, for
// tests and fuzz seeds: record headers with their bodies, a sheet drawing of
// shapes whose ClientData atoms end the MSODRAWING records with an OBJ record
// after each, and the loaders that read such records into the drawing layer.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/MemoryRecordLoader.h"

namespace sorvelin::engine::test {

using TEscherBytes = std::vector<std::uint8_t>;

inline void AppendLe(TEscherBytes& b, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One Office Art record: header word, type, length, then the body.
inline TEscherBytes EscherRecord(std::uint16_t verInstance, std::uint16_t type, const TEscherBytes& body) {
    TEscherBytes b;
    AppendLe(b, verInstance, 2);
    AppendLe(b, type, 2);
    AppendLe(b, static_cast<std::uint32_t>(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline TEscherBytes Concat(std::initializer_list<TEscherBytes> parts) {
    TEscherBytes b;
    for (const TEscherBytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A BIFF record: id, length, body.
inline void AppendBiff(TEscherBytes& stream, std::uint16_t id, const TEscherBytes& body) {
    AppendLe(stream, id, 2);
    AppendLe(stream, static_cast<std::uint32_t>(body.size()), 2);
    stream.insert(stream.end(), body.begin(), body.end());
}

// The body of an OBJ record: ftCmo of the object type and id, then ftEnd.
inline TEscherBytes ObjBody(std::uint16_t objectType, std::uint16_t id) {
    TEscherBytes b;
    AppendLe(b, 0x15, 2);
    AppendLe(b, 0x12, 2);
    AppendLe(b, objectType, 2);
    AppendLe(b, id, 2);
    AppendLe(b, 0x6011, 2);
    b.resize(b.size() + 12, 0);
    AppendLe(b, 0, 4);
    return b;
}

// A shape container: the shape record, an option record with one property
// and, when asked, the ClientData atom that ends its drawing record.
inline TEscherBytes ShapeContainer(std::uint32_t shapeId, bool clientData, std::uint16_t textBoxFollows = 0) {
    TEscherBytes sp;
    AppendLe(sp, shapeId, 4);
    AppendLe(sp, 0x0A00, 4);
    TEscherBytes opt;
    AppendLe(opt, 0x007F, 2);
    AppendLe(opt, 0x01040104, 4);
    TEscherBytes body = Concat({EscherRecord(0x0C92, 0xF00A, sp), EscherRecord(0x0013, 0xF00B, opt)});
    if (clientData) body = Concat({body, EscherRecord(0x0000, 0xF011, {})});
    if (textBoxFollows) body = Concat({body, EscherRecord(0x0000, 0xF00D, {})});
    return EscherRecord(0x000F, 0xF004, body);
}

// The drawing container of a sheet whose patriarch holds the given shapes.
inline TEscherBytes DgContainer(const TEscherBytes& shapes) {
    TEscherBytes dg;
    AppendLe(dg, 2, 4);
    AppendLe(dg, 1025, 4);
    TEscherBytes group(16, 0);
    TEscherBytes patriarchSp;
    AppendLe(patriarchSp, 1024, 4);
    AppendLe(patriarchSp, 5, 4);
    const TEscherBytes patriarch = EscherRecord(
        0x000F, 0xF004, Concat({EscherRecord(0x0001, 0xF009, group), EscherRecord(0x0002, 0xF00A, patriarchSp)}));
    return EscherRecord(
        0x000F, 0xF002,
        Concat({EscherRecord(0x0010, 0xF008, dg), EscherRecord(0x000F, 0xF003, Concat({patriarch, shapes}))}));
}

// The Office Art bytes cut after every ClientData and ClientTextbox atom,
// each piece its own MSODRAWING record, followed by the records clientRecord
// gives for the piece (its OBJ or TXO).
template <typename TClient> inline TEscherBytes SheetDrawingStream(const TEscherBytes& tree, TClient clientRecords) {
    static const std::uint8_t atoms[2][8] = {{0, 0, 0x11, 0xF0, 0, 0, 0, 0}, {0, 0, 0x0D, 0xF0, 0, 0, 0, 0}};
    TEscherBytes stream;
    std::size_t start = 0;
    std::int32_t piece = 0;
    for (std::size_t i = 0; i + 8 <= tree.size(); ++i) {
        for (const auto& atom : atoms) {
            if (!std::equal(atom, atom + 8, tree.begin() + static_cast<std::ptrdiff_t>(i))) continue;
            AppendBiff(stream, 0x00EC,
                       TEscherBytes(tree.begin() + static_cast<std::ptrdiff_t>(start),
                                    tree.begin() + static_cast<std::ptrdiff_t>(i + 8)));
            clientRecords(stream, piece++);
            start = i + 8;
        }
    }
    if (start < tree.size())
        AppendBiff(stream, 0x00EC, TEscherBytes(tree.begin() + static_cast<std::ptrdiff_t>(start), tree.end()));
    return stream;
}

// A sheet drawing of count pictures, each with its OBJ record (ids 1, 2, ...).
inline TEscherBytes PictureDrawingStream(std::int32_t count) {
    TEscherBytes shapes;
    for (std::int32_t i = 0; i < count; ++i)
        shapes = Concat({shapes, ShapeContainer(1025 + static_cast<std::uint32_t>(i), true)});
    return SheetDrawingStream(DgContainer(shapes), [](TEscherBytes& stream, std::int32_t piece) {
        AppendBiff(stream, 0x005D, ObjBody(8, static_cast<std::uint16_t>(piece + 1)));
    });
}

// Reads drawing records (the first one the sheet's or header's record id)
// into a new drawing of the globals; the loader stops at a closing EOF.
inline std::unique_ptr<TDrawing> LoadDrawing(TWorkbookGlobals& globals, TEscherBytes stream,
                                             std::uint16_t recordId = 0x00EC) {
    AppendBiff(stream, 0x000A, {});
    TMemoryRecordLoader loader(stream);
    auto drawing =
        std::make_unique<TDrawing>(&DrawingGroupFor(globals, recordId), recordId == 0x0866 ? 14 : 0, recordId);
    drawing->LoadFromStream(loader, &globals, false, loader.LoadRawRecord());
    return drawing;
}

} // namespace sorvelin::engine::test
