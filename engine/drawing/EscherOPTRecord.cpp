/*
 * Holds the options of a shape as a map from option id to typed value, which is decoded once after
 * loading and encoded again for each save. ParseBody fills FValues and empties FData; Serialize
 * rebuilds the bytes in id order. Changes to FValues have to be followed by SetHeaderCounts,
 * because Serialize rejects a body whose length differs from FTotalDataSize. Picture options hold
 * counted references to blip store entries and are listed in FBlipIds, and ReindexName keeps the
 * drawing's name index in step with option 0x0380.
 */
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>
#include <cmath>

#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/EscherXlsxShapeRecord.h"
#include "engine/drawing/PresetShapes.h"
#include "engine/drawing/ShapeExtent.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ShapeOptionList.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/model/HLinkRecord.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

const char16_t* KindName(TEscherSubRecordValue::TKind kind) {
    switch (kind) {
    case TEscherSubRecordValue::TKind::Number:
        return u"Number";
    case TEscherSubRecordValue::TKind::BSE:
        return u"BSE";
    case TEscherSubRecordValue::TKind::ComplexData:
        return u"ComplexData";
    case TEscherSubRecordValue::TKind::EmptyBlip:
        return u"EmptyBlip";
    default:
        return u"Empty";
    }
}

using TEntries = std::vector<std::pair<std::uint16_t, std::uint32_t>>;

// The property sets of the objects the engine creates; a blip entry carries id | 0x4000.
const TEntries CommentEntries = {{0x0080, 0},          {0x00BF, 0x00080008}, {0x0158, 0},
                                 {0x0181, 0x08000050}, {0x0183, 0x08000050}, {0x01BF, 0x00110010},
                                 {0x0201, 0},          {0x023F, 0x00030003}, {0x03BF, 0x000A0002}};
const TEntries ShapeEntries = {{0x00BF, 0x00080008}, {0x0181, 0x08000050}, {0x0183, 0x08000050},
                               {0x01BF, 0x00110010}, {0x01C0, 0},          {0x0201, 0}};
const TEntries GroupEntries = {{0x0004, 0}, {0x007F, 0x00040004}, {0x03BF, 0}};
const TEntries DrawingGroupDefaultEntries = {{0x00BF, 0x00080008}, {0x0181, 0x08000009}, {0x01C0, 0x08000040}};
const TEntries AutoFilterEntries = {
    {0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x01FF, 0x00080000}, {0x03BF, 0x00020000}};
const TEntries CheckBoxEntries = {
    {0x007F, 0x01000100}, {0x0080, 0},          {0x0085, 1},          {0x008B, 2},          {0x00BF, 0x001A0008},
    {0x017F, 0x00290029}, {0x0181, 0x08000041}, {0x01BF, 0x00100000}, {0x01C0, 0x08000040}, {0x01FF, 0x00080000}};
const TEntries ButtonEntries = {{0x007F, 0x01000100}, {0x0080, 0},          {0x0085, 1},          {0x008B, 2},
                                {0x00BF, 0x001A0008}, {0x0181, 0x08000043}, {0x0183, 0x08000043}, {0x01BF, 0x00110011},
                                {0x01C0, 0x08000040}, {0x03BF, 0x00080008}};
const TEntries GroupBoxEntries = {{0x007F, 0x01000100}, {0x0080, 0},          {0x0085, 1},
                                  {0x008B, 2},          {0x00BF, 0x001A0008}, {0x01BF, 0x00100000},
                                  {0x01C0, 0x08000040}, {0x01FF, 0x00080008}};
const TEntries ComboBoxEntries = {
    {0x007F, 0x01000100}, {0x0085, 1}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040}, {0x01FF, 0x00080000}};
const TEntries ListBoxEntries = {
    {0x007F, 0x01000100}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040}, {0x01FF, 0x00080000}};
const TEntries LabelEntries = {{0x007F, 0x01000100}, {0x0080, 0},          {0x0085, 1},
                               {0x008B, 2},          {0x00BF, 0x001A0008}, {0x0181, 0x08000041},
                               {0x01BF, 0x00100000}, {0x01C0, 0x08000040}, {0x01FF, 0x00080000}};
const TEntries ScrollBarEntries = {{0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040}};
const TEntries ChartEntries = {
    {0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x0181, 0x0800004E}, {0x01BF, 0x00100010}, {0x03BF, 0x00020000}};

} // namespace

// ---- values ----

TEscherSubRecordValue::TEscherSubRecordValue() = default;
TEscherSubRecordValue::~TEscherSubRecordValue() = default;
TEscherSubRecordValue::TEscherSubRecordValue(const TEscherSubRecordValue& other) = default;
TEscherSubRecordValue::TEscherSubRecordValue(TEscherSubRecordValue&& other) noexcept = default;
TEscherSubRecordValue& TEscherSubRecordValue::operator=(const TEscherSubRecordValue& other) = default;
TEscherSubRecordValue& TEscherSubRecordValue::operator=(TEscherSubRecordValue&& other) noexcept = default;

TEscherSubRecordValue TEscherSubRecordValue::Number(std::uint32_t value) {
    TEscherSubRecordValue v;
    v.FKind = TKind::Number;
    v.FNumber = value;
    return v;
}

TEscherSubRecordValue TEscherSubRecordValue::BSE(TEscherBSERef record) {
    TEscherSubRecordValue v;
    v.FKind = TKind::BSE;
    v.FBse = std::move(record);
    return v;
}

TEscherSubRecordValue TEscherSubRecordValue::ComplexData(bool flag, std::vector<std::uint8_t> bytes) {
    TEscherSubRecordValue v;
    v.FKind = TKind::ComplexData;
    v.FFlag = flag;
    // The bytes are shared and constant, so copies of the value are cheap. New content means a new
    // value, as in SetComplex.
    v.FBytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return v;
}

