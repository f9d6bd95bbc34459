// OLE objects and ActiveX controls an xlsx package holds, carried into an xls save. The package keeps
// an object as its embedded part (a compound file of its own, or a document of a package format), a
// preview picture and a legacy drawing shape. The xls file holds it as a storage beside the workbook
// stream ("MBD" and eight hex digits) and a picture shape whose OBJ record holds an embedding formula
// naming that storage and the object's program. A control's part names its class and how it keeps
// its data: data kept in a stream goes into the controls stream ("Ctls": the class id, then the
// data) at the place and size its OBJ record gives; data kept in a storage goes into a storage of
// its own, which the record names as an embedded object's does. A control that keeps its settings
// only as text in its part (a property bag) has no data the file can hold; it, and an object whose
// link or data the file cannot hold, goes as the picture it shows. A dialog sheet's frame, which the
// package keeps as a legacy drawing shape, goes as a frame shape of the sheet's drawing.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/api/XlsEmbeddedObjects.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/PictureShapes.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FirstError.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XmlBoolean.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/Ole2File.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxRecordLoader.h"
#include "engine/xlsx/XlsxShapeProperties.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XmlReader.h"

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

// The class of a package object (a file embedded whole).
constexpr TClassId PackageClassId = {0x0C, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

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
std::u16string StorageName(std::uint32_t id) {
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    std::u16string name = u"MBD";
    for (int shift = 28; shift >= 0; shift -= 4)
        name += Hex[(id >> shift) & 0xF];
    return name;
}

// The streams and storage classes of the object's storage, below the storage name; false for an
// object the xls file cannot hold (no data, a damaged compound file).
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
        } catch (const Exception& e) {
            TraceDropped(u"embedded object", part->Relationship.Target, e);
            return false;
        }
    }
    if (!StartsWith(data, {'P', 'K'})) {
        // Data of no container form is the object's native data, as an object of the first OLE
        // version keeps it: its size, then the bytes, in the native stream. A package object has
        // its class; another object is named by its program alone.
        if (data.size() > 0xFFFFFFFFu - 4) return false;
        const TClassId classId = progId == u"Package" ? PackageClassId : TClassId{};
        std::vector<std::uint8_t> native;
        native.reserve(data.size() + 4);
        PutCardinal(native, static_cast<std::uint32_t>(data.size()));
        native.insert(native.end(), data.begin(), data.end());
        streams.push_back({{name, u"\u0001CompObj"}, CompObjStream(classId, progId, progId)});
        streams.push_back({{name, u"\u0001Ole10Native"}, std::move(native)});
        classes.push_back({{name}, classId});
        return true;
    }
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

