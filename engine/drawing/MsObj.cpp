/*
 * Loads, creates, questions, edits and saves the object behind a drawing shape: an OBJ record with
 * the chart or image data that follows it. Most properties live in the bytes of the OBJ record's
 * subrecords, which Raw finds and Word and SetWord access at fixed offsets, so a missing subrecord
 * reads as 0 and ignores writes. New objects start from byte templates that CreateFromTemplate
 * patches with flags and numbers from the caller's counter. The object type, the picture flags and
 * FParts together decide what an object counts as, and that in turn decides which subrecord holds
 * its formulas.
 */
#include "engine/drawing/MsObj.h"

#include <algorithm>

#include "engine/drawing/EscherRecord.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {
constexpr std::int32_t ImDataRecordId = 0x007F;
}

TMsObj::TMsObj() = default;
TMsObj::~TMsObj() = default;

// Takes over an OBJ record that is already read and goes on with the records behind it. The loader
// must stand on the record right after the OBJ, since its header decides what is read next.
void TMsObj::LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TObjRecord> objRecord,
                            TWorkbookGlobals* globals) {
    Clear();
    FObjRecord = std::move(objRecord);
    const std::int32_t type = GetObjectType();
    if (type == ChartObject) {
        // A chart object must be followed at once by the BOF of its chart substream; anything else
        // makes the file invalid.
        if (loader.RecordHeader.Id != TBOFRecord::RecordId) RaiseFileInvalid();
        FChartSheet = loader.LoadEmbeddedChart(globals);
        // A loader that reads no charts leaves the substream to be kept as read.
        for (std::int32_t nesting = 0; !FChartSheet;) {
            // Records are kept until the nesting count is back at 0 or the stream ends. The loop
            // does not run at all when LoadEmbeddedChart has returned a sheet, so FChart and
            // FChartSheet are not both filled.
            loader.ReadRawRecordInto(FChart, nesting);
            if (nesting <= 0 || loader.Eof()) break;
        }
        // The drawing the chart belongs to may go on in a CONTINUE record after the chart's EOF.
        if (loader.RecordHeader.Id == DrawingContinueRecordId) FTrailing = loader.LoadRawRecord();
    } else if (type == PictureObject && loader.RecordHeader.Id == ImDataRecordId) {
        FImData = TRecordPtr(loader.LoadRawRecord().release());
    }
}

// Wraps a finished record and keeps the id it has, unlike the template functions, which number
// their objects anew.
std::unique_ptr<TMsObj> TMsObj::CreateFromRecord(std::unique_ptr<TObjRecord> objRecord) {
    auto obj = std::make_unique<TMsObj>();
    obj->FObjRecord = std::move(objRecord);
    return obj;
}

// Null as well for a chart that was kept as raw records.
ISheetChart* TMsObj::Chart() const {
    return FChartSheet ? FChartSheet->OwnChart() : nullptr;
}

std::int32_t TMsObj::GetObjectType() const {
    // -1 rather than 0 marks a missing record, because 0 is the type CreateGroup uses.
    return FObjRecord ? FObjRecord->GetObjectType() : -1;
}

std::int32_t TMsObj::GetId() const {
    return FObjRecord ? FObjRecord->GetObjectId() : 0;
}

void TMsObj::SetId(std::int32_t id) {
    if (FObjRecord) FObjRecord->SetObjectId(id);
}

void TMsObj::Clear() {
    FObjRecord.reset();
    FChart.clear();
    FChartSheet.reset();
    FImData.reset();
    FTrailing.reset();
    FNextRecords.reset();
}

std::unique_ptr<TBaseClientData> TMsObj::CopyTo(const TSheetInfo* sheetInfo) const {
    // Its data lives in a storage of the file beside the workbook stream, which the copy could not share.
    if (IsOleObjectEmbeddedInXls()) Raise(TEngineError::OleObjectCopy);
    auto copy = std::make_unique<TMsObj>();
    if (FObjRecord) {
        TRecordPtr obj = FObjRecord->DoCopyTo(sheetInfo);
        // The cast relies on an OBJ record's copy being an OBJ record too; release passes the
        // ownership on to the typed pointer.
        copy->FObjRecord.reset(static_cast<TObjRecord*>(obj.release()));
    }
    for (const TRecordPtr& record : FChart)
        copy->FChart.push_back(TBaseRecord::CopyTo(record.get(), sheetInfo));
    if (FChartSheet) {
        // Works on its own copy of the info, so clearing DestSheet for the chart leaves the
        // caller's info as it was, and a null info becomes a default one.
        TSheetInfo info = sheetInfo ? *sheetInfo : TSheetInfo();
        info.DestSheet = nullptr;
        copy->FChartSheet = FChartSheet->Clone(info);
    }
    copy->FImData = TBaseRecord::CopyTo(FImData.get(), sheetInfo);
    // The parts are shared with the copy, while the extension has a single owner and must be
    // cloned.
    copy->FParts = FParts;
    if (FExtension) copy->FExtension = FExtension->Clone();
    return copy;
}

void TMsObj::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    SaveWithBoxHeight(stream, saveData, 0);
}

void TMsObj::SaveWithBoxHeight(IDataStream& stream, const TSaveData& saveData, std::int32_t heightInTwips) {
    if (!FObjRecord) RaiseFileInvalid();
    // Only a list box with a known height takes the special path. SaveToStream passes 0 and so
    // writes a list box like any other object.
    if (heightInTwips > 0 && GetObjectType() == ListBoxObject)
        FObjRecord->SaveAsListBox(stream, saveData, heightInTwips);
    else
        FObjRecord->SaveToStream(stream, saveData, 0);
    if (FImData) FImData->SaveToStream(stream, saveData, 0);
    for (const TRecordPtr& record : FChart)
        record->SaveToStream(stream, saveData, 0);
    if (FChartSheet) FChartSheet->SaveToStream(stream, saveData);
}