TEscherSubRecordValue TEscherSubRecordValue::EmptyBlip() {
    TEscherSubRecordValue v;
    v.FKind = TKind::EmptyBlip;
    return v;
}

// The typed getters do not convert: reading a value as another kind raises an error that names
// both kinds.
void TEscherSubRecordValue::Check(TKind kind) const {
    if (FKind != kind) Raise(TEngineError::IncompatibleTypes, {KindName(FKind), KindName(kind)});
}

std::uint32_t TEscherSubRecordValue::GetNumber() const {
    Check(TKind::Number);
    return FNumber;
}

TEscherBSERecord* TEscherSubRecordValue::GetBSE() const {
    Check(TKind::BSE);
    return FBse.Get();
}

// Assigning an empty reference gives up the one held. The kind stays BSE, so the value still looks
// like a picture and must be removed or replaced before it is used again.
void TEscherSubRecordValue::DropBSE() noexcept {
    FBse = TEscherBSERef();
}

// Lets go of the entry without giving the reference back, so the store is not touched. This is for
// teardown, when the store may already be freed.
void TEscherSubRecordValue::AbandonBSE() noexcept {
    (void)FBse.Detach();
}

const std::vector<std::uint8_t>& TEscherSubRecordValue::GetBytes() const {
    Check(TKind::ComplexData);
    return *FBytes;
}

// ---- sizes ----

bool IsArrayShapeOption(std::int32_t id) {
    switch (id) {
    case 0x0145:
    case 0x0146:
    case 0x0151:
    case 0x0152:
    case 0x0155:
    case 0x0156: // pGuides: its data starts with an array header too
    case 0x0157:
    case 0x0197:
    case 0x01CF:
    case 0x0383:
    case 0x03A0:
    case 0x0504:
    case 0x0508:
    case 0x054F:
    case 0x058F:
    case 0x05CF:
    case 0x060F:
        return true;
    default:
        return false;
    }
}

// Tells how many bytes of complex data belong to an entry. For most options that is the value
// itself; an array is measured from its own header, with the element count at offset 0 and the
// element size at offset 4. The result may reach past the body, so the caller has to check it.
std::int64_t ComplexDataSize(std::int32_t id, std::uint32_t value, const std::vector<std::uint8_t>& body,
                             std::size_t position) {
    if (!IsArrayShapeOption(id) || value == 0) return value;
    if (position > body.size() || body.size() - position < 6) RaiseFileInvalid();
    const std::int64_t count = BytesToUInt16(body, position);
    const std::uint16_t raw = BytesToUInt16(body, position + 4);
    // A size with the top bit set is negative and stands for four times the real one: 0xFFF0 is
    // -16, so each element takes 4 bytes, and 3 elements give 3 * 4 + 6 = 18.
    const std::int64_t size = (raw & 0x8000) ? -static_cast<std::int16_t>(raw) / 4 : raw;
    return count * size + 6;
}

// ---- record ----

TEscherOPTRecord::TEscherOPTRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                   TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache)
    : TEscherDataRecord(header, parent, dwgCache, dwgGroupCache) {
    if (!FDwgCache) return;
    FDwgCache->Opts.Add(this);
    // The name is not known yet, as the body is parsed later; ReindexName adds the record under
    // its name then.
    FDwgCache->OptsByName.AddById(this);
}

TEscherOPTRecord::~TEscherOPTRecord() {
    // A whole drawing being freed leaves the store's counts and its indexes alone (the store
    // may be gone already); so does a record outside any drawing, whose pictures were not
    // counted for it.
    if (!FDwgCache || FDwgCache->TearingDown) {
        // The references have to be detached before FValues is destroyed, or the values would give
        // them back to a store that may be gone.
        for (auto& [id, value] : FValues)
            if (value.IsBSE()) value.AbandonBSE();
        return;
    }
    ReleaseBlips();
    FDwgCache->Opts.Remove(this);
    FDwgCache->OptsByName.RemoveOpt(this);
    FDwgCache->OptsByName.RemoveByName(this, FIndexedName);
}

// Moves the record to its present name in the drawing's index. FIndexedName remembers the name it
// was filed under, since by now the option itself holds the new one. A record that never had a
// name is not filed by name.
void TEscherOPTRecord::ReindexName() {
    if (!FDwgCache || FDwgCache->TearingDown) return;
    std::u16string name = GetName();
    if (name == FIndexedName) return;
    FDwgCache->OptsByName.RemoveByName(this, FIndexedName);
    FDwgCache->OptsByName.AddByName(this, name);
    FIndexedName = std::move(name);
}

// Drops the references but leaves the values in FValues, so it suits a record that is about to be
// destroyed.
void TEscherOPTRecord::ReleaseBlips() {
    for (std::int32_t id : FBlipIds) {
        auto it = FValues.find(id);
        if (it != FValues.end() && it->second.IsBSE()) it->second.DropBSE();
    }
    FBlipIds.clear();
}

// Builds a body from a fixed table and sends it through the same parser as file data, so the same
// checks apply. The body has room for the 6-byte entries alone, with no complex data behind them.
std::unique_ptr<TEscherOPTRecord> TEscherOPTRecord::CreateFromEntries(const TEntries& entries,
                                                                      TEscherDwgGroupCache* groupCache,
                                                                      TEscherDwgCache* dwgCache,
                                                                      TEscherContainerRecord* parent) {
    const std::uint32_t count = static_cast<std::uint32_t>(entries.size());
    // The count goes above the version 3 in the header word: the three group entries give 0x33 and
    // a length of 18.
    auto record = std::make_unique<TEscherOPTRecord>(MakeEscherHeader((count << 4) | 3, EscherOPTRecordType, 6 * count),
                                                     parent, dwgCache, groupCache);
    std::vector<std::uint8_t> body(6 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PutUInt16(body, 6 * i, entries[i].first);
        PutUInt32(body, 6 * i + 2, entries[i].second);
    }
    record->LoadFromBytes(std::move(body));
    return record;
}