// The attributes of the first element of a part or fragment, by local name, as the XML reader reads
// them (entities decoded, in whatever encoding the text declares); none when the text is not XML.
std::vector<std::pair<std::u16string, std::u16string>> FirstElementAttributes(std::vector<std::uint8_t> xml) {
    std::vector<std::pair<std::u16string, std::u16string>> result;
    try {
        TMemoryStream stream(std::move(xml));
        TXmlReader reader(stream);
        if (!reader.Read() || reader.IsEndElement()) return result;
        for (TXmlAtt& a : reader.GetAttributes())
            result.emplace_back(std::move(a.LocalName), std::move(a.Value));
    } catch (const Exception& e) {
        TraceDropped(u"control properties part", u"", e);
        result.clear();
    }
    return result;
}
std::vector<std::pair<std::u16string, std::u16string>> FirstElementAttributes(std::u16string_view xml) {
    const std::string utf8 = ToUtf8(xml);
    return FirstElementAttributes(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
}

std::u16string AttributeValue(const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
                              std::u16string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    return {};
}

// "{8BD21D40-EC42-11CE-9E0D-00AA006002F3}" as the 16 bytes a class id is stored as (its first three
// groups low byte first); false for other text.
bool ParseClassId(std::u16string_view text, TClassId& id) {
    TGuid guid;
    if (!ParseGuid(text, guid)) return false;
    for (std::size_t i = 0; i < 4; ++i)
        id[i] = static_cast<std::uint8_t>(guid.D1 >> (8 * i));
    id[4] = static_cast<std::uint8_t>(guid.D2);
    id[5] = static_cast<std::uint8_t>(guid.D2 >> 8);
    id[6] = static_cast<std::uint8_t>(guid.D3);
    id[7] = static_cast<std::uint8_t>(guid.D3 >> 8);
    std::copy(guid.D4.begin(), guid.D4.end(), id.begin() + 8);
    return true;
}

// The program ids of the controls an xls file names by their class: the forms controls.
struct TControlClass {
    std::u16string_view ClassId, ProgId;
};
constexpr TControlClass ControlClasses[] = {
    {u"{D7053240-CE69-11CD-A777-00DD01143C57}", u"Forms.CommandButton.1"},
    {u"{978C9E23-D4B0-11CE-BF2D-00AA003F40D0}", u"Forms.Label.1"},
    {u"{8BD21D10-EC42-11CE-9E0D-00AA006002F3}", u"Forms.TextBox.1"},
    {u"{8BD21D20-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ListBox.1"},
    {u"{8BD21D30-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ComboBox.1"},
    {u"{8BD21D40-EC42-11CE-9E0D-00AA006002F3}", u"Forms.CheckBox.1"},
    {u"{8BD21D50-EC42-11CE-9E0D-00AA006002F3}", u"Forms.OptionButton.1"},
    {u"{8BD21D60-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ToggleButton.1"},
    {u"{DFD181E0-5E2F-11CE-A449-00AA004A803D}", u"Forms.ScrollBar.1"},
    {u"{79176FB0-B7F2-11CE-97EF-00AA006D2776}", u"Forms.SpinButton.1"},
    {u"{4C599241-6926-101B-9992-00000B65C6F9}", u"Forms.Image.1"},
    {u"{6E182020-F460-11CE-9BCD-00AA00608E01}", u"Forms.Frame.1"},
};

// What a control's part says of its data: its class, and either the data it keeps in a stream (the
// class id first, as the controls stream holds it) or the compound file it keeps as a storage.
// False for a control whose data an xls file cannot hold (its properties written out as text) or
// that lacks it.
struct TControlData {
    TClassId ClassId{};
    std::u16string ProgId;
    bool Storage = false;
    std::vector<std::uint8_t> Bytes;
    const TPartsAndRelationships* StoragePart = nullptr;
};
bool ControlDataOf(const TPartsAndRelationships* part, TControlData& control) {
    if (!part || !part->Data || part->Data->empty()) return false;
    const std::vector<std::uint8_t>& xml = *part->Data;
    const auto attributes = FirstElementAttributes(xml);
    const std::u16string classText = AttributeValue(attributes, u"classid");
    if (!ParseClassId(classText, control.ClassId)) return false;
    for (const TControlClass& known : ControlClasses)
        if (known.ClassId.size() == classText.size() &&
            std::equal(known.ClassId.begin(), known.ClassId.end(), classText.begin(),
                       [](char16_t a, char16_t b) { return a == (b >= u'a' && b <= u'f' ? b - 32 : b); }))
            control.ProgId = known.ProgId;
    const std::u16string persistence = AttributeValue(attributes, u"persistence");
    const std::u16string id = AttributeValue(attributes, u"id");
    const TPartsAndRelationships* binary = nullptr;
    for (std::int32_t i = 0; i < part->ChildCount() && !id.empty(); ++i)
        if (const TPartsAndRelationships& child = part->Children(i); child.Relationship.Id == id && child.Data)
            binary = &child;
    if (!binary || binary->Data->empty()) return false;
    if (persistence == u"persistStream" || persistence == u"persistStreamInit") {
        const std::vector<std::uint8_t>& data = *binary->Data;
        // The stream holds the class id before the data; a part without it gets it.
        if (data.size() < 16 || !std::equal(control.ClassId.begin(), control.ClassId.end(), data.begin()))
            control.Bytes.assign(control.ClassId.begin(), control.ClassId.end());
        control.Bytes.insert(control.Bytes.end(), data.begin(), data.end());
        return true;
    }
    if (persistence == u"persistStorage") {
        control.Storage = true;
        control.StoragePart = binary;
        return true;
    }
    return false;
}

// The control settings of a kept "controlPr": flags, linked cell and list-fill range (as formula text).
struct TControlSettings {
    TImageProperties Properties;
    std::u16string AltText, LinkedCell, ListFillRange;
};
TControlSettings ControlSettingsOf(const std::u16string& xml) {
    TControlSettings settings;
    const auto attributes = FirstElementAttributes(std::u16string_view(xml));
    const auto flag = [&](std::u16string_view name, bool fallback) {
        const std::u16string value = AttributeValue(attributes, name);
        if (value.empty()) return fallback;
        return ParseXmlBoolean(value).value_or(false);
    };
    TImageProperties& p = settings.Properties;
    p.Lock = flag(u"locked", p.Lock);
    p.DefaultSize = flag(u"defaultSize", p.DefaultSize);
    p.Print = flag(u"print", p.Print);
    p.Disabled = flag(u"disabled", p.Disabled);
    p.AutoFill = flag(u"autoFill", p.AutoFill);
    p.AutoLine = flag(u"autoLine", p.AutoLine);
    settings.AltText = AttributeValue(attributes, u"altText");
    settings.LinkedCell = AttributeValue(attributes, u"linkedCell");
    settings.ListFillRange = AttributeValue(attributes, u"listFillRange");
    return settings;
}

std::unique_ptr<TParsedTokenList> ObjectsForXlsControlFormula(IFormulaWorkbook* formulas, std::int32_t sheetIndex,
                                                              std::u16string text) {
    if (!formulas || text.empty()) return nullptr;
    if (text[0] == u'=') text.erase(0, 1);
    try {
        auto parser = TFormulaConvertTextToInternal::Create(formulas, u"=" + text, true, sheetIndex);
        // Text as a package holds it: an external book is named by its number ("[1]").
        parser->SetLoading(nullptr);
        parser->Parse();
        return parser->ExtractTokens();
    } catch (const Exception& e) {
        // A link the engine cannot read leaves the control unlinked; the control itself goes out.
        TraceDropped(u"control link", u"", e);
        return nullptr;
    }
}

void PutCardinalAt(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A control's OBJ record names where its data lies: with the stream flag, its place and size in the
// controls stream; without it, its storage. The key (none) follows.
void PlaceControlData(TObjRecord& record, bool stream, std::uint32_t position, std::uint32_t size) {
    TPicFmlaObjSubrecord* formula = record.FindPictFormula();
    TxObjSubrecord* options = record.FindRawSubrecord(TObjFt::PioGrbit);
    if (!formula || !options || options->Bytes().size() < 6) Raise(TEngineError::InternalError);
    if (stream)
        options->Bytes()[4] |= 0x20;
    else
        options->Bytes()[4] &= static_cast<std::uint8_t>(~0x20);
    std::vector<std::uint8_t>& trailing = formula->TrailingBytes();
    trailing.assign(stream ? 12 : 8, 0);
    PutCardinalAt(trailing, 0, position);
    if (stream) PutCardinalAt(trailing, 4, size);
}

// The OBJ type of a dialog sheet's frame.
constexpr std::int32_t DialogFrameObject = 15;

// A dialog sheet's frame as its kept legacy shape gives it; none for another shape, or one with no place.
std::optional<TXlsxVmlShape> DialogFrameOf(const std::u16string& xml) {
    if (xml.find(u"Dialog") == std::u16string::npos) return std::nullopt;
    const std::string utf8 =
        ToUtf8(u"<xml xmlns:v=\"" + std::u16string(VmlNs) + u"\" xmlns:o=\"" + std::u16string(VmlOfficeNs) +
               u"\" xmlns:x=\"" + std::u16string(VmlExcelNs) + u"\">" + xml + u"</xml>");
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TOpenXmlReader reader(stream, false);
    TXlsxVmlPart part;
    ReadXlsxVmlPart(reader, part);
    if (part.Shapes.size() != 1 || part.Shapes[0].Kind != 15 || !part.Shapes[0].Anchor) return std::nullopt;
    return std::move(part.Shapes[0]);
}

} // namespace

TXlsxOleObjectsForXls::TXlsxOleObjectsForXls(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage,
                                             IFormulaWorkbook* formulas) {
    // Whatever stops it (an error of the engine or of memory), the shapes added so far go again.
    RunUndoingOnFailure([&] { AddObjects(workbook, keptStorage, formulas); }, [this] { Restore(); });
}

void TXlsxOleObjectsForXls::AddObjects(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage,
                                       IFormulaWorkbook* formulas) {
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
                // New control data goes after the controls stream the file has.
                for (const TCompoundStream& stream : FKeptStreams)
                    if (stream.Path.size() == 1 && TOle2File::CompareEntryNames(stream.Path[0], u"Ctls") == 0)
                        FKeptControlsSize = stream.Data.size();
                kept = Read;
            } catch (const Exception& e) {
                TraceDropped(u"kept object storage", u"", e);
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
    // A control's data: in the controls stream, or in a storage of its own; false (the record as it
    // was) when it cannot be placed.
    const auto placeControl = [&](TObjRecord& record, const TControlData& control) {
        if (!readKept()) return false;
        if (!control.Storage) {
            const std::size_t at = FKeptControlsSize + FControls.size();
            if (at > 0xFFFFFFFFu - control.Bytes.size()) return false;
            PlaceControlData(record, true, static_cast<std::uint32_t>(at),
                             static_cast<std::uint32_t>(control.Bytes.size()));
            FControls.insert(FControls.end(), control.Bytes.begin(), control.Bytes.end());
            return true;
        }
        const auto [name, id] = newName();
        std::vector<TCompoundStream> streams;
        std::vector<TCompoundStorageClass> classes;
        if (!ObjectStorage(control.StoragePart, control.ProgId, name, streams, classes) ||
            !StartsWith(*control.StoragePart->Data, {0xD0, 0xCF, 0x11, 0xE0}))
            return false;
        PlaceControlData(record, false, id, 0);
        keep(name, streams, classes);
        return true;
    };
    TWorkbookGlobals& globals = workbook.Globals();
    // Links and linked cells are texts as the package held them.
    const std::unique_ptr<IFormulaWorkbook> packageFormulas =
        formulas ? XlsxPackageFormulaWorkbook(*formulas, globals.References()) : nullptr;
    formulas = packageFormulas.get();
    TSheetList& sheets = workbook.Sheets();
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        TSheet& sheet = sheets.GetItem(i);
        // Objects added through the engine with the parts of their data: their OBJ records name the
        // storages made from those parts, or the place of a control's data.
        if (auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing()))
            for (std::int32_t k = 0; k < drawing->ObjectCount(); ++k) {
                TMsObj* data = drawing->ObjectData(k, u"");
                if (TControlData control; data && data->ObjRecord() && data->IsActiveX()) {
                    if (ControlDataOf(data->GetParts(), control)) placeControl(*data->ObjRecord(), control);
                    continue;
                }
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
            if (!XlsxKeptObjectAnchor(sheet, object, anchor)) continue;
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
            TControlSettings own = ControlSettingsOf(object.Properties);
            own.Properties.SetAnchor(anchor);
            // Each shape added goes again at the end of the save.
            const auto added = [&](TEscherClientDataRecord* record) {
                auto* shape = record ? dynamic_cast<TEscherSpContainerRecord*>(record->GetParent()) : nullptr;
                if (!shape || !shape->Sp()) Raise(TEngineError::InternalError);
                FSheets.back().ShapeIds.push_back(shape->Sp()->GetShapeId());
                if (!object.FromXlsShape && object.ShapeId > 0)
                    FSheets.back().LegacyIds.emplace_back(object.ShapeId, shape->Sp()->GetShapeId());
                if (!own.AltText.empty() && shape->Opt()) shape->Opt()->SetString(0x0381, own.AltText);
                return shape;
            };
            const auto addObject = [&](const std::u16string& name, TEmbeddedObjectSettings settings) {
                if (FSheets.empty() || FSheets.back().Sheet != &sheet)
                    FSheets.push_back({&sheet, sheet.Drawing() != nullptr, {}});
                TEscherClientDataRecord* record =
                    AddEmbeddedObjectShape(sheet, globals, picture, static_cast<std::int32_t>(type), own.Properties,
                                           name, std::move(settings));
                added(record);
                return record;
            };
            if (object.Kind == 1) {
                TControlData control;
                if (ControlDataOf(object.Part.get(), control) && readKept()) {
                    TEmbeddedObjectSettings settings;
                    settings.ActiveX = true;
                    settings.ClassName = control.ProgId;
                    settings.LinkedCell = ObjectsForXlsControlFormula(formulas, i, own.LinkedCell);
                    settings.ListFillRange = ObjectsForXlsControlFormula(formulas, i, own.ListFillRange);
                    TEscherClientDataRecord* record = addObject(object.Name, std::move(settings));
                    auto* data = dynamic_cast<TMsObj*>(record->ClientData());
                    if (!data || !data->ObjRecord()) Raise(TEngineError::InternalError);
                    if (placeControl(*data->ObjRecord(), control)) continue;
                    // A control whose data the file cannot hold goes again, and shows as its picture.
                    auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
                    const std::int32_t index =
                        drawing ? drawing->FindObjectByShapeId(FSheets.back().ShapeIds.back()) : -1;
                    if (index < 0) Raise(TEngineError::InternalError);
                    drawing->DeleteObject(index);
                    if (!FSheets.back().LegacyIds.empty() &&
                        FSheets.back().LegacyIds.back().second == FSheets.back().ShapeIds.back())
                        FSheets.back().LegacyIds.pop_back();
                    FSheets.back().ShapeIds.pop_back();
                }
            } else if (object.Kind == 0 && !object.Link.empty()) {
                // A linked object: its picture formula is the link (an item of an external book the
                // workbook keeps); its data stays at the source.
                if (std::unique_ptr<TParsedTokenList> link = ObjectsForXlsControlFormula(formulas, i, object.Link);
                    link && link->Count() > 0) {
                    TEmbeddedObjectSettings settings;
                    settings.Ole = {object.ProgId, object.Link, object.OleUpdate, object.Icon, false, object.AutoLoad};
                    settings.LinkFormula = std::move(link);
                    addObject(object.Name, std::move(settings));
                    continue;
                }
            } else if (object.Kind == 0 && readKept()) {
                const auto [name, id] = newName();
                std::vector<TCompoundStream> streams;
                std::vector<TCompoundStorageClass> classes;
                if (ObjectStorage(object.Part.get(), object.ProgId, name, streams, classes)) {
                    TEmbeddedObjectSettings settings;
                    settings.Ole.ProgId = object.ProgId;
                    settings.Ole.Icon = object.Icon;
                    settings.Ole.AutoLoad = object.AutoLoad;
                    TEscherClientDataRecord* record = addObject(object.Name, std::move(settings));
                    auto* data = dynamic_cast<TMsObj*>(record->ClientData());
                    TPicFmlaObjSubrecord* formula =
                        data && data->ObjRecord() ? data->ObjRecord()->FindPictFormula() : nullptr;
                    if (!formula || formula->TrailingBytes().size() < 4) Raise(TEngineError::InternalError);
                    for (int k = 0; k < 4; ++k)
                        formula->TrailingBytes()[static_cast<std::size_t>(k)] =
                            static_cast<std::uint8_t>(id >> (8 * k));
                    keep(name, streams, classes);
                    continue;
                }
            }
            // An object the file cannot hold as such (a control that keeps its settings as text, a link
            // the engine cannot read, data of no form an xls file holds) keeps what it shows: its
            // preview, as a picture.
            if (picture.empty()) continue;
            if (FSheets.empty() || FSheets.back().Sheet != &sheet)
                FSheets.push_back({&sheet, sheet.Drawing() != nullptr, {}});
            added(AddPictureShape(sheet, globals, std::move(picture), static_cast<std::int32_t>(type), own.Properties,
                                  object.Name));
        }
        // A dialog sheet's frame, kept as its legacy shape, is a shape of the drawing too: with its title,
        // place and colours.
        for (const TXlsxKeptVmlShape& shape : kept->VmlShapes) {
            std::optional<TXlsxVmlShape> frame;
            try {
                frame = DialogFrameOf(shape.Xml);
            } catch (const Exception& e) {
                TraceDropped(u"dialog frame", u"legacy drawing", e);
            }
            if (!frame) continue;
            if (FSheets.empty() || FSheets.back().Sheet != &sheet)
                FSheets.push_back({&sheet, sheet.Drawing() != nullptr, {}});
            const TRichString title(frame->Text);
            const TNewShape added = AddControlRecords(sheet, globals, DialogFrameObject,
                                                      XlsxVmlAnchorToModel(sheet, *frame->Anchor, frame->AnchorKind),
                                                      &title, u"", nullptr, nullptr);
            auto* container = dynamic_cast<TEscherSpContainerRecord*>(added.Container);
            if (!container || !container->Sp()) Raise(TEngineError::InternalError);
            FSheets.back().ShapeIds.push_back(container->Sp()->GetShapeId());
            if (auto* data = added.ClientData ? dynamic_cast<TMsObj*>(added.ClientData->ClientData()) : nullptr)
                data->SetFlags((data->GetFlags() & ~0x0011) | (frame->Locked.value_or(true) ? 0x0001 : 0) |
                               (frame->Print.value_or(true) ? 0x0010 : 0));
            if (TEscherOPTRecord* options = container->Opt()) {
                if (frame->FillColor) options->SetUInt(0x0181, *frame->FillColor);
                if (frame->StrokeColor) options->SetUInt(0x01C0, *frame->StrokeColor);
            }
        }
    }
}

