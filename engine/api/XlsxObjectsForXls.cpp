// OLE objects an xlsx package embeds, carried into an xls save. The package keeps an object as its
// embedded part (a compound file of its own, or a document of a package format), a preview picture
// and a legacy drawing shape. The xls file holds it as a storage beside the workbook stream
// ("MBD" and eight hex digits) and a picture shape whose OBJ record holds an embedding formula
// naming that storage and the object's program.
#include <algorithm>
#include <array>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/api/XlsEmbeddedObjects.h"
#include "engine/drawing/ClientAnchor.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/ImageProperties.h"
#include "engine/drawing/ImageUtils.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/PictureShapes.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/Ole2File.h"
#include "engine/xlsx/XlsxPackageParts.h"

namespace sorvelin::engine {

namespace {

using TClassId = std::array<std::uint8_t, 16>;

// A document of a package format embedded whole: the class its server registers and the name it
// shows.
struct TPackageServer {
    std::u16string_view ProgId, UserType;
    TClassId ClassId;
};
constexpr TPackageServer PackageServers[] = {
    {u"Word.Document.12",
     u"Microsoft Word Document",
     {0x9B, 0x4C, 0x75, 0xF4, 0xF5, 0x64, 0x40, 0x4B, 0x8A, 0xF4, 0x67, 0x97, 0x32, 0xAC, 0x06, 0x07}},
    {u"Excel.Sheet.12",
     u"Microsoft Excel Worksheet",
     {0x30, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
    {u"PowerPoint.Show.12",
     u"Microsoft PowerPoint Presentation",
     {0xF4, 0x55, 0x4F, 0xCF, 0x87, 0x8F, 0x47, 0x4D, 0x80, 0xBB, 0x58, 0x08, 0x16, 0x4B, 0xB3, 0xF8}},
};

void PutCardinal(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutAnsi(std::vector<std::uint8_t>& out, std::u16string_view text) {
    PutCardinal(out, static_cast<std::uint32_t>(text.size() + 1));
    for (const char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>('?'));
    out.push_back(0);
}

// The description stream: its header with the class, the user type, no clipboard format, the
// program id, then the Unicode marker with empty Unicode texts.
std::vector<std::uint8_t> CompObjStream(const TClassId& classId, std::u16string_view userType,
                                        std::u16string_view progId) {
    std::vector<std::uint8_t> out = {0x01, 0x00, 0xFE, 0xFF, 0x03, 0x0A, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    out.insert(out.end(), classId.begin(), classId.end());
    PutAnsi(out, userType);
    PutCardinal(out, 0);
    PutAnsi(out, progId);
    PutCardinal(out, 0x71B239F4);
    for (int i = 0; i < 3; ++i)
        PutCardinal(out, 0);
    return out;
}

bool StartsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The names below the root of a compound-file path ("\0Root Entry\0a\0b" gives a, b).
std::vector<std::u16string> NamesBelowRoot(const std::u16string& path) {
    std::vector<std::u16string> names;
    std::size_t at = path.find(u'\0', 1);
    while (at != std::u16string::npos) {
        const std::size_t next = path.find(u'\0', at + 1);
        names.push_back(path.substr(at + 1, next == std::u16string::npos ? next : next - at - 1));
        at = next;
    }
    return names;
}

std::u16string StorageName(std::uint32_t id) {
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    std::u16string name = u"MBD";
    for (int shift = 28; shift >= 0; shift -= 4)
        name += Hex[(id >> shift) & 0xF];
    return name;
}

// The streams and storage classes of the object's storage, below the storage name; false for an
// object the xls file cannot hold (a link, data of no known form, a damaged compound file).
bool ObjectStorage(const TPartsAndRelationships* part, const std::u16string& progId, const std::u16string& name,
                   std::vector<TCompoundStream>& streams, std::vector<TCompoundStorageClass>& classes) {
    if (!part || !part->Data || part->Data->empty()) return false;
    const std::vector<std::uint8_t>& data = *part->Data;
    if (StartsWith(data, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
        try {
            std::vector<TCompoundStream> own = ReadCompoundStreams(data);
            TMemoryStream source(data);
            std::vector<std::pair<std::u16string, TClassId>> storages = TOle2File::Create(source)->GetStorageClassIds();
            for (TCompoundStream& stream : own) {
                stream.Path.insert(stream.Path.begin(), name);
                streams.push_back(std::move(stream));
            }
            classes.push_back({{name}, ReadRootClassId(data)});
            for (auto& [path, id] : storages) {
                std::vector<std::u16string> names = NamesBelowRoot(path);
                names.insert(names.begin(), name);
                classes.push_back({std::move(names), id});
            }
            return true;
        } catch (const Exception&) {
            return false;
        }
    }
    if (!StartsWith(data, {'P', 'K'})) return false;
    // A document of a package format: its server reads the package from the "Package" stream.
    const TPackageServer* server = nullptr;
    for (const TPackageServer& s : PackageServers)
        if (s.ProgId == progId) server = &s;
    const TClassId classId = server ? server->ClassId : TClassId{};
    const std::u16string_view userType = server ? server->UserType : std::u16string_view(progId);
    streams.push_back({{name, u"\u0001Ole"}, {0x01, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    streams.push_back({{name, u"\u0001CompObj"}, CompObjStream(classId, userType, progId)});
    streams.push_back({{name, u"Package"}, data});
    classes.push_back({{name}, classId});
    return true;
}

} // namespace

TXlsxOleObjectsForXls::TXlsxOleObjectsForXls(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage) {
    // The kept file is read whole when the first object needs a storage, so that its storage names are
    // not given again; a kept file that does not read adds no object (the save goes on as before).
    std::vector<std::u16string> used;
    enum { Unread, Read, Unreadable } kept = Unread;
    const auto readKept = [&]() {
        if (kept == Unread) {
            try {
                FKeptStreams = ReadCompoundStreams(keptStorage);
                TMemoryStream source(keptStorage);
                for (auto& [path, id] : TOle2File::Create(source)->GetStorageClassIds()) {
                    std::vector<std::u16string> names = NamesBelowRoot(path);
                    if (names.size() == 1) used.push_back(names[0]);
                    FKeptClasses.push_back({std::move(names), id});
                }
                FRootClass = ReadRootClassId(keptStorage);
                kept = Read;
            } catch (const Exception&) {
                kept = Unreadable;
            }
        }
        return kept == Read;
    };
    std::uint32_t nextId = 0x10000000;
    const auto newName = [&]() {
        for (;;) {
            std::u16string name = StorageName(nextId++);
            if (std::none_of(used.begin(), used.end(),
                             [&](const std::u16string& u) { return TOle2File::CompareEntryNames(u, name) == 0; }))
                return std::pair{name, nextId - 1};
        }
    };
    const auto keep = [&](const std::u16string& name, std::vector<TCompoundStream>& streams,
                          std::vector<TCompoundStorageClass>& classes) {
        used.push_back(name);
        FStreams.insert(FStreams.end(), std::make_move_iterator(streams.begin()),
                        std::make_move_iterator(streams.end()));
        FClasses.insert(FClasses.end(), std::make_move_iterator(classes.begin()),
                        std::make_move_iterator(classes.end()));
    };
    TWorkbookGlobals& globals = workbook.Globals();
    TSheetList& sheets = workbook.Sheets();
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        TSheet& sheet = sheets.GetItem(i);
        // Objects added through the engine with the parts of their data: their OBJ records name the
        // storages made from those parts.
        if (auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing()))
            for (std::int32_t k = 0; k < drawing->ObjectCount(); ++k) {
                TMsObj* data = drawing->ObjectData(k, u"");
                TPicFmlaObjSubrecord* formula =
                    data && data->ObjRecord() && data->IsOleObject() && !data->GetIsDde() && data->GetParts()
                        ? data->ObjRecord()->FindPictFormula()
                        : nullptr;
                if (!formula || !formula->Formula().IsEmbeddingFormula() || formula->TrailingBytes().size() < 4 ||
                    !readKept())
                    continue;
                const auto [name, id] = newName();
                std::vector<TCompoundStream> streams;
                std::vector<TCompoundStorageClass> classes;
                if (!ObjectStorage(data->GetParts(), data->GetOleTexts().ProgId, name, streams, classes)) continue;
                for (int b = 0; b < 4; ++b)
                    formula->TrailingBytes()[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(id >> (8 * b));
                keep(name, streams, classes);
            }
        const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet);
        if (!kept) continue;
        for (const TXlsxKeptObject& object : kept->Objects) {
            TClientAnchor anchor;
            if (object.Kind != 0 || !object.Link.empty() || !XlsxKeptObjectAnchor(sheet, object, anchor) || !readKept())
                continue;
            const auto [name, id] = newName();
            std::vector<TCompoundStream> streams;
            std::vector<TCompoundStorageClass> classes;
            if (!ObjectStorage(object.Part.get(), object.ProgId, name, streams, classes)) continue;
            const std::shared_ptr<const TPartsAndRelationships>& preview = object.Image ? object.Image
                                                                           : object.Shape.Pictures.empty()
                                                                               ? nullptr
                                                                               : object.Shape.Pictures[0];
            std::vector<std::uint8_t> picture;
            TXlsImgType type = TXlsImgType::Unknown;
            if (preview && preview->Data) {
                picture = *preview->Data;
                type = ImageTypeOf(picture, preview->ContentType);
            }
            // A preview of no kind the file can show leaves the object its placeholder picture.
            if (type == TXlsImgType::Unknown) picture.clear();
            TImageProperties properties;
            properties.SetAnchor(anchor);
            TEmbeddedObjectSettings settings;
            settings.Ole.ProgId = object.ProgId;
            settings.Ole.Icon = object.Icon;
            settings.Ole.AutoLoad = object.AutoLoad;
            if (FSheets.empty() || FSheets.back().Sheet != &sheet)
                FSheets.push_back({&sheet, sheet.Drawing() != nullptr, {}});
            TEscherClientDataRecord* record =
                AddEmbeddedObjectShape(sheet, globals, std::move(picture), static_cast<std::int32_t>(type), properties,
                                       object.Name, std::move(settings));
            auto* data = record ? dynamic_cast<TMsObj*>(record->ClientData()) : nullptr;
            TPicFmlaObjSubrecord* formula = data && data->ObjRecord() ? data->ObjRecord()->FindPictFormula() : nullptr;
            if (!formula || formula->TrailingBytes().size() < 4) RaiseCoreError(0);
            for (int k = 0; k < 4; ++k)
                formula->TrailingBytes()[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(id >> (8 * k));
            auto* shape = dynamic_cast<TEscherSpContainerRecord*>(record->GetParent());
            if (!shape || !shape->Sp()) RaiseCoreError(0);
            FSheets.back().ShapeIds.push_back(shape->Sp()->GetShapeId());
            keep(name, streams, classes);
        }
    }
}

TXlsxOleObjectsForXls::~TXlsxOleObjectsForXls() {
    for (auto sheet = FSheets.rbegin(); sheet != FSheets.rend(); ++sheet) {
        try {
            if (!sheet->HadDrawing) {
                sheet->Sheet->SetDrawing(nullptr);
                continue;
            }
            auto* drawing = dynamic_cast<TDrawing*>(sheet->Sheet->Drawing());
            for (auto id = sheet->ShapeIds.rbegin(); drawing && id != sheet->ShapeIds.rend(); ++id)
                if (const std::int32_t index = drawing->FindObjectByShapeId(*id); index >= 0)
                    drawing->DeleteObject(index);
        } catch (...) {
            // The save's own outcome stands; a drawing that fails here keeps the shapes.
        }
    }
}

std::vector<std::uint8_t> TXlsxOleObjectsForXls::WithStorages(const std::vector<std::uint8_t>& kept) const {
    if (FStreams.empty()) return kept;
    std::vector<TCompoundStream> streams = FKeptStreams;
    std::vector<TCompoundStorageClass> classes = FKeptClasses;
    streams.insert(streams.end(), FStreams.begin(), FStreams.end());
    classes.insert(classes.end(), FClasses.begin(), FClasses.end());
    return BuildCompoundFile(streams, FRootClass, classes);
}

} // namespace sorvelin::engine