#define SORVELIN_OPT_FACTORY(Name, Entries)                                                                            \
    std::unique_ptr<TEscherOPTRecord> TEscherOPTRecord::Name(                                                          \
        TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent) {                 \
        return CreateFromEntries(Entries, groupCache, dwgCache, parent);                                               \
    }
SORVELIN_OPT_FACTORY(CreateForComment, CommentEntries)
SORVELIN_OPT_FACTORY(CreateForShape, ShapeEntries)
SORVELIN_OPT_FACTORY(CreateForGroup, GroupEntries)
SORVELIN_OPT_FACTORY(CreateDrawingGroupDefaults, DrawingGroupDefaultEntries)
SORVELIN_OPT_FACTORY(CreateForAutoFilter, AutoFilterEntries)
SORVELIN_OPT_FACTORY(CreateForCheckBox, CheckBoxEntries)
SORVELIN_OPT_FACTORY(CreateForButton, ButtonEntries)
SORVELIN_OPT_FACTORY(CreateForGroupBox, GroupBoxEntries)
SORVELIN_OPT_FACTORY(CreateForComboBox, ComboBoxEntries)
SORVELIN_OPT_FACTORY(CreateForListBox, ListBoxEntries)
SORVELIN_OPT_FACTORY(CreateForLabel, LabelEntries)
SORVELIN_OPT_FACTORY(CreateForScrollBar, ScrollBarEntries)
SORVELIN_OPT_FACTORY(CreateForChart, ChartEntries)
#undef SORVELIN_OPT_FACTORY

void TEscherOPTRecord::LoadFromBytes(std::vector<std::uint8_t> bytes) {
    FData = std::move(bytes);
    // Parse takes its limit from FTotalDataSize, so this has to be set first. The number of
    // entries comes from the header given to the constructor.
    FTotalDataSize = static_cast<std::int64_t>(FData.size());
    // Made here, not read: whoever stored the picture counted its reference.
    ParseBody(false);
    SetLoadedAll();
}

void TEscherOPTRecord::AfterLoad() {
    ParseBody(true);
}

// If Parse throws, FValues and FBlipIds are unchanged and FData still holds the bytes. After
// success the bytes are dropped, as FValues now holds their content.
void TEscherOPTRecord::ParseBody(bool fromFile) {
    Parse(FData);
    FData.clear();
    FData.shrink_to_fit();
    // The counts of the file may no longer fit: two entries with the same id leave one value, so
    // the count falls from 2 to 1. ReindexName comes after, when the name can be read from
    // FValues.
    SetHeaderCounts();
    ReindexName();
    // The counts a file stores are not trusted to cover its own properties.
    if (fromFile)
        for (std::int32_t id : FBlipIds)
            FValues.at(id).GetBSE()->NoteLoadedLink();
}

// Reads the table of 6-byte entries, then the complex data that lies behind it in the order of the
// entries. Everything is gathered in local variables and moved to the members at the end, so a
// damaged table changes nothing.
void TEscherOPTRecord::Parse(const std::vector<std::uint8_t>& body) {
    const std::int64_t n = Instance();
    std::map<std::int32_t, TEscherSubRecordValue> values;
    std::vector<std::int32_t> blips;
    // The entry each picture property names, last one read for an id. The properties take
    // them once the whole table is read, so a table that fails part way holds nothing.
    std::map<std::int32_t, TEscherBSERecord*> links;
    bool pictureDefaults = false;
    const std::int64_t available = std::min<std::int64_t>(FTotalDataSize, static_cast<std::int64_t>(body.size()));
    // The first complex data starts right after the table, at byte 18 for three entries, and each
    // complex entry moves this position on by its size.
    std::size_t complex = static_cast<std::size_t>(6 * n);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(6 * i);
        if (6 * i + 6 > available) Raise(TEngineError::EscherLoadError);
        const std::uint16_t word = BytesToUInt16(body, at);
        const std::uint32_t value = BytesToUInt32(body, at + 2);
        // The low 14 bits are the option id and the top two are flags: 0x4104 is option 0x0104
        // with a picture, and 0x8000 marks complex data.
        const std::int32_t id = word & 0x3FFF;
        if (word & 0x8000) {
            const std::int64_t size = ComplexDataSize(id, value, body, complex);
            // The size is compared with the bytes left rather than added to the position, so the
            // test cannot overflow.
            if (size < 0 || complex > body.size() || static_cast<std::uint64_t>(size) > body.size() - complex)
                RaiseFileInvalid();
            std::vector<std::uint8_t> bytes(body.begin() + static_cast<std::ptrdiff_t>(complex),
                                            body.begin() + static_cast<std::ptrdiff_t>(complex + size));
            complex += static_cast<std::size_t>(size);
            // Two complex entries with the same id are an error. For other repeats the later entry
            // replaces the earlier one.
            auto existing = values.find(id);
            if (existing != values.end() && existing->second.IsComplexData())
                throw Exception(TEngineError::EscherOptionDuplicated);
            values[id] = TEscherSubRecordValue::ComplexData((word & 0x4000) != 0, std::move(bytes));
        } else if (word & 0x4000) {
            pictureDefaults = true;
            const auto k = static_cast<std::int32_t>(value);
            // The value is a position in the blip store counted from 1. It is read as signed, so 0
            // and values from 0x80000000 up mean an empty picture.
            if (k < 1) {
                values[id] = TEscherSubRecordValue::EmptyBlip();
            } else {
                TEscherBStoreRecord* store = FDwgGroupCache ? FDwgGroupCache->BStore() : nullptr;
                if (!store || k > store->Count() || !store->GetEntry(k - 1))
                    throw EDevuRerException(TEngineError::IndexOutOfBounds);
                // An entry too short to hold its reference count cannot be shared.
                store->GetEntry(k - 1)->RefCount();
                if (std::find(blips.begin(), blips.end(), id) == blips.end()) blips.push_back(id);
                // A placeholder without a reference for now; the entry waits in links until the
                // whole table has been read.
                values[id] = TEscherSubRecordValue::BSE({});
                links[id] = store->GetEntry(k - 1);
            }
        } else {
            values[id] = TEscherSubRecordValue::Number(value);
        }
    }
    // A blip entry replaced by a later entry of the same id holds no reference.
    blips.erase(std::remove_if(blips.begin(), blips.end(), [&](std::int32_t id) { return !values[id].IsBSE(); }),
                blips.end());
    // The holder each property takes is counted already: by the file's count for a table read
    // from a file, by whoever stored the picture for one the engine made.
    for (std::int32_t id : blips)
        values[id] = TEscherSubRecordValue::BSE(TEscherBSERef::Adopt(links[id]));
    FValues = std::move(values);
    FBlipIds = std::move(blips);
    // Once a picture entry has been seen, the flag stays set, even if a later parse finds none.
    FPictureDefaults = FPictureDefaults || pictureDefaults;
}