TXlsxOleObjectsForXls::~TXlsxOleObjectsForXls() {
    TFirstError().Run([this] { Restore(); });
}

void TXlsxOleObjectsForXls::Restore() {
    TFirstError error;
    for (auto sheet = FSheets.rbegin(); sheet != FSheets.rend(); ++sheet)
        error.Run([&sheet] {
            auto* drawing = dynamic_cast<TDrawing*>(sheet->Sheet->Drawing());
            for (auto id = sheet->ShapeIds.rbegin(); drawing && id != sheet->ShapeIds.rend(); ++id)
                if (const std::int32_t index = drawing->FindObjectByShapeId(*id); index >= 0)
                    drawing->DeleteObject(index);
            if (sheet->HadDrawing) return;
            // The drawing made for the objects goes as a whole: what pictures it still shows leave the blip store,
            // and its shapes (its group shape at least) and its id go back to the drawing group, so that the next
            // save finds the workbook as it was.
            if (drawing) {
                if (TEscherDgRecord* dg = drawing->Cache() ? drawing->Cache()->Dg : nullptr) {
                    for (auto left = dg->GetShapeCount(); left > 0; --left)
                        dg->ShapeRemoved();
                    if (TEscherDggRecord* dgg = dg->DwgGroupCache() ? dg->DwgGroupCache()->Dgg() : nullptr)
                        dgg->RemoveDrawing(dg->DrawingId());
                }
                drawing->Clear();
            }
            sheet->Sheet->SetDrawing(nullptr);
        });
    FSheets.clear();
    error.Raise();
}