// Adds up the same pieces that SaveWithBoxHeight writes, so a record added to one of the two
// belongs in the other as well.
std::int64_t TMsObj::TotalSize(TExcelFile*) {
    if (!FObjRecord) RaiseFileInvalid();
    std::int64_t total = FObjRecord->TotalSize();
    if (FImData) total += FImData->TotalSize();
    for (const TRecordPtr& record : FChart)
        total += record->TotalSize();
    if (FChartSheet) total += FChartSheet->TotalSize();
    return total;
}

bool TMsObj::HasExternRefs() const {
    return FObjRecord && FObjRecord->HasExternRefs();
}

} // namespace sorvelin::engine

namespace sorvelin::engine {

namespace {

using TTemplate = std::vector<std::uint8_t>;

// ftCmo of the type with template flags, object id 1.
TTemplate Cmo(std::uint8_t type, std::uint16_t flags) {
    // The length 0x12 counts 18 bytes after the four-byte header, hence the resize to 22. The type
    // stands at offset 4, the id at 6 and the flags at 8 with the low byte first: 0x6011 goes in
    // as 0x11, 0x60. CreateFromTemplate and SetFlags depend on the flags being at 8.
    TTemplate b = {0x15,
                   0x00,
                   0x12,
                   0x00,
                   type,
                   0x00,
                   0x01,
                   0x00,
                   static_cast<std::uint8_t>(flags),
                   static_cast<std::uint8_t>(flags >> 8)};
    b.resize(22, 0);
    return b;
}

TTemplate Join(std::initializer_list<TTemplate> parts) {
    TTemplate b;
    for (const TTemplate& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

TTemplate Zeros(std::size_t n) {
    return TTemplate(n, 0);
}

// Closes the subrecord list. The drop-down and list box templates go without it and end with their
// list data.
const TTemplate End = {0x00, 0x00, 0x00, 0x00};
// Shared by the spinner and the scroll bar. Its 24 bytes reach past the last word the scroll
// accessors use, which matters because SetWord does not lengthen a subrecord.
const TTemplate ScrollData = {0x0C, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x64, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00};

// Hands out a writable subrecord even for a const object, so getters and setters can share it.
// Null covers both a missing record and a missing subrecord, and Word and SetWord accept it.
TxObjSubrecord* Raw(const TMsObj& obj, std::int32_t ft) {
    return obj.ObjRecord() ? obj.ObjRecord()->FindRawSubrecord(ft) : nullptr;
}

// The offset counts from the start of the subrecord with its four-byte header, so the first data
// word is at 4. The result is unsigned: stored bytes FF FF read as 65535, and callers that want -1
// cast to 16 bits themselves.
std::int32_t Word(const TxObjSubrecord* s, std::size_t at) {
    return s && s->Bytes().size() >= at + 2 ? BytesToUInt16(s->Bytes(), at) : 0;
}

// Changes only bytes that exist. A property whose subrecord is absent or too short stays as it is,
// without an error.
void SetWord(TxObjSubrecord* s, std::size_t at, std::int32_t value) {
    if (!s || s->Bytes().size() < at + 2) return;
    PutUInt16(s->Bytes(), at, value);
}

void SetBit(std::uint16_t& word, std::uint16_t bit, bool value) {
    word = value ? static_cast<std::uint16_t>(word | bit) : static_cast<std::uint16_t>(word & ~bit);
}

} // namespace

// A chart that has neither a loaded sheet nor raw records and is described only by an extension of
// kind 1.
bool TMsObj::IsXlsxChartFrame() const {
    return GetObjectType() == ChartObject && !FChartSheet && FChart.empty() && FExtension && FExtension->Kind == 1;
}

void TMsObj::ArrangeId(std::int32_t& idSource) {
    // The counter holds the last id given, so it is raised first: from 5, the object gets 6 and
    // the counter stays at 6.
    ++idSource;
    SetId(idSource);
}

std::unique_ptr<TMsObj> TMsObj::CreateFromTemplate(std::int32_t& counter, const std::vector<std::uint8_t>& bytes,
                                                   const TObjectFlags* flags, bool autoFlags) {
    std::vector<std::uint8_t> body = bytes;
    // The flags word takes bytes 8 and 9 of the leading subrecord. With null flags the template's
    // own bits stay.
    if (flags && body.size() >= 10) {
        auto word = BytesToUInt16(body, 8);
        SetBit(word, 0x0001, flags->Locked);
        SetBit(word, 0x0004, flags->DefaultSize);
        SetBit(word, 0x0008, flags->Published);
        SetBit(word, 0x0010, flags->Print);
        SetBit(word, 0x0080, flags->Disabled);
        // Without autoFlags the template decides these two bits. For example 0x6011 with only
        // Print set in flags becomes 0x6010: Locked is cleared and 0x6000 stays.
        if (autoFlags) {
            SetBit(word, 0x2000, flags->AutoFill);
            SetBit(word, 0x4000, flags->AutoLine);
        }
        PutUInt16(body, 8, word);
    }
    auto obj = std::make_unique<TMsObj>();
    obj->FObjRecord = TObjRecord::Create(body, nullptr, nullptr);
    // The id can be given only once the record exists, as SetId does nothing without one. It
    // replaces the 1 of the template.
    obj->ArrangeId(counter);
    return obj;
}

// Also the base of CreateOleObject, which then changes the picture flags this template brings.
std::unique_ptr<TMsObj> TMsObj::CreatePicture(std::int32_t& counter, const TObjectFlags* flags) {
    return CreateFromTemplate(
        counter,
        Join({Cmo(8, 0x6011), {0x07, 0x00, 0x02, 0x00, 0xFF, 0xFF}, {0x08, 0x00, 0x02, 0x00, 0x01, 0x00}, End}), flags,
        false);
}
// The picture flags are 0 here where CreatePicture has 1. IsLinkedPicture recognises the result
// only when the formula is a single cell or area reference.
std::unique_ptr<TMsObj> TMsObj::CreateLinkedPicture(std::int32_t& counter, const TObjectFlags* flags,
                                                    std::unique_ptr<TParsedTokenList> formula) {
    std::unique_ptr<TMsObj> object = CreateFromTemplate(
        counter,
        Join({Cmo(8, 0x6011), {0x07, 0x00, 0x02, 0x00, 0xFF, 0xFF}, {0x08, 0x00, 0x02, 0x00, 0x00, 0x00}, End}), flags,
        false);
    object->ObjRecord()->SetFormula(TObjFt::PictFmla, std::move(formula));
    return object;
}
std::unique_ptr<TMsObj> TMsObj::CreateActiveX(std::int32_t& counter, const TObjectFlags* flags,
                                              const std::u16string& className,
                                              std::unique_ptr<TParsedTokenList> linkedCell,
                                              std::unique_ptr<TParsedTokenList> listFillRange,
                                              std::shared_ptr<const TPartsAndRelationships> parts) {
    // Clipboard format 2 (the control's image); picture options: auto picture, control, kept in a stream.
    std::unique_ptr<TMsObj> object = CreateFromTemplate(
        counter,
        Join({Cmo(8, 0x2015), {0x07, 0x00, 0x02, 0x00, 0x02, 0x00}, {0x08, 0x00, 0x02, 0x00, 0x31, 0x00}, End}), flags,
        false);
    // The linked cell and the fill range go into the picture formula, where the token getters look
    // for them once the control flag is set.
    object->ObjRecord()->AddEmbeddingPictFormula(className, true, std::move(linkedCell), std::move(listFillRange));
    // IsActiveX is true only with parts, so null parts leave an object that has the control flag
    // but is not counted as ActiveX.
    object->FParts = std::move(parts);
    return object;
}

std::unique_ptr<TMsObj> TMsObj::CreateOleObject(std::int32_t& counter, const TObjectFlags* flags,
                                                const TOleSettings& settings,
                                                std::unique_ptr<TParsedTokenList> linkFormula,
                                                std::shared_ptr<const TPartsAndRelationships> parts) {
    std::unique_ptr<TMsObj> object = CreatePicture(counter, flags);
    // The size check covers the flags word at offset 4. Bits not named here keep their template
    // value: with Icon alone set, 0x0001 becomes 0x0009.
    if (TxObjSubrecord* pio = object->ObjRecord()->FindRawSubrecord(TObjFt::PioGrbit);
        pio && pio->Bytes().size() >= 6) {
        auto word = static_cast<std::uint16_t>(BytesToUInt16(pio->Bytes(), 4));
        SetBit(word, 0x0008, settings.Icon);
        SetBit(word, 0x0002, settings.Dde);
        SetBit(word, 0x0200, settings.AutoLoad);
        PutUInt16(pio->Bytes(), 4, word);
    }
    // A link formula with tokens wins; a null or empty one leads to an embedding formula made from
    // the ProgId.
    if (linkFormula && linkFormula->Count() > 0)
        object->ObjRecord()->SetFormula(TObjFt::PictFmla, std::move(linkFormula));
    else
        object->ObjRecord()->AddEmbeddingPictFormula(settings.ProgId, false, nullptr, nullptr);
    // Without parts and without the DDE flag the object would count as embedded in an xls storage,
    // unless its formula makes it a linked picture, and CopyTo would refuse it.
    object->FParts = std::move(parts);
    object->FOleTexts = settings;
    return object;
}

std::unique_ptr<TMsObj> TMsObj::CreateShape(std::int32_t& counter, const TObjectFlags* flags, bool autoFlags) {
    return CreateFromTemplate(counter, Join({Cmo(30, 0x6011), End}), flags, autoFlags);
}
// Creates the frame only, with no chart in it. Giving it an extension of kind 1 through
// SetExtension is what makes IsXlsxChartFrame true.
std::unique_ptr<TMsObj> TMsObj::CreateChart(std::int32_t& counter, const TObjectFlags* flags, bool autoFlags) {
    return CreateFromTemplate(counter, Join({Cmo(5, 0x4011), End}), flags, autoFlags);
}
std::unique_ptr<TMsObj> TMsObj::CreateGroup(std::int32_t& counter, const TObjectFlags* flags, bool autoFlags) {
    return CreateFromTemplate(counter, Join({Cmo(0, 0x6011), {0x06, 0x00, 0x02, 0x00, 0x00, 0x00}, End}), flags,
                              autoFlags);
}
std::unique_ptr<TMsObj> TMsObj::CreateComment(std::int32_t& counter, const TObjectFlags* flags, bool autoFlags) {
    const TTemplate note = {0x0D, 0x00, 0x16, 0x00, 0x00, 0x12, 0x23, 0x8C, 0x6C, 0x50, 0x8B, 0x4D, 0xA8,
                            0xC5, 0x7B, 0x64, 0xFF, 0xA8, 0xC5, 0xA3, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00};
    return CreateFromTemplate(counter, Join({Cmo(25, 0x4011), note, End}), flags, autoFlags);
}
// Has the same object type, 20, as CreateComboBox. The flags in its list data set it apart, and
// IsAutoFilter and IsFormControl test them.
std::unique_ptr<TMsObj> TMsObj::CreateAutoFilter(std::int32_t& counter) {
    const TTemplate sbs = {0x0C, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x64, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00};
    const TTemplate lbs = {0x13, 0x00, 0xEE, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x03,
                           0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x6C, 0x00, 0x00, 0x00, 0x00, 0x00};
    return CreateFromTemplate(counter, Join({Cmo(20, 0x2101), sbs, lbs}), nullptr, false);
}
std::unique_ptr<TMsObj> TMsObj::CreateComboBox(std::int32_t& counter, const TObjectFlags* flags) {
    const TTemplate sbs = {0x0C, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00};
    const TTemplate lbs = {0x13, 0x00, 0xEE, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return CreateFromTemplate(counter, Join({Cmo(20, 0x0011), sbs, lbs}), flags, false);
}
// The list data is shorter than a drop-down's, as a list box has no style and no drop lines.
std::unique_ptr<TMsObj> TMsObj::CreateListBox(std::int32_t& counter, const TObjectFlags* flags) {
    const TTemplate sbs = {0x0C, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00};
    const TTemplate lbs = {0x13, 0x00, 0xEE, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00};
    return CreateFromTemplate(counter, Join({Cmo(18, 0x0011), sbs, lbs}), flags, false);
}
// The zeroed subrecords are needed from the start: the setters change existing bytes only, and
// SetCheckState returns false when its subrecord is missing.
std::unique_ptr<TMsObj> TMsObj::CreateCheckBox(std::int32_t& counter, const TObjectFlags* flags) {
    return CreateFromTemplate(counter,
                              Join({Cmo(11, 0x0011),
                                    {0x0A, 0x00, 0x0C, 0x00},
                                    Zeros(12),
                                    {0x12, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00},
                                    End}),
                              flags, false);
}
// Brings more subrecords than a check box, because the links between the radio buttons of a group
// need a place of their own.
std::unique_ptr<TMsObj> TMsObj::CreateOptionButton(std::int32_t& counter, const TObjectFlags* flags) {
    return CreateFromTemplate(counter,
                              Join({Cmo(12, 0x0011),
                                    {0x0A, 0x00, 0x0C, 0x00},
                                    Zeros(12),
                                    {0x0B, 0x00, 0x06, 0x00},
                                    Zeros(6),
                                    {0x12, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00},
                                    {0x11, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},
                                    End}),
                              flags, false);
}
std::unique_ptr<TMsObj> TMsObj::CreateGroupBox(std::int32_t& counter, const TObjectFlags* flags) {
    return CreateFromTemplate(counter, Join({Cmo(19, 0x0011), {0x0F, 0x00, 0x06, 0x00}, Zeros(6), End}), flags, false);
}
std::unique_ptr<TMsObj> TMsObj::CreateButton(std::int32_t& counter, const TObjectFlags* flags) {
    return CreateFromTemplate(counter, Join({Cmo(7, 0x4001), End}), flags, false);
}
std::unique_ptr<TMsObj> TMsObj::CreateLabel(std::int32_t& counter, const TObjectFlags* flags) {
    return CreateFromTemplate(counter, Join({Cmo(14, 0x0011), End}), flags, false);
}
std::unique_ptr<TMsObj> TMsObj::CreateSpinner(std::int32_t& counter, const TObjectFlags* flags) {
    return CreateFromTemplate(counter, Join({Cmo(16, 0x0011), ScrollData, End}), flags, false);
}
std::unique_ptr<TMsObj> TMsObj::CreateScrollBar(std::int32_t& counter, const TObjectFlags* flags) {
    return CreateFromTemplate(counter, Join({Cmo(17, 0x0011), ScrollData, End}), flags, false);
}

std::int32_t TMsObj::GetFlags() const {
    return FObjRecord ? FObjRecord->GetCmoFlags() : 0;
}

// Replaces the whole word, so to change one flag start from GetFlags and keep the other bits.
void TMsObj::SetFlags(std::int32_t flags) {
    SetWord(Raw(*this, TObjFt::Cmo), 8, flags);
}

bool TMsObj::HasPictureFormula() const {
    return FObjRecord && FObjRecord->HasPictFormula();
}

namespace {
// The ftPioGrbit flags; 0 without the subrecord.
std::int32_t PictureFlags(const TMsObj& obj) {
    return Word(Raw(obj, TObjFt::PioGrbit), 4);
}
} // namespace

// The flag counts only together with a picture formula, so a true result also proves that
// FObjRecord is set.
bool TMsObj::IsControlFlag() const {
    return HasPictureFormula() && (PictureFlags(*this) & 0x10);
}

// A control whose data lies in an xls file's controls stream has the flag but no parts, so it is
// false here although its formulas are kept in the same way.
bool TMsObj::IsActiveX() const {
    return IsControlFlag() && FParts;
}

bool TMsObj::IsLinkedPicture() const {
    // DDE links (0x02) and controls (0x10) also have a picture formula, so they are ruled out
    // before the formula is looked at.
    if (PictureFlags(*this) & (0x02 | 0x10)) return false;
    const TPicFmlaObjSubrecord* formula = FObjRecord ? FObjRecord->FindPictFormula() : nullptr;
    // Only a lone reference makes a linked picture. A formula such as A1+1 has three tokens and
    // fails here.
    if (!formula || formula->Formula().Tokens().Count() != 1) return false;
    switch (formula->Formula().Tokens().GetToken(0)->GetBaseId()) {
    case 0x24: // a cell
    case 0x25: // an area
    case 0x3A: // a cell of another sheet
    case 0x3B: // an area of another sheet
        return true;
    default:
        return false;
    }
}

// Takes an object with parts or a DDE link. One that has neither is left to
// IsOleObjectEmbeddedInXls.
bool TMsObj::IsOleObject() const {
    if (!HasPictureFormula() || IsLinkedPicture() || !Raw(*this, TObjFt::PioGrbit)) return false;
    const std::int32_t flags = PictureFlags(*this);
    return !(flags & 0x10) && (FParts || (flags & 0x02));
}

// True for a picture formula that is no link, no control and no DDE and has no parts. CopyTo
// raises an error for such an object.
bool TMsObj::IsOleObjectEmbeddedInXls() const {
    if (!HasPictureFormula() || FParts || IsLinkedPicture()) return false;
    // Controls and DDE links keep nothing in a storage of their own.
    return (PictureFlags(*this) & (0x02 | 0x10)) == 0;
}

bool TMsObj::GetIsIcon() const {
    return PictureFlags(*this) & 0x08;
}

bool TMsObj::GetIsDde() const {
    return PictureFlags(*this) & 0x02;
}

bool TMsObj::GetIsAutoLoad() const {
    return PictureFlags(*this) & 0x200;
}

bool TMsObj::GetAutoPict() const {
    // Without a picture formula the stored flag is not asked and the answer is true.
    return HasPictureFormula() ? (PictureFlags(*this) & 0x01) != 0 : true;
}

bool TMsObj::HasRawGraphicData() const {
    return FExtension && !FExtension->Xml.empty() && FExtension->Kind != 0;
}

bool TMsObj::IsWebExtension() const {
    return FExtension && FExtension->Kind == 5;
}

void TMsObj::SetExtension(std::unique_ptr<TXlsxObjectExtension> extension) {
    FExtension = std::move(extension);
}

namespace {
const TLbsDataSubrecord* Lbs(const TMsObj& obj) {
    return obj.ObjRecord() ? dynamic_cast<const TLbsDataSubrecord*>(obj.ObjRecord()->FindSubrecord(TObjFt::LbsData))
                           : nullptr;
}
// The offset counts within the trailing bytes, not from the subrecord header as in Word. Bytes 4
// and 5 are the low and high byte of the flags word at LbsFlagsAt.
std::int32_t LbsByte(const TMsObj& obj, std::size_t at) {
    const TLbsDataSubrecord* lbs = Lbs(obj);
    return lbs && lbs->TrailingBytes().size() > at ? lbs->TrailingBytes()[at] : 0;
}
} // namespace

bool TMsObj::IsAutoFilter() const {
    // Needs bit 0 in the low byte and exactly 3 in the high byte, as in a flags word of 0x0301.
    return (LbsByte(*this, 4) & 1) && LbsByte(*this, 5) == 3;
}

bool TMsObj::IsFormControl() const {
    switch (GetObjectType()) {
    case 7:
    case 11:
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
        return true;
    case 20:
        // A drop-down is left out only when bit 0 is set and the high byte is not 0: 0x0301 fails
        // and 0x0008 passes. Missing list data reads as 0 and passes too.
        return !((LbsByte(*this, 4) & 1) && LbsByte(*this, 5) != 0);
    default:
        return false;
    }
}

std::int32_t TMsObj::GetCheckState() const {
    return FObjRecord ? FObjRecord->GetCheckState() : 2;
}

bool TMsObj::SetCheckState(std::int32_t state) {
    TxObjSubrecord* data = Raw(*this, TObjFt::CblsData);
    if (!data) return false;
    // Any state other than 0 and 1 is stored as 2. Setting 5 on a box already at 2 therefore
    // reports no change.
    const std::int32_t value = state == 0 || state == 1 ? state : 2;
    const bool changed = Word(data, 4) != value;
    SetWord(data, 4, value);
    return changed;
}

std::int32_t TMsObj::GetNextRadioId() const {
    return Word(Raw(*this, TObjFt::RboData), 4);
}

void TMsObj::SetNextRadioId(std::int32_t id) {
    SetWord(Raw(*this, TObjFt::RboData), 4, id);
}

bool TMsObj::GetFirstRadio() const {
    return Word(Raw(*this, TObjFt::RboData), 6) != 0;
}

void TMsObj::SetFirstRadio(bool value) {
    SetWord(Raw(*this, TObjFt::RboData), 6, value ? 1 : 0);
}

bool TMsObj::Get3D() const {
    // The stored bit means flat, hence the negation. The first subrecord present decides, so the
    // order of these tests matters for objects that have several.
    if (const TxObjSubrecord* s = Raw(*this, TObjFt::CblsData)) return !(Word(s, 10) & 1);
    if (const TxObjSubrecord* s = Raw(*this, TObjFt::GboData)) return !(Word(s, 8) & 1);
    if (Lbs(*this)) return !(LbsByte(*this, 4) & 8);
    if (const TxObjSubrecord* s = Raw(*this, TObjFt::Sbs); s && s->Bytes().size() > 24) return !(Word(s, 22) & 8);
    return true;
}

void TMsObj::Set3D(bool value) {
    // Setting 3D clears the bit, setting flat adds it, and the rest of the word is kept: 0x0003
    // with bit 1 becomes 0x0002 for 3D.
    auto apply = [&](TxObjSubrecord* s, std::size_t at, std::int32_t bit) {
        if (s) SetWord(s, at, value ? (Word(s, at) & ~bit) : (Word(s, at) | bit));
    };
    apply(Raw(*this, TObjFt::CblsData), 10, 1);
    apply(Raw(*this, TObjFt::GboData), 8, 1);
    apply(Raw(*this, TObjFt::Sbs), 22, 8);
}

bool TMsObj::HasScrollData() const {
    return Raw(*this, TObjFt::Sbs) != nullptr;
}

// With normalise this also writes the corrected limits and value back to the record, which is why
// the method is not const.
std::int32_t TMsObj::GetScrollValue(bool normalise, std::int32_t height) {
    TxObjSubrecord* s = Raw(*this, TObjFt::Sbs);
    if (!s) return 0;
    auto signedWord = [&](std::size_t at) { return static_cast<std::int32_t>(static_cast<std::int16_t>(Word(s, at))); };
    std::int32_t value = signedWord(8);
    if (normalise) {
        std::int32_t min = Word(s, 10);
        std::int32_t max = Word(s, 12);
        // Word is unsigned, so a stored negative minimum shows up above 32767 and becomes 0. The
        // maximum is then raised to the minimum, so that clamp gets a valid range: 10, 5 and value
        // 20 end as 10, 10 and 10.
        if (min < 0 || min > 32767) min = 0;
        if (max < min) max = min;
        if (max > 32767) max = 32767;
        value = std::clamp(value, min, max);
        SetWord(s, 10, min);
        SetWord(s, 12, max);
        SetWord(s, 8, value);
        // Only a list box takes its page size from the height, rounded down: 1930 gives 10. A
        // height of 0 leaves the page as it is.
        if (GetObjectType() == 18 && height > 0) SetWord(s, 16, height / 193);
    }
    return value;
}

// The limits are not looked at here; GetScrollValue with normalise brings the value into range.
void TMsObj::SetScrollValue(std::int32_t value) {
    SetWord(Raw(*this, TObjFt::Sbs), 8, value);
}

bool TMsObj::GetScrollSettings(TScrollSettings& settings) const {
    const TxObjSubrecord* s = Raw(*this, TObjFt::Sbs);
    // False means there is no scroll data, and settings is then left untouched.
    if (!s) return false;
    auto signedWord = [&](std::size_t at) { return static_cast<std::int32_t>(static_cast<std::int16_t>(Word(s, at))); };
    settings.Value = signedWord(8);
    settings.Min = signedWord(10);
    settings.Max = signedWord(12);
    settings.Inc = signedWord(14);
    settings.Page = signedWord(16);
    settings.Horizontal = Word(s, 18) != 0;
    settings.Dx = signedWord(20);
    return true;
}

void TMsObj::SetScrollSettings(const TScrollSettings& settings) {
    TxObjSubrecord* s = Raw(*this, TObjFt::Sbs);
    if (!s) return;
    // Clamped to signed 16 bits, so GetScrollSettings reads back what was stored: 40000 is kept as
    // 32767 instead of turning negative.
    auto put = [&](std::size_t at, std::int32_t value) { SetWord(s, at, std::clamp(value, -32768, 32767)); };
    put(8, settings.Value);
    put(10, settings.Min);
    put(12, settings.Max);
    put(14, settings.Inc);
    put(16, settings.Page);
    put(18, settings.Horizontal ? 1 : 0);
    put(20, settings.Dx);
}

// The type takes bits 4 and 5 of the flags word, so 0x20 gives 2. SetComboBoxProperties writes it
// back with the matching shift.
std::int32_t TMsObj::GetSelectionType() const {
    return (LbsByte(*this, 4) >> 4) & 3;
}

TSpinProperties TMsObj::GetSpinProperties() const {
    TSpinProperties result;
    const TxObjSubrecord* s = Raw(*this, TObjFt::Sbs);
    if (!s) return result;
    // Only the value is signed here. The other numbers stay unsigned, so a limit stored as FF FF
    // is 65535, where GetScrollSettings gives -1.
    result.Value = static_cast<std::int16_t>(Word(s, 8));
    result.Min = Word(s, 10);
    result.Max = Word(s, 12);
    result.Incr = Word(s, 14);
    result.Page = Word(s, 16);
    result.Horizontal = Word(s, 18) != 0;
    result.Dx = Word(s, 20);
    return result;
}

void TMsObj::SetSpinProperties(const TSpinProperties& properties) {
    TxObjSubrecord* s = Raw(*this, TObjFt::Sbs);
    // Empty properties change nothing. The value itself is not written by this method;
    // SetScrollValue does that.
    if (!s || properties.IsEmpty()) return;
    SetWord(s, 14, properties.Incr);
    SetWord(s, 16, properties.Page);
    SetWord(s, 18, properties.Horizontal ? 1 : 0);
    SetWord(s, 20, properties.Dx);
    // List boxes and drop-downs take their limits from the list.
    if (GetObjectType() != 16 && GetObjectType() != 17) return;
    SetWord(s, 10, properties.Min);
    SetWord(s, 12, properties.Max);
}

namespace {
TLbsDataSubrecord* MutableLbs(const TMsObj& obj) {
    return obj.ObjRecord() ? dynamic_cast<TLbsDataSubrecord*>(obj.ObjRecord()->FindSubrecord(TObjFt::LbsData))
                           : nullptr;
}
// Does for the list data what Word does for a subrecord: bytes that are not there read as 0.
std::int32_t TrailingWord(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes.size() >= at + 2 ? BytesToUInt16(bytes, at) : 0;
}
void SetTrailingWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
    if (bytes.size() < at + 2) return;
    PutUInt16(bytes, at, value);
}
constexpr std::int32_t ComboBoxType = 20;
// Lines, selected item, flags, edit id, then a drop-down's style and drop lines.
constexpr std::size_t LbsFlagsAt = 4;
constexpr std::size_t LbsDropLinesAt = 10;
// A list box that selects more than one item keeps a byte per line after the edit id; other layouts
// (a drop-down's drop data, the lines' own texts first) are left alone.
constexpr std::size_t LbsSelectionFlagsAt = 8;
// Both conditions on the flags protect the layout: bits 0x30 mean that several items can be
// selected, and bit 2 that item texts come first. For a list box, 0x0010 passes while 0x0012 and
// 0x0000 fail.
bool HasPlainSelectionFlags(const std::vector<std::uint8_t>& bytes, std::int32_t objectType) {
    const std::int32_t flags = TrailingWord(bytes, LbsFlagsAt);
    return objectType != ComboBoxType && (flags & 0x30) != 0 && (flags & 2) == 0;
}
} // namespace

std::unique_ptr<TComboBoxProperties> TMsObj::GetComboBoxProperties() const {
    const TLbsDataSubrecord* lbs = Lbs(*this);
    if (!lbs) return nullptr;
    const std::vector<std::uint8_t>& bytes = lbs->TrailingBytes();
    auto result = std::make_unique<TComboBoxProperties>();
    result->SelectionType = GetSelectionType();
    result->Selection = TrailingWord(bytes, 2);
    if (GetObjectType() == ComboBoxType) result->DropLines = TrailingWord(bytes, LbsDropLinesAt);
    if (HasPlainSelectionFlags(bytes, GetObjectType())) {
        const std::size_t lines = static_cast<std::size_t>(TrailingWord(bytes, 0));
        // Bounded by the line count and by the bytes present: a count of 5 with three flag bytes
        // gives three entries.
        for (std::size_t i = 0; i < lines && LbsSelectionFlagsAt + i < bytes.size(); ++i)
            result->MultiSelection.push_back(bytes[LbsSelectionFlagsAt + i] != 0);
    }
    return result;
}

void TMsObj::SetComboBoxProperties(const TComboBoxProperties* properties) {
    TLbsDataSubrecord* lbs = MutableLbs(*this);
    if (!properties || !lbs) return;
    std::vector<std::uint8_t>& bytes = lbs->TrailingBytes();
    if (GetObjectType() == ComboBoxType) SetTrailingWord(bytes, LbsDropLinesAt, properties->DropLines);
    // The selection type changes what follows the fixed part, so it is written only where that part
    // already holds the flags it needs.
    const std::int32_t flags = TrailingWord(bytes, LbsFlagsAt);
    const std::int32_t type = properties->SelectionType & 3;
    // A list box with no lines of its own yet (one read from xlsx) takes a flag per item of the
    // selection given, which is as long as its list.
    if (GetObjectType() != ComboBoxType && type != 0 && (flags & 2) == 0 && TrailingWord(bytes, 0) == 0 &&
        bytes.size() == LbsSelectionFlagsAt && !properties->MultiSelection.empty() &&
        properties->MultiSelection.size() <= 0x7FFF) {
        // The count, the type and the room for the flags must change together, because the checks
        // below read them again. Four items with type 1 and flags 0 give a count of 4, flags 0x10
        // and 12 bytes.
        SetTrailingWord(bytes, 0, static_cast<std::int32_t>(properties->MultiSelection.size()));
        SetTrailingWord(bytes, LbsFlagsAt, (flags & ~0x30) | (type << 4));
        bytes.resize(LbsSelectionFlagsAt + properties->MultiSelection.size(), 0);
    }
    // The type is written when it stays the same, becomes 0, or the flag bytes are in place;
    // otherwise the old type remains. The other bits of the flags word are kept.
    if (((flags >> 4) & 3) == type || type == 0 || HasPlainSelectionFlags(bytes, GetObjectType()))
        SetTrailingWord(bytes, LbsFlagsAt, (flags & ~0x30) | (type << 4));
    SetTrailingWord(bytes, 2, properties->Selection);
    if (HasPlainSelectionFlags(bytes, GetObjectType())) {
        const std::size_t lines = static_cast<std::size_t>(TrailingWord(bytes, 0));
        // Lines beyond the given selection are cleared, so a shorter MultiSelection leaves the
        // remaining items unselected.
        for (std::size_t i = 0; i < lines && LbsSelectionFlagsAt + i < bytes.size(); ++i)
            bytes[LbsSelectionFlagsAt + i] = i < properties->MultiSelection.size() && properties->MultiSelection[i];
    }
}

// ---- control formulas ----

namespace {
// Turns both a missing formula and one without tokens into null, so callers of the getters have
// one empty case to test.
const TParsedTokenList* TokensOrNull(const TObjFormula* formula) {
    return formula && formula->HasTokens() ? &formula->Tokens() : nullptr;
}
// A null list and a list without tokens both mean removal to the setters below.
bool IsEmpty(const std::unique_ptr<TParsedTokenList>& tokens) {
    return !tokens || tokens->Count() == 0;
}
} // namespace

// An ActiveX control keeps its linked cell and list-fill range in its picture formula, whether its data lies
// in parts of its own or in an xls file's controls stream.
std::int32_t TMsObj::LinkedCellFt() const {
    // Asked first because CreateActiveX gives a control the object type of a picture, which the
    // switch does not list.
    if (IsControlFlag()) return TObjFt::PictFmla;
    switch (GetObjectType()) {
    case 11:
    case 12:
        return TObjFt::CblsFmla;
    case 16:
    case 17:
    case 18:
    case 20:
        return TObjFt::SbsFmla;
    default:
        return 0;
    }
}

const TParsedTokenList* TMsObj::GetLinkedCellTokens() const {
    const std::int32_t ft = LinkedCellFt();
    // A result other than 0 also proves that FObjRecord is set: without a record the type is -1
    // and the control flag is false. The calls below rely on that.
    if (ft == 0) return nullptr;
    if (ft == TObjFt::PictFmla) {
        const TPicFmlaObjSubrecord* picture = FObjRecord->FindPictFormula();
        return picture ? TokensOrNull(picture->LinkedCell()) : nullptr;
    }
    const TFmlaObjSubrecord* formula = FObjRecord->FindFormulaSubrecord(ft);
    return formula ? TokensOrNull(&formula->Formula()) : nullptr;
}

void TMsObj::SetLinkedCellTokens(std::unique_ptr<TParsedTokenList> tokens) {
    const std::int32_t ft = LinkedCellFt();
    if (ft == 0) return;
    if (ft == TObjFt::PictFmla) {
        // The picture formula gets the tokens as they are, null included; the clearing below is
        // for the formulas with a subrecord of their own.
        if (TPicFmlaObjSubrecord* picture = FObjRecord->FindPictFormula()) picture->SetLinkedCell(std::move(tokens));
        return;
    }
    if (IsEmpty(tokens))
        FObjRecord->ClearFormula(ft);
    else
        FObjRecord->SetFormula(ft, std::move(tokens));
}

// List boxes (18), drop-downs (20) and controls have an input range. The answer is false without a
// record, which lets SetInputRangeTokens use FObjRecord unchecked.
bool TMsObj::HasInputRange() const {
    const std::int32_t type = GetObjectType();
    return IsControlFlag() || type == 18 || type == 20;
}

const TParsedTokenList* TMsObj::GetInputRangeTokens() const {
    if (!FObjRecord) return nullptr;
    if (IsControlFlag()) {
        const TPicFmlaObjSubrecord* picture = FObjRecord->FindPictFormula();
        return picture ? TokensOrNull(picture->ListFillRange()) : nullptr;
    }
    // The object type is not tested here; an object without list data simply yields null.
    const TFmlaObjSubrecord* list = FObjRecord->FindFormulaSubrecord(TObjFt::LbsData);
    return list ? TokensOrNull(&list->Formula()) : nullptr;
}

void TMsObj::SetInputRangeTokens(std::unique_ptr<TParsedTokenList> tokens) {
    if (!HasInputRange()) return;
    if (IsControlFlag()) {
        if (TPicFmlaObjSubrecord* picture = FObjRecord->FindPictFormula()) picture->SetListFillRange(std::move(tokens));
        return;
    }
    // The list data keeps its settings without a range.
    if (IsEmpty(tokens))
        FObjRecord->ClearFormula(TObjFt::LbsData);
    else
        FObjRecord->SetFormula(TObjFt::LbsData, std::move(tokens));
}

const TParsedTokenList* TMsObj::GetMacroTokens() const {
    const TFmlaObjSubrecord* macro = FObjRecord ? FObjRecord->FindFormulaSubrecord(TObjFt::Macro) : nullptr;
    return macro ? TokensOrNull(&macro->Formula()) : nullptr;
}

// Any object can have a macro, so only the record is required and not a certain type. Empty tokens
// remove it.
void TMsObj::SetMacroTokens(std::unique_ptr<TParsedTokenList> tokens) {
    if (!FObjRecord) return;
    if (IsEmpty(tokens))
        FObjRecord->ClearFormula(TObjFt::Macro);
    else
        FObjRecord->SetFormula(TObjFt::Macro, std::move(tokens));
}

void TMsObj::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                const TArrangeSheetInfo& sheetInfo) {
    if (!FObjRecord) return;
    // Goes over the formulas of the record and adjusts their tokens in place. One without tokens
    // has no references to shift and is passed over, as in the two methods below.
    FObjRecord->ForEachFormula([&](TObjFormula& formula) {
        if (formula.HasTokens())
            TTokenManipulator::ArrangeInsertRange(formula.Tokens(), range, 0, 0, rowCount, colCount, 0, 0, sheetInfo,
                                                  false);
    });
}

void TMsObj::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                              const TArrangeSheetInfo& sheetInfo) {
    if (!FObjRecord) return;
    FObjRecord->ForEachFormula([&](TObjFormula& formula) {
        if (formula.HasTokens())
            TTokenManipulator::ArrangeMoveRange(formula.Tokens(), range, 0, 0, newRow, newCol, sheetInfo);
    });
}

// Goes through the same formulas as the range methods, here for the names that were deleted.
void TMsObj::UpdateDeletedNames(IDeletedRanges& deleted) {
    if (!FObjRecord) return;
    FObjRecord->ForEachFormula([&](TObjFormula& formula) {
        if (formula.HasTokens()) TTokenManipulator::UpdateDeletedNames(formula.Tokens(), deleted);
    });
}

} // namespace sorvelin::engine