// Recomputes the count and the length from FValues and keeps the four version bits. Two numbers
// and one complex value of 10 bytes give a count of 3 and a length of 6 + 6 + 16 = 28. Run it
// after any change to the map, or the next save fails.
void TEscherOPTRecord::SetHeaderCounts() {
    std::int64_t length = 0;
    for (const auto& [id, value] : FValues)
        length += EntrySize(id);
    FVerInstance = static_cast<std::int32_t>(((FValues.size() & 0xFFF) << 4) | (FVerInstance & 0xF));
    FTotalDataSize = length;
    FLoadedDataSize = length;
}

// Writes the table in id order and appends the complex data behind it. The numbers passed in
// replace stored ones in the output without changing the record.
std::vector<std::uint8_t> TEscherOPTRecord::Serialize(const std::map<std::int32_t, std::uint32_t>* numbers) const {
    std::vector<std::uint8_t> out(6 * FValues.size());
    std::size_t i = 0;
    for (const auto& [id, value] : FValues) {
        std::uint32_t word = static_cast<std::uint32_t>(id);
        std::uint32_t number = 0;
        switch (value.Kind()) {
        case TEscherSubRecordValue::TKind::ComplexData:
            word |= value.GetFlag() ? 0xC000 : 0x8000;
            number = static_cast<std::uint32_t>(value.GetBytes().size());
            // Appended in table order, which is how Parse finds the data again. The vector may
            // move as it grows, so the table is written by index.
            out.insert(out.end(), value.GetBytes().begin(), value.GetBytes().end());
            break;
        case TEscherSubRecordValue::TKind::BSE: {
            word |= 0x4000;
            const TEscherBStoreRecord* store = FDwgGroupCache ? FDwgGroupCache->BStore() : nullptr;
            // The position is looked up at each save, because entries may have moved in the store
            // since loading. An entry that is not found is written as 0, which reads back as an
            // empty picture.
            const std::int32_t at = store ? store->Children().IndexOf(value.GetBSE()) : -1;
            number = at >= 0 ? static_cast<std::uint32_t>(at + 1) : 0;
            break;
        }
        case TEscherSubRecordValue::TKind::EmptyBlip:
            word |= 0x4000;
            break;
        default:
            number = value.IsNumber() ? value.GetNumber() : 0;
            // An override applies to a numeric option the record already has; one for an absent
            // option is ignored, so the length stays as counted.
            if (numbers && value.IsNumber())
                if (const auto given = numbers->find(id); given != numbers->end()) number = given->second;
            break;
        }
        PutUInt16(out, 6 * i, word);
        PutUInt32(out, 6 * i + 2, number);
        ++i;
    }
    // A mismatch means that FValues was changed without SetHeaderCounts, and the header would
    // announce the wrong length.
    if (static_cast<std::int64_t>(out.size()) != FTotalDataSize) Raise(TEngineError::InternalError);
    return out;
}

// Converts the two stored arrow adjustments for the given size and returns them by option id.
// Absent options count as 0 and 10800. Negative results are kept as their 32-bit pattern.
std::map<std::int32_t, std::uint32_t> TEscherOPTRecord::ArrowAdjustmentsForSave(std::int32_t shapeType,
                                                                                const TBlockArrowSize& size) const {
    std::int64_t head = 0;
    std::int64_t shaft = 0;
    BlockArrowAdjustsToOfficeArt(shapeType, size, GetInt(0x0147, 0), GetInt(0x0148, 10800), head, shaft);
    return {{ArrowHeadAdjustId(shapeType), static_cast<std::uint32_t>(head)},
            {ArrowShaftAdjustId(shapeType), static_cast<std::uint32_t>(shaft)}};
}

void TEscherOPTRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) {
    // A DrawingML block arrow goes out with the Office Art values for its size on the sheet; the
    // record keeps its own.
    std::map<std::int32_t, std::uint32_t> arrow;
    // The parent may be missing or something other than a shape container; both give null, and the
    // record is then saved with its own numbers.
    const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(GetParent());
    const TEscherSpRecord* sp = shape ? shape->Sp() : nullptr;
    TShapeExtent extent;
    if (FArrowAdjustsFromDrawingML && sp && IsBlockArrowShape(sp->GetShapeType()) &&
        ShapeExtentOnSheet(shape, FDwgCache ? FDwgCache->Sheet : nullptr, extent))
        arrow = ArrowAdjustmentsForSave(sp->GetShapeType(),
                                        BlockArrowSize(sp->GetShapeType(), extent.Height, extent.Width));
    FData = Serialize(arrow.empty() ? nullptr : &arrow);
    // FData is filled for the time of the write only. It is cleared on failure too, so that
    // FValues remains the one place that holds the options.
    try {
        TEscherDataRecord::SaveToStream(stream, saveData, breakList);
    } catch (...) {
        FData.clear();
        throw;
    }
    FData.clear();
}