std::int64_t TXlsxOleObjectsForXls::ShapeIdOf(const TSheet& sheet, std::int64_t legacyId) const {
    for (const TSheetShapes& shapes : FSheets)
        if (shapes.Sheet == &sheet)
            for (auto id = shapes.LegacyIds.rbegin(); id != shapes.LegacyIds.rend(); ++id)
                if (id->first == legacyId) return id->second;
    return -1;
}

std::vector<std::uint8_t> TXlsxOleObjectsForXls::WithStorages(const std::vector<std::uint8_t>& kept) const {
    if (FStreams.empty() && FControls.empty()) return kept;
    std::vector<TCompoundStream> streams = FKeptStreams;
    if (!FControls.empty()) {
        const auto controls = std::find_if(streams.begin(), streams.end(), [](const TCompoundStream& stream) {
            return stream.Path.size() == 1 && TOle2File::CompareEntryNames(stream.Path[0], u"Ctls") == 0;
        });
        if (controls != streams.end())
            controls->Data.insert(controls->Data.end(), FControls.begin(), FControls.end());
        else
            streams.push_back({{u"Ctls"}, FControls});
    }
    std::vector<TCompoundStorageClass> classes = FKeptClasses;
    streams.insert(streams.end(), FStreams.begin(), FStreams.end());
    classes.insert(classes.end(), FClasses.begin(), FClasses.end());
    return BuildCompoundFile(streams, FRootClass, classes);
}

struct TXlsxGroupedObjectsForXls::TMove {
    TEscherDwgCache* Cache = nullptr;
    TEscherSpContainerRecord* Shape = nullptr;
    std::int32_t TopIndex = 0;    // among the top-level shapes' containers
    std::int32_t AnchorIndex = 0; // among the drawing's anchors: the object's index
    std::int32_t AnchorAt = 0;    // among the shape's records
    std::unique_ptr<TEscherRecord> ClientAnchor;
    std::uint32_t Flags = 0;
};

namespace {

// The group container whose own shape has the id; null when the drawing holds no such group.
TEscherContainerRecord* GroupOfShapeId(TEscherDwgCache& cache, std::int64_t shapeId) {
    std::int32_t at = 0;
    if (shapeId <= 0 || !cache.Shapes.Find(shapeId, at)) return nullptr;
    TEscherContainerRecord* own = cache.Shapes.GetItem(at)->GetParent();
    TEscherContainerRecord* group = own ? own->GetParent() : nullptr;
    if (!group || group->GetRecType() != EscherSpgrContainerType || group == cache.Patriarch ||
        group->Children().Count() == 0 || group->Children().GetItem(0) != own)
        return nullptr;
    return group;
}

std::int64_t Limited(std::int64_t value) {
    return std::clamp<std::int64_t>(value, INT32_MIN / 2, INT32_MAX / 2);
}

// Moves the top-level shape of the id into the group at the place given in the group's space: its client
// anchor leaves the shape and the drawing's anchors (kept in the move), a child anchor takes its place.
// False (nothing changed) when the shape is not a top-level shape with a client anchor.
bool MoveIntoGroup(TEscherDwgCache& cache, std::int64_t shapeId, TEscherContainerRecord& group, std::int32_t at,
                   const TXlsxShapePlace& place, TXlsxGroupedObjectsForXls::TMove& move) {
    std::int32_t found = 0;
    TEscherContainerRecord* top = cache.Patriarch;
    if (!top || shapeId <= 0 || !cache.Shapes.Find(shapeId, found)) return false;
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(cache.Shapes.GetItem(found)->GetParent());
    if (!shape || shape->GetParent() != top || !shape->Sp()) return false;
    std::int32_t anchorAt = -1;
    for (std::int32_t i = 0; i < shape->Children().Count() && anchorAt < 0; ++i)
        if (dynamic_cast<const TEscherImageAnchorRecord*>(shape->Children().GetItem(i))) anchorAt = i;
    if (anchorAt < 0) return false;
    const TEscherRecord* anchor = shape->Children().GetItem(anchorAt);
    std::int32_t anchorIndex = -1;
    for (std::int32_t i = 0; i < cache.Anchors.Count() && anchorIndex < 0; ++i)
        if (cache.Anchors.GetItem(i) == anchor) anchorIndex = i;
    const std::int32_t topIndex = top->Children().IndexOf(shape);
    if (anchorIndex < 0 || topIndex < 0) return false;

    const double rotation = shape->Opt() ? shape->Opt()->GetRotation() : 0;
    std::unique_ptr<TEscherRecord> child = TEscherChildAnchorRecord::CreateRotated(
        &cache, shape->DwgGroupCache(), std::isfinite(rotation) ? rotation : 0, Limited(place.Cx), Limited(place.Cy),
        Limited(place.X), Limited(place.Y), shape);
    move.Cache = &cache;
    move.Shape = shape;
    move.TopIndex = topIndex;
    move.AnchorIndex = anchorIndex;
    move.AnchorAt = anchorAt;
    move.Flags = shape->Sp()->GetFlags();
    move.ClientAnchor = shape->Children().Extract(anchorAt);
    cache.Anchors.Delete(anchorIndex);
    shape->Children().Insert(anchorAt, std::move(child));
    shape->Sp()->SetFlags(move.Flags | TEscherSpRecord::ChildFlag);
    std::unique_ptr<TEscherRecord> owned = top->Children().Extract(topIndex);
    owned->SetParent(&group);
    group.Children().Insert(std::clamp(at, 1, group.Children().Count()), std::move(owned));
    return true;
}

// Whether the cell edge (line, offset) lies before the other.
bool EdgeBefore(std::int32_t line, std::int32_t offset, std::int32_t otherLine, std::int32_t otherOffset) {
    return line < otherLine || (line == otherLine && offset < otherOffset);
}

// The anchor that covers both.
TClientAnchor Covering(const TClientAnchor& a, const TClientAnchor& b) {
    const bool left = EdgeBefore(a.Col1, a.GetDx1(), b.Col1, b.GetDx1());
    const bool top = EdgeBefore(a.Row1, a.GetDy1(), b.Row1, b.GetDy1());
    const bool right = EdgeBefore(b.Col2, b.GetDx2(), a.Col2, a.GetDx2());
    const bool bottom = EdgeBefore(b.Row2, b.GetDy2(), a.Row2, a.GetDy2());
    return TClientAnchor::Create(a.AnchorType, top ? a.Row1 : b.Row1, top ? a.GetDy1() : b.GetDy1(),
                                 left ? a.Col1 : b.Col1, left ? a.GetDx1() : b.GetDx1(), bottom ? a.Row2 : b.Row2,
                                 bottom ? a.GetDy2() : b.GetDy2(), right ? a.Col2 : b.Col2,
                                 right ? a.GetDx2() : b.GetDx2());
}

} // namespace