std::unique_ptr<TEscherRecord> TEscherOPTRecord::DoCopy() const {
    // Built without caches, so the copy joins no index here; CopyTo does that once the pictures
    // are in place.
    auto copy = std::make_unique<TEscherOPTRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    // The pictures go to the copy in CopyTo, which takes a holder of each for it.
    for (const auto& [id, value] : FValues)
        if (!value.IsBSE()) copy->FValues.emplace_hint(copy->FValues.end(), id, value);
    copy->FPictureDefaults = FPictureDefaults;
    copy->FArrowAdjustsFromDrawingML = FArrowAdjustsFromDrawingML;
    copy->FHyperlink = FHyperlink;
    copy->FFillRef = FFillRef ? FFillRef->Clone() : nullptr;
    copy->FLineRef = FLineRef ? FLineRef->Clone() : nullptr;
    copy->FStopOpacities = FStopOpacities;
    copy->FEffectXml = FEffectXml;
    copy->FTitle = FTitle;
    copy->FBlipTransforms = FBlipTransforms ? FBlipTransforms->Clone() : nullptr;
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherOPTRecord::CopyTo(const TEscherCopyContext& context) {
    std::unique_ptr<TEscherRecord> base = TEscherRecord::CopyTo(context);
    auto& copy = static_cast<TEscherOPTRecord&>(*base);
    // Within one drawing group the copy shares the store entry and takes one more reference to it.
    // For another group the entry itself has to be copied into that group's store.
    const bool otherGroup = context.DwgGroupCache != FDwgGroupCache;
    for (std::int32_t id : FBlipIds) {
        TEscherBSERecord* source = FValues.at(id).GetBSE();
        TEscherBSERef target;
        if (otherGroup) {
            TEscherBStoreRecord* store = context.DwgGroupCache ? context.DwgGroupCache->BStore() : nullptr;
            if (!store) Raise(TEngineError::InternalError);
            std::unique_ptr<TEscherBSERecord> entry = source->CopyUnreferenced();
            entry->SetParent(store);
            // The reference returned by AddEntry is the one to keep, as ownership of the copied
            // entry has passed to the store.
            target = store->AddEntry(std::move(entry));
        } else {
            target = TEscherBSERef(source);
        }
        copy.FValues[id] = TEscherSubRecordValue::BSE(std::move(target));
        // FValues and FBlipIds have to name the same pictures, or the references would be missed
        // when the record releases them.
        copy.FBlipIds.push_back(id);
    }
    if (const TSheetInfo* info = context.SheetInfo)
        if (info->SourceGlobals && info->DestGlobals && info->IsCrossWorkbook())
            copy.TranslateColorsForCopy(*info->SourceGlobals, *info->DestGlobals);
    // The copy joins the indexes of the drawing it goes to.
    copy.FIndexedName.clear();
    if (context.DwgCache) {
        context.DwgCache->Opts.Add(&copy);
        context.DwgCache->OptsByName.AddById(&copy);
        copy.ReindexName();
    }
    return base;
}

void TEscherOPTRecord::TranslateColorsForCopy(const TWorkbookGlobals& source, const TWorkbookGlobals& dest) {
    // A palette index means another colour in a workbook whose palette differs: the source's colour
    // is written out, as a plain colour (no flags). Other readers take the 0x01 flag for a palette
    // index, not for a colour, and would show the copy in another colour again.
    for (const std::int32_t id : {0x0181, 0x0183, 0x01C0, 0x01C2, 0x0201, 0x0287}) {
        const auto it = FValues.find(id);
        if (it == FValues.end() || !it->second.IsNumber()) continue;
        const std::uint32_t value = it->second.GetNumber();
        // Only values with the 0x08000000 flag are palette indexes; plain colours and values from
        // 0xF0000000 up are left alone.
        if (value >= 0xF0000000u || (value & 0x08000000u) == 0) continue;
        // The palette starts at 8: 0x08000009 is index 1. Indexes above 55 are skipped, so
        // 0x08000040, which gives 64 - 8 = 56, stays as it is.
        const std::int32_t index = static_cast<std::int32_t>(value & 0xFFFF) - 8;
        if (index < 0 || index > 55) continue;
        const std::uint32_t colour = source.GetPaletteColorRgb(index, 0);
        // An index that means the same colour in both workbooks is kept, so the copy still follows
        // the palette there.
        if (colour != dest.GetPaletteColorRgb(index, 0)) it->second = TEscherSubRecordValue::Number(colour & 0xFFFFFF);
    }
}

// ---- typed access ----

const TEscherSubRecordValue* TEscherOPTRecord::Find(std::int32_t id) const {
    // The pointer leads into the map and is valid until that option is removed, so read what is
    // needed before calling Remove.
    auto it = FValues.find(id);
    return it == FValues.end() ? nullptr : &it->second;
}

std::vector<std::int32_t> TEscherOPTRecord::Ids() const {
    std::vector<std::int32_t> ids;
    for (const auto& entry : FValues)
        ids.push_back(entry.first);
    return ids;
}

std::int32_t TEscherOPTRecord::GetInt(std::int32_t id, std::int32_t defaultValue) const {
    const TEscherSubRecordValue* v = Find(id);
    // The default stands in for an absent option only; a value of another kind raises an error.
    // The cast restores the sign, so 0xFFFFFFFF reads as -1.
    return v ? static_cast<std::int32_t>(v->GetNumber()) : defaultValue;
}

std::uint32_t TEscherOPTRecord::GetUInt(std::int32_t id, std::uint32_t defaultValue) const {
    const TEscherSubRecordValue* v = Find(id);
    return v ? v->GetNumber() : defaultValue;
}

double TEscherOPTRecord::GetFixed(std::int32_t id, double defaultValue) const {
    const TEscherSubRecordValue* v = Find(id);
    if (!v) return defaultValue;
    const std::uint32_t n = v->GetNumber();
    // The high half is a signed whole number and the low half a fraction that is added to it:
    // 0x00018000 is 1.5, and 0xFFFF8000 is -1 + 0.5 = -0.5.
    return (n & 0xFFFF) / 65536.0 + static_cast<std::int16_t>(n >> 16);
}

bool TEscherOPTRecord::GetBool(std::int32_t groupId, std::uint32_t mask, std::optional<bool> defaultValue) const {
    const TEscherSubRecordValue* v = Find(groupId);
    const std::uint32_t n = v && v->IsNumber() ? v->GetNumber() : 0;
    // Each flag in the low half has a partner 16 bits higher that tells whether it is given. For
    // mask 0x2, 0x00020002 is true, 0x00020000 is false, and a value without the partner bit
    // yields the default.
    if (mask & (n >> 16)) return (n & mask) == mask;
    return defaultValue.value_or(false);
}

bool TEscherOPTRecord::HasAllBits(std::int32_t id, std::uint32_t mask) const {
    const TEscherSubRecordValue* v = Find(id);
    const std::uint32_t n = v && v->IsNumber() ? v->GetNumber() : 0;
    // Tests the raw bits, without asking whether a flag is marked as given. An absent option
    // counts as 0.
    return (n & mask) == mask;
}

std::u16string TEscherOPTRecord::GetString(std::int32_t id) const {
    const std::vector<std::uint8_t>* bytes = GetComplex(id);
    std::u16string text;
    if (!bytes) return text;
    if (id == 0x00C1 || id == 0x030C) {
        // ASCII, or UTF-8 decoded for the characters below U+0800 that equations use; others pass as bytes.
        for (std::size_t i = 0; i < bytes->size(); ++i) {
            const std::uint8_t b = (*bytes)[i];
            // Two bytes make one character: C3 A9 gives (3 << 6) | 0x29 = U+00E9. A lead byte at
            // the very end of the data passes as it is.
            if (id == 0x030C && (b & 0xE0) == 0xC0 && i + 1 < bytes->size()) {
                text.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | ((*bytes)[i + 1] & 0x3F)));
                ++i;
            } else if (id == 0x030C && (b & 0xF0) == 0xE0 && i + 2 < bytes->size()) {
                // Three-byte sequences are joined as well: E2 82 AC gives U+20AC. The bytes of
                // longer sequences each become a character of their own.
                text.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | (((*bytes)[i + 1] & 0x3F) << 6) |
                                                     ((*bytes)[i + 2] & 0x3F)));
                i += 2;
            } else {
                text.push_back(b);
            }
        }
    } else {
        // Other strings are UTF-16 with two bytes per unit; an odd byte at the end is ignored.
        for (std::size_t i = 0; i + 1 < bytes->size(); i += 2)
            text.push_back(static_cast<char16_t>(BytesToUInt16(*bytes, i)));
    }
    // Removes the terminator that SetString adds, and any further zeros at the end. Zeros inside
    // the text stay.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