TXlsxGroupedObjectsForXls::TXlsxGroupedObjectsForXls(TWorkbook& workbook, const TXlsxOleObjectsForXls& objects) {
    // Whatever stops it (an error of the engine or of memory), the shapes moved so far go back.
    RunUndoingOnFailure([&] { MoveIntoGroups(workbook, objects); }, [this] { Restore(); });
}

TXlsxGroupedObjectsForXls::~TXlsxGroupedObjectsForXls() {
    TFirstError().Run([this] { Restore(); });
}

void TXlsxGroupedObjectsForXls::MakeLegacyGroups(TSheet& sheet, TWorkbookGlobals& globals,
                                                 const TXlsxOleObjectsForXls& objects) {
    const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet);
    if (!kept) return;
    for (const TXlsxKeptVmlGroup& group : kept->VmlGroups) {
        auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
        if (!drawing || !drawing->Cache()) return;
        // The members standing at the top of the drawing with cell anchors. An object whose number more than
        // one kept object carries (copies made with their cells) stays on its own.
        struct TMember {
            std::int64_t ShapeId;
            TXlsxShapePlace Place;
        };
        std::vector<TMember> members;
        TClientAnchor anchor;
        for (const TXlsxLegacyMember& member : group.Members) {
            std::int64_t id = member.ControlShapeId;
            if (id <= 0 && std::count_if(kept->Objects.begin(), kept->Objects.end(),
                                         [&](const TXlsxKeptObject& o) { return o.ShapeId == member.Spid; }) == 1)
                id = objects.ShapeIdOf(sheet, member.Spid);
            const std::int32_t index = id > 0 ? drawing->FindObjectByShapeId(id) : -1;
            if (index < 0) continue;
            const TClientAnchor at = drawing->GetObjectAnchor(index, u"");
            if (!at.IsNotEmpty() || at.Row1 < 0 || at.Col1 < 0) continue;
            anchor = members.empty() ? at : Covering(anchor, at);
            members.push_back({id, member.Place});
        }
        if (members.size() < 2) continue;
        // The group's box is the one its members cover, in EMU from its top left corner.
        std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
        for (const TMember& member : members) {
            left = std::min(left, member.Place.X);
            top = std::min(top, member.Place.Y);
            right = std::max(right, member.Place.X + member.Place.Cx);
            bottom = std::max(bottom, member.Place.Y + member.Place.Cy);
        }
        // Members of no size have no box to be placed in.
        if (right <= left || bottom <= top) continue;
        TObjectProperties properties;
        properties.SetAnchor(anchor);
        properties.ChildOffset = TGroupPoint{0, 0};
        properties.ChildExtent = TGroupPoint{Limited(right - left), Limited(bottom - top)};
        TEscherContainerRecord* made = AddGroupShape(sheet, globals, properties);
        const TEscherSpContainerRecord* own =
            made ? dynamic_cast<const TEscherSpContainerRecord*>(made->Children().GetItem(0)) : nullptr;
        if (!own || !own->Sp()) Raise(TEngineError::InternalError);
        FGroups.emplace_back(&sheet, own->Sp()->GetShapeId());
        std::int32_t moved = 0;
        for (TMember& member : members) {
            member.Place.X -= left;
            member.Place.Y -= top;
            TMove move;
            if (!MoveIntoGroup(*drawing->Cache(), member.ShapeId, *made, 1 + moved, member.Place, move)) continue;
            FMoves.push_back(std::move(move));
            ++moved;
        }
    }
}

void TXlsxGroupedObjectsForXls::MoveIntoGroups(TWorkbook& workbook, const TXlsxOleObjectsForXls& objects) {
    TSheetList& sheets = workbook.Sheets();
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        TSheet& sheet = sheets.GetItem(i);
        MakeLegacyGroups(sheet, workbook.Globals(), objects);
        const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(sheet);
        auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
        if (!kept || !drawing || !drawing->Cache()) continue;
        TEscherDwgCache& cache = *drawing->Cache();
        for (const std::shared_ptr<TXlsxShapeKept>& shape : kept->Shapes) {
            if (!shape || shape->LegacyMembers.empty()) continue;
            TEscherContainerRecord* group = GroupOfShapeId(cache, shape->ShapeId);
            if (!group) continue;
            // Each member goes where its hidden shape stood among the group's other members.
            std::int32_t moved = 0;
            for (const TXlsxLegacyMember& member : shape->LegacyMembers) {
                const std::int64_t id =
                    member.ControlShapeId > 0 ? member.ControlShapeId : objects.ShapeIdOf(sheet, member.Spid);
                TMove move;
                if (!MoveIntoGroup(cache, id, *group, 1 + member.Position + moved, member.Place, move)) continue;
                FMoves.push_back(std::move(move));
                ++moved;
            }
        }
    }
}