const std::vector<std::uint8_t>* TEscherOPTRecord::GetComplex(std::int32_t id) const {
    const TEscherSubRecordValue* v = Find(id);
    // Null for an absent option and for one of another kind, where the numeric getters would raise
    // an error.
    return v && v->IsComplexData() ? &v->GetBytes() : nullptr;
}

TEscherBSERecord* TEscherOPTRecord::GetBlip(std::int32_t id) const {
    const TEscherSubRecordValue* v = Find(id);
    if (!v) Raise(TEngineError::IncompatibleTypes, {u"Empty", u"BSE"});
    return v->GetBSE();
}

std::int64_t TEscherOPTRecord::EntrySize(std::int32_t id) const {
    const TEscherSubRecordValue* v = Find(id);
    if (!v) return 0;
    return v->IsComplexData() ? 6 + static_cast<std::int64_t>(v->GetBytes().size()) : 6;
}

void TEscherOPTRecord::SetUInt(std::int32_t id, std::uint32_t value, std::optional<std::uint32_t> defaultValue) {
    // A fill colour of its own replaces the fill the shape was given.
    if (id == 0x0181) FFillRef.reset();
    // A value equal to the default is not stored; its absence stands for it. SetInt(0x0085, 0, 0)
    // therefore removes the option.
    if (defaultValue && *defaultValue == value) {
        Remove(id);
        return;
    }
    // Removing a picture first also takes its id out of FBlipIds, which would otherwise list an
    // option that now holds a number.
    if (auto* old = Find(id); old && old->IsBSE()) Remove(id);
    FValues[id] = TEscherSubRecordValue::Number(value);
    SetHeaderCounts();
}

void TEscherOPTRecord::SetInt(std::int32_t id, std::int32_t value, std::optional<std::int32_t> defaultValue) {
    std::optional<std::uint32_t> d;
    if (defaultValue) d = static_cast<std::uint32_t>(*defaultValue);
    SetUInt(id, static_cast<std::uint32_t>(value), d);
}

std::uint32_t TEscherOPTRecord::ToFixed(double x) {
    const double whole = std::trunc(x);
    const auto high = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole)) << 16;
    const auto low = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc((x - whole) * 65536))) & 0xFFFF;
    return high | low;
}

void TEscherOPTRecord::SetFixed(std::int32_t id, std::optional<double> defaultValue, double x) {
    std::optional<std::uint32_t> d;
    // The default is compared after conversion, so values that differ by less than the format can
    // hold count as equal.
    if (defaultValue) d = ToFixed(*defaultValue);
    SetUInt(id, ToFixed(x), d);
}

// Combines the bits with the stored number, or replaces it when both switches are false. No
// default is passed on, so a result of 0 is stored rather than removed.
void TEscherOPTRecord::SetBits(std::int32_t id, std::uint32_t bits, bool orWithCurrent, bool andWithCurrent) {
    const TEscherSubRecordValue* v = Find(id);
    const std::uint32_t current = v && v->IsNumber() ? v->GetNumber() : 0;
    if (andWithCurrent) bits &= current;
    if (orWithCurrent) bits |= current;
    SetUInt(id, bits);
}

void TEscherOPTRecord::SetBoolBit(bool value, std::int32_t groupId, std::int32_t bit) {
    // An absent flag counts as true here. For bit 3, setting true on an absent option writes
    // nothing, setting false writes 0x00080000, and going back to true adds 0x00080008.
    const bool effective = GetBool(groupId, 1u << bit, true);
    if (value && !effective) {
        SetBits(groupId, 0x10001u << bit, true, false);
    } else if (!value && effective) {
        const TEscherSubRecordValue* v = Find(groupId);
        const std::uint32_t current = v && v->IsNumber() ? v->GetNumber() : 0;
        SetUInt(groupId, (current & ~(1u << bit)) | (0x10000u << bit));
    }
}

void TEscherOPTRecord::SetComplex(std::int32_t id, const std::vector<std::uint8_t>* bytes) {
    if (!bytes) {
        Remove(id);
        return;
    }
    const TEscherSubRecordValue* old = Find(id);
    // The flag has to be read before Remove destroys the old value; a new option gets true. The
    // bytes are copied after the removal, so they must not point into the stored value of this
    // same option.
    const bool flag = old && old->IsComplexData() ? old->GetFlag() : true;
    Remove(id);
    FValues[id] = TEscherSubRecordValue::ComplexData(flag, *bytes);
    SetHeaderCounts();
    if (id == 0x0380) ReindexName();
}