void TXlsxGroupedObjectsForXls::Restore() {
    TFirstError error;
    for (auto move = FMoves.rbegin(); move != FMoves.rend(); ++move)
        error.Run([&move] {
            TEscherSpContainerRecord& shape = *move->Shape;
            TEscherContainerRecord* group = shape.GetParent();
            TEscherContainerRecord* top = move->Cache->Patriarch;
            if (!group || !top) return;
            std::unique_ptr<TEscherRecord> owned = group->Children().Extract(group->Children().IndexOf(&shape));
            owned->SetParent(top);
            top->Children().Insert(std::min(move->TopIndex, top->Children().Count()), std::move(owned));
            shape.Sp()->SetFlags(move->Flags);
            for (std::int32_t k = 0; k < shape.Children().Count(); ++k)
                if (dynamic_cast<const TEscherChildAnchorRecord*>(shape.Children().GetItem(k))) {
                    shape.Children().Delete(k);
                    break;
                }
            auto* anchor = static_cast<TEscherBaseClientAnchorRecord*>(move->ClientAnchor.get());
            shape.Children().Insert(std::min(move->AnchorAt, shape.Children().Count()), std::move(move->ClientAnchor));
            // The object takes its index again.
            TEscherAnchorCache& anchors = move->Cache->Anchors;
            anchors.Add(anchor);
            for (std::int32_t k = anchors.Count() - 1; k > move->AnchorIndex; --k)
                anchors.Exchange(k, k - 1);
        });
    FMoves.clear();
    // The groups made for the legacy drawing's groups go, emptied above.
    for (auto group = FGroups.rbegin(); group != FGroups.rend(); ++group)
        error.Run([&group] {
            auto* drawing = dynamic_cast<TDrawing*>(group->first->Drawing());
            if (const std::int32_t index = drawing ? drawing->FindObjectByShapeId(group->second) : -1; index >= 0)
                drawing->DeleteObject(index);
        });
    FGroups.clear();
    error.Raise();
}

} // namespace sorvelin::engine