void TEscherOPTRecord::SetString(std::int32_t id, const std::u16string& text) {
    if (text.empty()) {
        Remove(id);
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (id == 0x00C1) {
        // Each character is cut to its low byte, so this option suits text of single-byte
        // characters.
        for (char16_t c : text)
            bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    } else if (id == 0x030C) {
        // The reverse of GetString: U+00E9 becomes C3 A9. Each UTF-16 unit is encoded by itself,
        // so a surrogate pair takes two sequences of three bytes, which GetString reads back as
        // the same pair.
        for (char16_t c : text) {
            if (c < 0x80) {
                bytes.push_back(static_cast<std::uint8_t>(c));
            } else if (c < 0x800) {
                bytes.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
                bytes.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
            } else {
                bytes.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
                bytes.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
                bytes.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
            }
        }
        bytes.push_back(0);
    } else {
        for (char16_t c : text) {
            AppendUInt16(bytes, c);
        }
        // The terminator is part of the stored size: a text of two characters takes 6 bytes.
        bytes.insert(bytes.end(), {0, 0});
    }
    SetComplex(id, &bytes);
}

void TEscherOPTRecord::Remove(std::int32_t id) {
    auto it = FValues.find(id);
    if (it == FValues.end()) return;
    if (it->second.IsBSE()) {
        // Keeps the list of pictures in step with the map.
        FBlipIds.erase(std::remove(FBlipIds.begin(), FBlipIds.end(), id), FBlipIds.end());
        // The value gives its picture back as it goes.
    }
    FValues.erase(it);
    SetHeaderCounts();
    if (id == 0x0380) ReindexName();
}

void TEscherOPTRecord::RemoveRange(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> ids;
    // Both ends belong to the range. The ids are collected first, because Remove erases from the
    // map and would break the iterator.
    for (auto it = FValues.rbegin(); it != FValues.rend() && it->first >= first; ++it)
        if (it->first <= last) ids.push_back(it->first);
    for (std::int32_t id : ids)
        Remove(id);
}

std::int32_t TEscherOPTRecord::GetBlipIndex() const {
    // The question makes sense for one picture at most, so more than one raises an error. The
    // result counts from 1; -1 means no picture or one that is not in the store.
    if (FBlipIds.size() > 1) Raise(TEngineError::EscherProcessError);
    if (FBlipIds.empty()) return -1;
    const TEscherBStoreRecord* store = FDwgGroupCache ? FDwgGroupCache->BStore() : nullptr;
    const std::int32_t at = store ? store->Children().IndexOf(GetBlip(FBlipIds.front())) : -1;
    return at < 0 ? -1 : at + 1;
}

std::int64_t TEscherOPTRecord::GetTransparentColor() const {
    const TEscherSubRecordValue* v = Find(0x0107);
    // Widened to 64 bits, so that -1 for an absent option cannot be mistaken for a stored colour
    // such as 0xFFFFFFFF.
    return v ? static_cast<std::int64_t>(v->GetNumber()) : -1;
}

// ---- names, visibility, locks ----

void TEscherOPTRecord::SetName(const std::u16string& name) {
    if (name == GetName()) return;
    SetString(0x0380, name);
}

void TEscherOPTRecord::SetBodyProperties(const TBodyPr& body) {
    // Each inset is given with its default, so a left inset of 91440 removes option 0x0081 instead
    // of storing it.
    SetInt(0x0081, static_cast<std::int32_t>(body.LeftInset), 91440);
    SetInt(0x0082, static_cast<std::int32_t>(body.TopInset), 45720);
    SetInt(0x0083, static_cast<std::int32_t>(body.RightInset), 91440);
    SetInt(0x0084, static_cast<std::int32_t>(body.BottomInset), 45720);
    SetInt(0x0087, body.BinaryAnchor(), 0);
    // Given insets are the margins: automatic margins would hide them.
    SetBoolBit(false, 0x00BF, 3);
    // Bit 1 and its partner, bit 17, are set together. When they are to go, both are cleared, but
    // only if one is present, so no entry is made just to say nothing.
    if (body.SpAutoFit)
        SetBits(0x00BF, 0x00020002u, true, false);
    else if ((GetUInt(0x00BF, 0) & 0x00020002u) != 0)
        SetBits(0x00BF, 0xFFFDFFFDu, false, true);
    SetInt(0x0085, body.Wrap ? 0 : 2, 0);
}

std::u16string TEscherOPTRecord::GetShapeDescription() const {
    std::u16string description = GetString(0x0381);
    return description.empty() ? GetString(0x0105) : description;
}

// Hiding sets bit 1 and its partner. Showing clears bit 1 alone: 0x00020002 becomes 0x00020000, an
// explicit false.
void TEscherOPTRecord::SetVisible(bool visible) {
    if (visible)
        SetBits(0x03BF, 0xFFFFFFFD, false, true);
    else
        SetBits(0x03BF, 0x20002, true, false);
}

void TEscherOPTRecord::SetLockAspectRatio(bool value) {
    if (value) {
        SetBits(0x007F, 0x800080, true, false);
    } else {
        // Clears the flag and its partner, then sets the partner again, so that false is stored
        // explicitly: 0x00800080 becomes 0 and then 0x00800000. SetPreferRelativeResize does the
        // same with bit 4.
        SetBits(0x007F, 0xFF7FFF7F, false, true);
        SetBits(0x007F, 0x800000, true, false);
    }
}

void TEscherOPTRecord::SetPreferRelativeResize(bool value) {
    if (value) {
        SetBits(0x033F, 0x100010, true, false);
    } else {
        SetBits(0x033F, 0xFFEFFFEF, false, true);
        SetBits(0x033F, 0x100000, true, false);
    }
}

// ---- hyperlinks ----

namespace {

// The tertiary option table beside the options, where the screen tip of the shape's link lives.
TEscherXlsxShapeRecord* TertiaryOptionsOf(const TEscherContainerRecord* shape) {
    // A null shape ends the loop before it starts, so callers may pass the parent of a detached
    // record.
    for (std::int32_t i = 0; shape && i < shape->Children().Count(); ++i)
        if (auto* record = dynamic_cast<TEscherXlsxShapeRecord*>(shape->Children().GetItem(i))) return record;
    return nullptr;
}

} // namespace

void TEscherOPTRecord::SetHyperlinkOption(std::int32_t id, const THyperLink& link) {
    // For the main link the whole object is kept beside the bytes, and the tip goes to the
    // tertiary table. Links under other ids are stored as bytes only.
    if (id == 0x0382) {
        FHyperlink = link;
        SetHyperlinkTip(link.IsEmpty() ? std::u16string() : link.ToolTip);
    }
    if (link.IsEmpty()) {
        Remove(id);
        return;
    }
    auto record = THLinkRecord::CreateForRange(TXlsCellRange::CreateZero(), link);
    const std::vector<std::uint8_t> bytes = record->GetBodyBytes();
    SetComplex(id, &bytes);
}

void TEscherOPTRecord::SetHyperlinkTip(const std::u16string& text) {
    TEscherContainerRecord* shape = GetParent();
    if (!shape) return;
    // An existing table takes even an empty text, which replaces the old tip. A new table is made
    // for a real text only; it is inserted into the parent's children, so callers must not be
    // walking that list by index.
    if (TEscherXlsxShapeRecord* tertiary = TertiaryOptionsOf(shape)) {
        tertiary->SetHyperlinkHint(text);
        return;
    }
    if (text.empty()) return;
    // The table goes right after the options, where the file format keeps it.
    const std::int32_t at = shape->Children().IndexOf(this);
    shape->Children().Insert(at + 1,
                             TEscherXlsxShapeRecord::CreateWithHyperlinkHint(text, FDwgCache, FDwgGroupCache, shape));
}

THyperLink TEscherOPTRecord::GetHyperlink() const {
    // A link set in memory wins over the stored bytes. Otherwise the bytes are decoded on each
    // call, and the result is not kept.
    if (!FHyperlink.IsEmpty()) return FHyperlink;
    const std::vector<std::uint8_t>* bytes = GetComplex(0x0382);
    if (!bytes) return THyperLink::CreateEmpty();
    // The option holds the link without a cell range, while the record parser expects the range
    // first; eight zero bytes take its place.
    std::vector<std::uint8_t> body(8, 0);
    body.insert(body.end(), bytes->begin(), bytes->end());
    THyperLink link = THLinkRecord::CreateHLinkRecordFromData(0x01B8, body)->GetHyperLink();
    if (TEscherXlsxShapeRecord* tertiary = TertiaryOptionsOf(GetParent())) {
        try {
            link.ToolTip = tertiary->GetHyperlinkHint();
        } catch (const Exception& e) {
            TraceDropped(u"hyperlink tip", u"shape options", e);
            // A damaged table only costs the tip.
        }
    }
    return link;
}

// ---- the model's options ----

std::unique_ptr<TShapeOptionList> TEscherOPTRecord::FillShapeOptions() const {
    auto list = std::make_unique<TShapeOptionList>();
    const TEscherBStoreRecord* store = FDwgGroupCache ? FDwgGroupCache->BStore() : nullptr;
    for (const auto& [id, value] : FValues) {
        const auto option = static_cast<TShapeOption>(id);
        switch (value.Kind()) {
        case TEscherSubRecordValue::TKind::BSE: {
            const std::int32_t at = store ? store->Children().IndexOf(value.GetBSE()) : -1;
            // Pictures are passed on as positions in the store counted from 1, marked by the flag.
            // One that is not in the store becomes 0, from -1 + 1.
            list->SetValue(option, TShapeOptionValue::CreateNumberFlagged(true, at + 1));
            break;
        }
        case TEscherSubRecordValue::TKind::EmptyBlip:
            list->SetValue(option, TShapeOptionValue::CreateNumber(0));
            break;
        case TEscherSubRecordValue::TKind::ComplexData:
            list->SetValue(option, TShapeOptionValue::CreateByteArray(value.GetBytes()));
            break;
        default:
            // Numbers are widened without a sign, so 0xFFFFFFFF arrives as 4294967295 and not as
            // -1.
            list->SetValue(option, TShapeOptionValue::CreateNumber(id == 0x0107 ? GetTransparentColor()
                                                                                : std::int64_t(value.GetNumber())));
            break;
        }
    }
    return list;
}

} // namespace sorvelin::engine
