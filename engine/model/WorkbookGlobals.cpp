/*
 * Holds the part of an xls workbook that comes before its sheets: takes its records in one by one,
 * answers queries and settings on them, and writes them back. On loading, LoadFromStream lets the
 * loader feed records in, LoadRecord turns them into typed members, lists or plain flags, and
 * EnsureRequiredRecords then supplies what a file may lack. On saving, SaveSections writes BOF,
 * the body from SaveOrSize and EOF; the same SaveOrSize without a stream gives the body's size, so
 * sizes and written bytes follow one sequence. Optional settings are mostly held as records that
 * may be absent, with getters that read absence as the default and setters that create or remove
 * the record.
 */
#include "engine/model/WorkbookGlobals.h"

#include <algorithm>

#include "engine/formats/DXFRecord.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/GlobalRecordSaver.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formats/XFExtRecord.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/XlsxTableStyleRecord.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/SettingsRecords.h"

namespace sorvelin::engine {

namespace {

using TItemPtr = TMiscRecordList::TItemPtr;

// Moves ownership into a list item and leaves the caller's pointer null, which is how LoadRecord
// shows that the record was consumed.
TItemPtr WorkbookGlobalsToItem(std::unique_ptr<TxBaseRecord>& record) {
    return TItemPtr(record.release());
}

// Same handover as WorkbookGlobalsToItem, for members that hold a single record whose body is kept
// as read.
TRecordPtr WorkbookGlobalsRaw(std::unique_ptr<TxBaseRecord>& record) {
    return TRecordPtr(record.release());
}

// Lenient read for records that may be absent: null, another class or a body under 2 bytes all
// give 0, so callers see every flag bit as off. WordValue is the strict counterpart used while
// loading.
std::uint16_t FirstWord(const TBaseRecord* record) {
    const auto* x = dynamic_cast<const TxBaseRecord*>(record);
    return x && x->DataSize() >= 2 ? x->GetWord(0) : 0;
}

// A 2-byte record of a flag or value.
std::uint16_t WordValue(const TxBaseRecord& record) {
    // A flag record too short to hold its word makes the load fail with FileInvalid instead of
    // leaving a default behind.
    if (record.DataSize() < 2) RaiseFileInvalid();
    return record.GetWord(0);
}

// The record read, as the object of its settings class (which keeps the body and its chain).
// A record of a class that keeps its body as read; a continuation is not part of it.
template <class T> std::unique_ptr<T> WorkbookGlobalsTyped(std::unique_ptr<TxBaseRecord>& record) {
    // The body is moved, not copied, so the old record is an empty shell afterwards and is freed
    // at once; the caller's pointer ends up null.
    auto result = std::make_unique<T>(record->Id, std::move(record->Data));
    record.reset();
    return result;
}

// Unlike WorkbookGlobalsTyped, this hands the continuation to the new object together with the
// body. Use it for classes whose constructor takes both.
template <class T> TRecordPtr WorkbookGlobalsAs(std::unique_ptr<TxBaseRecord>& record) {
    auto made = std::make_unique<T>(record->Id, record->Continue, std::move(record->Data));
    record.reset();
    return TRecordPtr(made.release());
}

// A flag record (FORCEFULLCALCULATION, COMPRESSPICTURES, COMPAT12) set, or removed when off.
void SetFlagRecord(TRecordPtr& held, std::uint16_t id, bool on) {
    // Off is stored as no record at all, which FlagOf reads back as false.
    if (!on) {
        held.reset();
        return;
    }
    // A held record of another class is replaced as well as a missing one; the static_cast below
    // relies on this check.
    if (!dynamic_cast<TFlagSettingsRecord*>(held.get()))
        held = TRecordPtr(TFlagSettingsRecord::CreateDefault(id).release());
    static_cast<TFlagSettingsRecord*>(held.get())->SetFlag(true);
}

// Gives the setters a BOOKBOOL whose first word can be written. A missing record, one of another
// class or one under 2 bytes is replaced by the default, while a usable one keeps its other bits.
TBookBoolRecord& EnsureBookBool(TRecordPtr& held) {
    auto* record = dynamic_cast<TBookBoolRecord*>(held.get());
    if (!record || record->DataSize() < 2) {
        held = TRecordPtr(TBookBoolRecord::CreateDefault().release());
        record = static_cast<TBookBoolRecord*>(held.get());
    }
    return *record;
}

// False for a missing record, so a flag that was never loaded and one that was switched off look
// the same.
bool FlagOf(const TBaseRecord* record) {
    const auto* flag = dynamic_cast<const TFlagSettingsRecord*>(record);
    return flag && flag->GetFlag();
}

} // namespace

// Maps a recalculation mode to the number stored for it. Modes 2 and 8 share one number; a mode
// outside 2 to 8 raises InternalError, so a caller must deal with such modes before calling.
std::uint32_t RecalcBuildFor(std::int32_t mode) {
    switch (mode) {
    case 2:
    case 8:
        return 179021;
    case 3:
        return 114210;
    case 4:
        return 125725;
    case 5:
        return 145621;
    case 6:
        return 152511;
    case 7:
        return 171027;
    default:
        Raise(TEngineError::InternalError);
    }
}

// ---- TWindow1Record ----

void TWindow1Record::CheckBody(const TxBaseRecord& record) {
    // The accessors read and write words at fixed offsets, so a shorter body is refused before a
    // record joins the window list. Both LoadRecord and AddWindow1 call this first.
    if (record.DataSize() < 18) RaiseFileInvalid();
}

// The default body has exactly the 18 bytes that CheckBody asks for.
std::unique_ptr<TWindow1Record> TWindow1Record::CreateDefault() {
    return std::make_unique<TWindow1Record>(
        RecordId, TBytes{0, 0, 0, 0, 0x40, 0x38, 0xA0, 0x23, 0x38, 0, 0, 0, 0, 0, 1, 0, 0x58, 0x02});
}

// The clone gets its own copy of the body, so a later change to one window does not show in the
// other. Only the id and the body are passed on.
TRecordPtr TWindow1Record::ShallowClone() const {
    return TRecordPtr(new TWindow1Record(Id, Data));
}

void TWindow1Record::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) {
    stream.WriteByte(61);
    stream.WriteWord(0);
    // The sheet index is translated by the save data first, because the sheets written may be
    // numbered differently. A negative result is stored as 0.
    stream.WriteWord(std::max(saveData.MapSheet(GetActiveSheet()), 0));
}

void TWindow1Record::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t) {
    // In a repeatable save the option with value 4 leaves the window record out of the stream.
    if (saveData.Repeatable && (saveData.RepeatableOptions & 4) != 0) return;
    // Works on a copy, so saving does not alter the loaded record. The copy is brought to exactly
    // 18 bytes: a longer loaded body is cut and a shorter one padded with zeros, which keeps it in
    // line with the fixed length given in the header.
    TBytes body = Data;
    body.resize(18, 0);
    // Width and height come from the getters instead of straight from the stored body, so whatever
    // those return is what reaches the file.
    PutUInt16(body, 4, static_cast<std::uint16_t>(GetWidth()));
    PutUInt16(body, 6, static_cast<std::uint16_t>(GetHeight()));
    // Clears the high byte of the word at offset 8: a stored 0x0138 goes out as 0x0038.
    body[9] = 0;
    stream.WriteHeader(RecordId, 18);
    stream.Write(body, 18);
}

void TWindow1Record::SetActiveSheet(std::int32_t sheet) {
    // Writes three words that have to agree: the active sheet, the first visible tab and the
    // number of selected sheets. SetActiveSheet(3) leaves 3, 0 and 1. A first visible tab set
    // earlier is lost, so call SetFirstVisibleTab after this method.
    SetWord(10, static_cast<std::uint16_t>(sheet));
    SetWord(12, 0);
    SetWord(14, 1);
}

// ---- TWorkbookLoader ----

TWorkbookLoader::TWorkbookLoader() : XFExts(std::make_unique<TXFExtRecordList>()) {}
TWorkbookLoader::~TWorkbookLoader() = default;

// ---- construction ----

TWorkbookGlobals::TWorkbookGlobals() : FThemeRecord(std::make_unique<TThemeRecord>()) {}

TWorkbookGlobals::~TWorkbookGlobals() {
    // The destructor body runs before the members are destroyed, so the pointer is already null
    // while they are being torn down. The workbook object is not deleted here.
    FWorkbookObject = nullptr;
}

const std::shared_ptr<TTheme>& TWorkbookGlobals::GetTheme() const {
    return FThemeRecord->GetTheme();
}

void TWorkbookGlobals::SetThemeRecord(std::unique_ptr<TThemeRecord> record) {
    // Null is ignored and the current record stays, because GetTheme dereferences it without a
    // check.
    if (record) FThemeRecord = std::move(record);
}

void TWorkbookGlobals::ClearCountry() {
    FCountry.reset();
}

void TWorkbookGlobals::SetCountry(std::unique_ptr<TCountryRecord> record) {
    // Null is accepted and has the effect of ClearCountry.
    FCountry = std::move(record);
}

// ---- sheet directory ----

TBoundSheetRecord& TWorkbookGlobals::BoundSheet(std::int32_t sheet) const {
    // The common range check of the sheet directory: valid indexes run from 0 to the sheet count
    // less 1, and anything else throws IndexOutOfBounds.
    if (sheet < 0 || sheet >= GetSheetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FBoundSheets.Records().Record(sheet);
}

void TWorkbookGlobals::AddBoundSheet(std::uint32_t sheetId, std::unique_ptr<TBoundSheetRecord> record) {
    // The record and its sheet id are added together so that the two lists stay in step.
    // LoadRecord adds the record alone, since there the ids come from the TABID record.
    FBoundSheets.Add(std::move(record));
    FBoundSheets.AddSheetId(sheetId);
}

void TWorkbookGlobals::SetSheetName(std::int32_t sheet, const std::u16string& name) {
    // The old name is copied before the rename, as the record holds only the new one afterwards.
    const std::u16string oldName = BoundSheet(sheet).GetSheetName();
    // MakeValidSheetName may change the requested name, so the lines below read the name back from
    // the directory instead of using the argument.
    FBoundSheets.Rename(sheet, MakeValidSheetName(name));
    // Pivot caches name the sheet their data comes from.
    if (Tables && oldName != GetSheetName(sheet)) Tables->RenameSheet(oldName, GetSheetName(sheet));
}

std::int32_t TWorkbookGlobals::GetSheetVisible(std::int32_t sheet) const {
    // Called only for its range check; the result is not needed.
    BoundSheet(sheet);
    return FBoundSheets.Records().GetVisibility(sheet);
}

void TWorkbookGlobals::SetSheetVisible(std::int32_t sheet, std::int32_t value) {
    // Checks the index before the visibility is changed, as in GetSheetVisible.
    BoundSheet(sheet);
    FBoundSheets.Records().SetVisibility(sheet, value);
}

void TWorkbookGlobals::InsertSheets(std::int32_t position, std::uint16_t optionWord, std::int32_t count,
                                    const std::u16string& namePrefix) {
    // Each new sheet goes in right after the one before it, and the references are shifted once by
    // the whole count. Inserting 3 sheets at position 2 puts them at 2, 3 and 4, and the sheet
    // that was at 2 becomes 5.
    for (std::int32_t i = 0; i < count; ++i)
        FBoundSheets.InsertSheet(position + i, optionWord, namePrefix);
    FReferences.InsertSheets(position, count);
}

std::vector<std::int32_t> TWorkbookGlobals::DeleteSheets(std::int32_t position, std::int32_t count,
                                                         const std::function<bool(std::int32_t)>& referenced) {
    // Tested before anything changes, so a refused deletion leaves directory, references and names
    // as they were.
    if (HasMacros()) Raise(TEngineError::MacroFileSheetDelete);
    // The position stays the same because the following sheets move down after each removal:
    // position 1 with count 2 removes the former sheets 1 and 2. The count is not limited here, so
    // the caller must pass a range that exists.
    for (std::int32_t i = 0; i < count; ++i)
        FBoundSheets.DeleteSheet(position);
    // A negative count tells the references that sheets were removed instead of inserted.
    FReferences.InsertSheets(position, -count);
    // Names come last and are given the caller's test for names still in use; the result of that
    // call is passed on to the caller.
    return FNames.DeleteSheets(position, count, referenced);
}

void TWorkbookGlobals::TakeOver(TWorkbookGlobals& other) {
    // Taking over from itself would move members onto themselves, so it does nothing.
    if (&other == this) return;
    // Records are moved out of the other globals, not copied, so the other is no longer a complete
    // workbook afterwards.
    FBOF = std::move(other.FBOF);
    FSST.TakeFrom(other.FSST);
    FReferences.TakeFrom(other.FReferences);
    FBoundSheets.TakeFrom(other.FBoundSheets);
    // The other's font 0 takes the place of this font 0 (an empty table gets it
    // as its first font) and its other fonts follow this table's.
    const std::int32_t fontOffset = std::max(GetFonts().Count(), 1) - 1;
    // Must run before the fonts are taken: the offset is based on this table's count before the
    // merge, and the other's font table has to be intact while its formats are converted. With 4
    // fonts held the offset is 3, so the other's font 1 lands at position 4; with none or one it
    // is 0 and positions stay the same.
    GetCellXF().TakeFromPxl(other.GetCellXF(), fontOffset, other, *this);
    GetFonts().TakeFrom(other.GetFonts());
    FNames.TakeRecordsFrom(other.FNames);
    FWindow1 = std::move(other.FWindow1);
    // A vector that was moved from is not guaranteed to be empty. Clearing it lets Window1 and
    // EnsureRequiredRecords of the other see that it has no window and create a default.
    other.FWindow1.clear();
    FCodePage = std::move(other.FCodePage);
    FCountry = std::move(other.FCountry);
}

// ---- workbook window ----

TWindow1Record& TWorkbookGlobals::Window1() const {
    // Creates the default window on first use, even from const getters, so asking for the active
    // sheet can add a record. With several windows, the getters and setters built on this work on
    // the first one only.
    if (FWindow1.empty()) FWindow1.push_back(TWindow1Record::CreateDefault());
    return *FWindow1.front();
}

const TxBaseRecord* TWorkbookGlobals::GetKeptRecord(std::uint16_t id) const {
    namespace G = TGlobalsRecordId;
    // The result stays owned by the globals and is valid only until that record is replaced or
    // removed. Null means either that the record is absent or that the id is not one of those
    // listed here.
    switch (id) {
    case G::FileSharing:
        return FFileEncryption.FileSharing.get();
    case G::WriteProt:
        return FFileEncryption.WriteProt.get();
    case G::Protect:
        return FWorkbookProtection.Protect.get();
    case G::WindowProtect:
        return FWorkbookProtection.WindowProtect.get();
    case G::Prot4Rev:
        return FWorkbookProtection.Prot4Rev.get();
    case G::Password:
        return FWorkbookProtection.Password.get();
    case G::RecalcId:
        // Members held through the base record pointer need the cast; it gives null for a missing
        // record as well as for one of another class.
        return dynamic_cast<const TxBaseRecord*>(FRecalcId.get());
    case G::CompressPictures:
        return dynamic_cast<const TxBaseRecord*>(FCompressPictures.get());
    case G::Compat12:
        return dynamic_cast<const TxBaseRecord*>(FCompat12.get());
    case G::BookExt:
        return dynamic_cast<const TxBaseRecord*>(FBookExt.get());
    default:
        return nullptr;
    }
}

const TWindow1Record* TWorkbookGlobals::GetWindow1(std::int32_t index) const {
    // Unlike Window1, this does not create a window: an index outside the list gives null.
    if (index < 0 || index >= Window1Count()) return nullptr;
    return FWindow1[static_cast<std::size_t>(index)].get();
}

std::int32_t TWorkbookGlobals::GetActiveSheet() const {
    return Window1().GetActiveSheet();
}

void TWorkbookGlobals::SetActiveSheet(std::int32_t sheet) {
    Window1().SetActiveSheet(sheet);
}

std::int32_t TWorkbookGlobals::GetFirstVisibleTab() const {
    return Window1().GetFirstVisibleTab();
}

void TWorkbookGlobals::SetFirstVisibleTab(std::int32_t sheet) {
    Window1().SetFirstVisibleTab(sheet);
}

std::int32_t TWorkbookGlobals::GetWorkbookWindowOptions() const {
    // Only the bits in 0x3B are exposed; SetWorkbookWindowOptions uses the same mask.
    return Window1().GetOptions() & 0x3B;
}

void TWorkbookGlobals::SetWorkbookWindowOptions(std::int32_t flags) {
    TWindow1Record& w = Window1();
    // The bits of 0x3B come from the caller and those of 0xC4 from the stored word; together they
    // fill the low byte, and the high byte becomes 0. With 0x3C stored, flags 0x08 give 0x08 |
    // 0x04 = 0x0C.
    w.SetOptions(static_cast<std::uint16_t>((flags & 0x3B) | (w.GetOptions() & 0xC4)));
}

void TWorkbookGlobals::AddWindow1(std::unique_ptr<TWindow1Record> record) {
    // Raises FileInvalid for a short body before the list changes. The record must not be null.
    TWindow1Record::CheckBody(*record);
    FWindow1.push_back(std::move(record));
}

// ---- palette ----

void TWorkbookGlobals::SetPalette(std::unique_ptr<TPaletteRecord> record) {
    // Null drops the custom palette, and the colour getters then use the built-in one again.
    FPalette = std::move(record);
}

namespace {

// Used while no PALETTE record is held. It is built once, on the first call, and has a body
// without colours, so the colours it returns come from TPaletteRecord itself. It is shared and
// const: SetPaletteColor makes a separate record instead of changing it.
const TPaletteRecord& BuiltInPalette() {
    static const TPaletteRecord palette(PaletteRecordId, TBytes{0, 0});
    return palette;
}

} // namespace

TUIColor TWorkbookGlobals::GetPaletteColor(std::int32_t index) const {
    return (FPalette ? *FPalette : BuiltInPalette()).GetColor(index);
}

std::uint32_t TWorkbookGlobals::GetPaletteColorRgb(std::int32_t index, std::uint32_t defaultValue) const {
    // An index outside the palette gives the caller's default here, while GetPaletteColor passes
    // its index on unchecked.
    if (index < 0 || index >= TPaletteRecord::ColorCount()) return defaultValue;
    return (FPalette ? *FPalette : BuiltInPalette()).GetStoredColor(index);
}

void TWorkbookGlobals::SetPaletteColor(std::int32_t index, TUIColor color) {
    if (!FPalette) {
        // The first change writes out a complete palette, so the colours that were not changed
        // keep their built-in values. The body is a count word of 56 followed by 4 bytes per
        // colour, 2 + 56 * 4 = 226 bytes for 56 colours; the count word has to agree with
        // ColorCount.
        TBytes body{56, 0};
        for (std::int32_t i = 0; i < TPaletteRecord::ColorCount(); ++i)
            AppendUInt32(body, BuiltInPalette().GetStoredColor(i));
        FPalette = std::make_unique<TPaletteRecord>(PaletteRecordId, std::move(body));
    }
    FPalette->SetColor(index, color);
}

bool TWorkbookGlobals::PaletteContainsColor(TUIColor color) const {
    return (FPalette ? *FPalette : BuiltInPalette()).ContainsColor(color);
}

// ---- cell formats ----

namespace {

TDvrFormat FormatOf(const TXFRecordList& list, std::int32_t xf, const TWorkbookStyles& styles) {
    // An empty list gives a default format, which also keeps the fallback to entry 0 below from
    // reading an entry that does not exist.
    if (list.Count() == 0) return TDvrFormat();
    // An index outside the list falls back to the first XF: index 30 in a list of 21 is read as 0.
    if (xf < 0 || xf >= list.Count()) xf = 0;
    return list.GetItem(xf)->GetFormat(styles);
}

} // namespace

TDvrFormat TWorkbookGlobals::GetStyleFormat(std::int32_t xf) const {
    return FormatOf(GetStyleXF(), xf, *this);
}

TDvrFormat TWorkbookGlobals::GetCellFormat(std::int32_t xf) const {
    return FormatOf(GetCellXF(), xf, *this);
}

TDvrFont TWorkbookGlobals::GetDefaultFont() const {
    std::int32_t font = 0;
    if (GetStyleXF().Count() > 0) {
        // The default font is the one of the Normal style. If that style is missing or points past
        // the style XFs, XF 0 is used, and without any style XF the result is font 0.
        std::int32_t xf = GetStyles().IndexOfStyle(u"Normal");
        if (xf < 0 || xf >= GetStyleXF().Count()) xf = 0;
        font = GetStyleXF().GetItem(xf)->FontIndex();
    }
    return GetFonts().GetFont(font);
}

// ---- macros and code name ----

void TWorkbookGlobals::SetHasMacros(bool value) {
    if (!value) {
        // Both records go together, so no macro marker of either kind remains in the saved
        // globals.
        FObProj.reset();
        FObNoMacros.reset();
    } else if (!FObProj) {
        // The record is a mere marker with an empty body. An OBPROJ that is already held is kept
        // as it was read.
        FObProj.reset(new TxBaseRecord(TGlobalsRecordId::ObProj, TBytes()));
    }
}

std::u16string TWorkbookGlobals::GetCodeName() const {
    // No record, or one of another class, reads as an empty name.
    const auto* record = dynamic_cast<const TCodeNameRecord*>(FCodeName.get());
    return record ? record->GetText() : std::u16string();
}

void TWorkbookGlobals::SetCodeName(const std::u16string& name) {
    // An empty name is stored as no record, which GetCodeName reads back as empty.
    if (name.empty()) {
        FCodeName.reset();
        return;
    }
    FCodeName = TRecordPtr(TCodeNameRecord::CreateWithText(name).release());
}

// ---- workbook flags ----

std::uint16_t TWorkbookGlobals::BookBoolWord() const {
    // Gives 0 without a usable BOOKBOOL, so the getters below fall back to what a word of 0 means
    // for each of them.
    return FirstWord(FBookBool.get());
}

void TWorkbookGlobals::SetBookBoolWord(std::uint16_t value) {
    EnsureBookBool(FBookBool).SetWord(0, value);
}

bool TWorkbookGlobals::GetSaveExternalLinkValues() const {
    // The bit has the opposite sense: set means the values are not saved. Without a record the
    // answer is therefore true.
    return (BookBoolWord() & 1) == 0;
}

void TWorkbookGlobals::SetSaveExternalLinkValues(bool value) {
    EnsureBookBool(FBookBool).SetSaveExternalLinkValues(value);
}

bool TWorkbookGlobals::GetHideBordersOfUnselectedTables() const {
    return (BookBoolWord() & 0x100) != 0;
}

void TWorkbookGlobals::SetHideBordersOfUnselectedTables(bool value) {
    EnsureBookBool(FBookBool).SetHideBorders(value);
}

std::int32_t TWorkbookGlobals::GetUpdateLinks() const {
    // The mode sits in bits 5 and 6: a word of 0x40 gives 0x40 >> 5 = 2, always update.
    return (BookBoolWord() >> 5) & 3;
}

void TWorkbookGlobals::SetUpdateLinks(std::int32_t mode) {
    // Only 0 (ask), 1 (never) and 2 (always) are stored.
    if (!TBookBoolRecord::IsUpdateLinksValue(mode)) return;
    // Reached only for a storable mode, so an ignored value does not create a BOOKBOOL record
    // either.
    EnsureBookBool(FBookBool).SetUpdateLinks(mode);
}

std::int32_t TWorkbookGlobals::GetMultithreadRecalc() const {
    const auto* record = dynamic_cast<const TMTRSettingsRecord*>(FMtrSettings.get());
    // -1 stands for no record and is also accepted by the setter, so a value read here can be
    // written back unchanged.
    return record ? record->GetThreadCount() : -1;
}

void TWorkbookGlobals::SetMultithreadRecalc(std::int32_t value) {
    if (value < 0) {
        FMtrSettings.reset();
        return;
    }
    // Replaces a missing record, or one of another class, by the default before the thread count
    // is set; the static_cast below depends on it.
    if (!dynamic_cast<TMTRSettingsRecord*>(FMtrSettings.get()))
        FMtrSettings = TRecordPtr(TMTRSettingsRecord::CreateDefault().release());
    static_cast<TMTRSettingsRecord*>(FMtrSettings.get())->SetThreadCount(value);
}

bool TWorkbookGlobals::GetForceFullCalculation() const {
    return FlagOf(FForceFullCalculation.get());
}

void TWorkbookGlobals::SetForceFullCalculation(bool value) {
    SetFlagRecord(FForceFullCalculation, TGlobalsRecordId::ForceFullCalculation, value);
}

bool TWorkbookGlobals::GetCompressPictures() const {
    return FlagOf(FCompressPictures.get());
}

void TWorkbookGlobals::SetCompressPictures(bool value) {
    SetFlagRecord(FCompressPictures, TGlobalsRecordId::CompressPictures, value);
}

// COMPAT12's flag set means the compatibility check is off.
bool TWorkbookGlobals::GetCheckCompatibility() const {
    // Without a record the check counts as on.
    return !FlagOf(FCompat12.get());
}

void TWorkbookGlobals::SetCheckCompatibility(bool value) {
    // The value is negated to match the flag's sense: switching the check on removes the record,
    // switching it off creates one with the flag set.
    SetFlagRecord(FCompat12, TGlobalsRecordId::Compat12, !value);
}

// ---- loading ----

bool TWorkbookGlobals::LoadRecord(std::unique_ptr<TxBaseRecord>& record) {
    namespace G = TGlobalsRecordId;
    // True means the record was consumed and the caller's pointer is null; false leaves it
    // untouched with the caller. Cases that return directly have already moved the record into a
    // member or list, while those that break have only read it or emptied its body, and the shell
    // is freed after the switch.
    const auto id = static_cast<std::uint16_t>(record->Id);
    if (id == G::InterfaceHdr) {
        // The two bracket records are dropped and only this flag notes the position between them.
        // LoadFromStream clears it at the end in case the closing record never came.
        FInInterfaceBlock = true;
        record.reset();
        return true;
    }
    if (id == G::InterfaceEnd) {
        FInInterfaceBlock = false;
        record.reset();
        return true;
    }
    switch (id) {
    case G::WriteProt:
        FFileEncryption.SetWriteProt(std::move(record));
        return true;
    case G::WriteAccess:
        FFileEncryption.WriteAccess = WorkbookGlobalsTyped<TWriteAccessRecord>(record);
        return true;
    case G::FileSharing:
        FFileEncryption.SetFileSharing(WorkbookGlobalsTyped<TFileSharingRecord>(record));
        return true;
    case G::Template:
        // Only the flag is kept; saving builds a new TEMPLATE record from it.
        FIsTemplate = true;
        break;
    case G::CodePage:
        FCodePage = WorkbookGlobalsRaw(record);
        return true;
    case G::Lel:
        FLelRecords.Add(WorkbookGlobalsToItem(record));
        return true;
    case G::Dsf: // every file gets the same one
        break;
    case G::Excel9File:
        FExcel9File = WorkbookGlobalsRaw(record);
        return true;
    case G::TabId:
        // Supplies the sheet ids that go with the BOUNDSHEET records, which are added without one
        // below.
        FBoundSheets.LoadTabId(*record);
        break;
    case G::ObProj:
        FObProj = WorkbookGlobalsRaw(record);
        return true;
    case G::ObNoMacros:
        FObNoMacros = WorkbookGlobalsRaw(record);
        return true;
    case G::CodeName:
        FCodeName = WorkbookGlobalsAs<TCodeNameRecord>(record);
        return true;
    case 0x9A:
    case 0x9C:
    case 0x898:
        FFnGroupRecords.Add(WorkbookGlobalsToItem(record));
        return true;
    case G::OleSize:
        FOleSize = WorkbookGlobalsRaw(record);
        return true;
    case G::WindowProtect:
        FWorkbookProtection.WindowProtect = WorkbookGlobalsTyped<TBaseProtectRecord>(record);
        return true;
    case G::Protect:
        FWorkbookProtection.Protect = WorkbookGlobalsTyped<TBaseProtectRecord>(record);
        return true;
    case G::Password:
        FWorkbookProtection.Password = WorkbookGlobalsTyped<TPasswordRecord>(record);
        return true;
    case G::Prot4Rev:
        FWorkbookProtection.Prot4Rev = WorkbookGlobalsTyped<TBaseProtectRecord>(record);
        return true;
    case G::Prot4RevPass:
        FWorkbookProtection.Prot4RevPass = WorkbookGlobalsTyped<TPasswordRecord>(record);
        return true;
    case TWindow1Record::RecordId: {
        // Checked before the body is moved out, so a short record raises FileInvalid without
        // touching the window list.
        TWindow1Record::CheckBody(*record);
        auto w = std::make_unique<TWindow1Record>(record->Id, record->Continue, std::move(record->Data));
        record.reset();
        FWindow1.push_back(std::move(w));
        return true;
    }
    case G::Backup:
        Backup = WordValue(*record) != 0;
        break;
    case G::HideObj:
        HideObjects = WordValue(*record);
        break;
    case G::Date1904:
        FDates1904 = WordValue(*record) != 0;
        break;
    case G::Precision:
        // The sense is inverted: a stored 0 means precision as displayed, while 1 means full
        // precision.
        PrecisionAsDisplayed = WordValue(*record) == 0;
        break;
    case G::RefreshAll:
        RefreshAll = WordValue(*record) != 0;
        break;
    case G::BookBool:
        FBookBool = WorkbookGlobalsAs<TBookBoolRecord>(record);
        return true;
    case G::Palette:
        FPalette = std::make_unique<TPaletteRecord>(record->Id, record->Continue, std::move(record->Data));
        break;
    case G::ClrtClient:
        FClrtClient = WorkbookGlobalsRaw(record);
        return true;
    case G::DocRoute:
    case G::RecipName:
        // Both record types share one list and are written back from it together.
        FDocRouteRecords.Add(WorkbookGlobalsToItem(record));
        return true;
    case G::UserBView:
        FUserViewRecords.Add(WorkbookGlobalsToItem(record));
        return true;
    case G::UsesElfs:
        UsesElfs = WordValue(*record) != 0;
        break;
    case TBoundSheetRecord::RecordId: {
        auto b = std::make_unique<TBoundSheetRecord>(record->Id, record->Continue, std::move(record->Data));
        record.reset();
        // A body under 8 bytes is refused before it reaches the sheet directory.
        if (b->DataSize() < 8) RaiseFileInvalid();
        FBoundSheets.Add(std::move(b));
        return true;
    }
    case G::MtrSettings:
        FMtrSettings = TRecordPtr(new TMTRSettingsRecord(record->Id, std::move(record->Data)));
        record.reset();
        return true;
    case G::ForceFullCalculation:
        FForceFullCalculation = WorkbookGlobalsAs<TFlagSettingsRecord>(record);
        return true;
    case G::Country:
        FCountry = std::make_unique<TCountryRecord>(record->Id, record->Continue, std::move(record->Data));
        break;
    case G::SupBook:
        FReferences.AddSupBook(std::make_unique<TSupBookRecord>(record->Id, record->Continue, std::move(record->Data)));
        break;
    case G::ExternName:
    case 0x223:
        // No book is passed with the name, so it depends on the order in the stream: an EXTERNNAME
        // belongs to the SUPBOOK read before it.
        FReferences.AddExternName(
            std::make_unique<TExternNameRecord>(record->Id, record->Continue, std::move(record->Data)));
        break;
    case G::ExternSheet:
        FReferences.LoadExternSheet(*record);
        break;
    case G::Name:
    case 0x218:
        FNames.Add(TNameRecordList::TItemPtr(new TNameRecord(record->Id, record->Continue, std::move(record->Data))));
        break;
    case G::NameCmt:
        FNames.AddComment(*record);
        break;
    case G::Rtd:
        FRtdRecords.Add(WorkbookGlobalsToItem(record));
        return true;
    case G::RecalcId:
        FRecalcId = WorkbookGlobalsAs<TRecalcIdRecord>(record);
        return true;
    case G::WebPub:
        FWebPubRecords.Add(WorkbookGlobalsToItem(record));
        return true;
    case G::WOpt:
        FWOpt = WorkbookGlobalsRaw(record);
        return true;
    case G::BookExt:
        FBookExt = WorkbookGlobalsAs<TBookExtRecord>(record);
        return true;
    case G::FeatHdr:
        FFeatHdrRecords.Add(WorkbookGlobalsToItem(record));
        return true;
    case G::DConn:
        FDConnRecords.Add(WorkbookGlobalsToItem(record));
        return true;
    case G::Theme:
        FThemeRecord = TThemeRecord::CreateFromRecord(std::move(record->Data), nullptr, std::move(record->Continue));
        break;
    case G::CompressPictures:
        FCompressPictures = WorkbookGlobalsAs<TFlagSettingsRecord>(record);
        return true;
    case G::Compat12:
        FCompat12 = WorkbookGlobalsAs<TFlagSettingsRecord>(record);
        return true;
    case G::GuidTypeLib:
        FGuidTypeLib = WorkbookGlobalsRaw(record);
        return true;
    case 0x0D:
        // The word is taken as signed, so a stored 0xFFFF becomes -1 instead of 65535.
        FCalcOptions.CalcMode = static_cast<std::int16_t>(WordValue(*record));
        break;
    case 0x0C:
        FCalcOptions.CalcCount = WordValue(*record);
        break;
    case 0x0F:
        FCalcOptions.RefMode = WordValue(*record) != 0;
        break;
    case 0x11:
        FCalcOptions.Iteration = WordValue(*record) != 0;
        break;
    case 0x5F:
        FCalcOptions.SaveRecalc = WordValue(*record) != 0;
        break;
    case 0x10:
        // The value is an 8-byte double, so WordValue's check for 2 bytes would not be enough.
        if (record->DataSize() < 8) RaiseFileInvalid();
        FCalcOptions.MaxChange = BytesToDouble(record->Data, 0);
        break;
    default:
        // Pivot-cache and data-connection names of the globals.
        if ((id >= 0xD5 && id <= 0xD8 && id != 0xD7) || id == 0xE3 || id == 0x51 || id == 0x52 || id == 0x1B5 ||
            id == 0xC6 || id == 0xC7 || id == 0xC8 || id == 0xC9 || id == 0xCA || id == 0xCB || id == 0xCC ||
            id == 0xCD || id == 0xCE || id == 0x0F1 || id == 0x0F6 || id == 0x122 || id == 0x1BB || id == 0x1C9) {
            // Of the ids 0xD5 to 0xD8 this takes 0xD5, 0xD6 and 0xD8; 0xD7 is excluded and ends in
            // the false return below.
            FPivotCacheRecords.Add(WorkbookGlobalsToItem(record));
            return true;
        }
        if (id >= 0x884 && id <= 0x88A) {
            FMetaDataRecords.Add(WorkbookGlobalsToItem(record));
            return true;
        }
        // An id not known here is left to the caller, which still owns the record.
        return false;
    }
    // Reached by the cases that break: what they needed has been copied or moved out by now.
    record.reset();
    return true;
}

void TWorkbookGlobals::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) {
    // Holds what is needed only during the load, such as the XF extensions. It lives on the stack,
    // so FLoader must be reset on each way out of this method.
    TWorkbookLoader state;
    FLoader = &state;
    loader.BeginGlobals(*this, state);
    try {
        // The loader does the reading and returns true once the section is finished; the work is
        // in the condition, so the body is empty.
        while (!loader.LoadGlobalsRecord(*this, state)) {
        }
    } catch (...) {
        // A failed load still closes the section at the loader and drops the pointer to the local
        // state before the exception goes on. The BOF passed in is not stored in that case.
        loader.EndGlobals(*this);
        FLoader = nullptr;
        throw;
    }
    loader.EndGlobals(*this);
    FLoader = nullptr;
    FInInterfaceBlock = false;
    // Extensions are applied only after the whole section was read, together with the checksum and
    // count found on the way, because they refer to XFs that must all be present.
    if (state.XFExts && !state.XFExts->empty())
        ApplyXFExts(state.XFCrc.get(), state.XFCountRead, state.XFChecksumRead, *state.XFExts);
    // Runs after the extensions are applied. A default BOF is made only if the caller brought
    // none; otherwise the caller's replaces the held one on the next line.
    EnsureRequiredRecords(!bof);
    if (bof) FBOF = std::move(bof);
}

void TWorkbookGlobals::EnsureRequiredRecords(bool createBof) {
    // Existing records are kept, so calling this again adds nothing here. With createBof false a
    // missing BOF stays missing, and the caller has to store one before saving or SaveSections
    // raises SectionNotLoaded.
    if (createBof && !FBOF) FBOF.reset(CreateBOFRecord(4, 0).release());
    if (!FEOF) FEOF.reset(new TEOFRecord());
    if (FWindow1.empty()) FWindow1.push_back(TWindow1Record::CreateDefault());
    // The default cell XF, the Normal style, a font, the outline styles and unique XFs.
    FinishLoadingStyles();
}

// ---- saving and sizes ----

std::int64_t TWorkbookGlobals::SaveOrSize(IDataStream* stream, TSaveData& saveData, std::int32_t sheetIndex) {
    namespace G = TGlobalsRecordId;
    // With a stream the records are written and the result stays 0; without one nothing is written
    // and their sizes are summed. BOF and EOF are left to the callers. A negative sheetIndex means
    // the whole workbook, otherwise only what a save of that one sheet carries. Anything added
    // here must have matching save and size halves, because the sheets' BOF positions are computed
    // from this size.
    const bool whole = sheetIndex < 0;
    std::int64_t total = 0;
    // Optional records may be passed as null and then neither write nor count anything.
    auto record = [&](TBaseRecord* r) {
        if (!r) return;
        if (stream)
            r->SaveToStream(*stream, saveData, 0);
        else
            total += r->TotalSize();
    };
    auto list = [&](TMiscRecordList& l) {
        if (stream)
            l.SaveToStream(*stream, saveData);
        else
            total += l.TotalSize();
    };
    // For parts without a common record interface: the first callable writes, the second gives the
    // size, and just one of them runs. The two must agree byte for byte.
    auto part = [&](auto&& save, auto&& size) {
        if (stream)
            save(*stream);
        else
            total += size();
    };

    // The sharing records are written separately further down, so their size is taken off here;
    // otherwise they would be counted twice.
    part([&](IDataStream& s) { FFileEncryption.SaveWriteProt(s, saveData); },
         [&] { return FFileEncryption.TotalSize(saveData) - FFileEncryption.SharingSize(saveData); });
    // Kept as finished bytes and written unchanged; the size counts exactly these bytes, so no
    // header is added. Empty means there is no such record.
    if (!FilePassRecord.empty()) {
        if (stream)
            stream->WriteRaw(FilePassRecord, static_cast<std::int32_t>(FilePassRecord.size()));
        else
            total += static_cast<std::int64_t>(FilePassRecord.size());
    }
    part(
        [&](IDataStream& s) {
            if (FIsTemplate) WriteTemplateRecord(s);
        },
        [&] { return std::int64_t(TemplateRecordSize(FIsTemplate)); });
    part([&](IDataStream& s) { FFileEncryption.SaveSharing(s, saveData); },
         [&] { return FFileEncryption.SharingSize(saveData); });
    record(FCodePage.get());
    list(FLelRecords);
    part([&](IDataStream& s) { WriteDsfRecord(s); }, [] { return DsfRecordSize(); });
    record(FExcel9File.get());
    // The list of ids covers all sheets and is left out when only one of them is saved.
    if (whole) part([&](IDataStream& s) { FBoundSheets.WriteTabId(s); }, [&] { return FBoundSheets.TabIdSize(); });
    // When this is set, the macro markers that were loaded are neither written nor counted.
    if (!ReplacedMacros) {
        record(FObProj.get());
        record(FObNoMacros.get());
    }
    record(FCodeName.get());
    list(FFnGroupRecords);
    record(FOleSize.get());
    part([&](IDataStream& s) { FWorkbookProtection.SaveToStream(s, saveData); },
         [&] { return FWorkbookProtection.TotalSize(); });
    if (whole) {
        for (auto& w : FWindow1)
            record(w.get());
    } else {
        // A single-sheet save gets a default window, as the loaded ones may point at sheets that
        // are not written. The temporary lives until the end of this statement, long enough for
        // the call.
        record(TWindow1Record::CreateDefault().get());
    }
    // Five records of one word each: the factor 5 in the size has to change with the number of
    // writes here.
    part(
        [&](IDataStream& s) {
            WriteBackupRecord(s, Backup);
            WriteHideObjRecord(s, static_cast<std::uint16_t>(HideObjects));
            WriteDateModeRecord(s, FDates1904);
            WritePrecisionRecord(s, PrecisionAsDisplayed);
            WriteRefreshAllRecord(s, RefreshAll);
        },
        [] { return std::int64_t(5 * WordRecordTotalSize); });
    record(FBookBool.get());
    part([&](IDataStream& s) { GetFonts().SaveToStream(s, saveData); }, [&] { return GetFonts().TotalSize(); });
    part([&](IDataStream& s) { GetFormats().SaveToStream(s, saveData); }, [&] { return GetFormats().TotalSize(); });
    // One call writes the style XFs and the cell XFs together, so the size also takes both lists.
    part([&](IDataStream& s) { GetStyleXF().SaveBiff8(s, saveData, GetCellXF(), *this); },
         [&] { return GetStyleXF().Biff8Size(*this, GetCellXF()); });
    part([&](IDataStream& s) { GetDXF().SaveToStream(s, saveData); }, [&] { return GetDXF().TotalSize(); });
    part([&](IDataStream& s) { GetStyles().SaveToStream(s, saveData); }, [&] { return GetStyles().TotalSize(); });
    part([&](IDataStream& s) { GetTableStyles().SaveToStream(s, saveData); },
         [&] { return GetTableStyles().TotalSize(); });
    record(FPalette.get());
    record(FClrtClient.get());
    list(FPivotCacheRecords);
    list(FDocRouteRecords);
    list(FUserViewRecords);
    part([&](IDataStream& s) { WriteUsesElfsRecord(s, UsesElfs); }, [] { return std::int64_t(WordRecordTotalSize); });
    if (whole) {
        part([&](IDataStream& s) { FBoundSheets.SaveToStream(s, saveData); }, [&] { return FBoundSheets.TotalSize(); });
        list(FMetaDataRecords);
    } else {
        // Only the BOUNDSHEET of the saved sheet goes out, and the metadata records are skipped.
        part([&](IDataStream& s) { FBoundSheets.SaveOne(s, saveData, sheetIndex); },
             [&] { return FBoundSheets.OneSize(sheetIndex); });
    }
    record(FMtrSettings.get());
    record(FForceFullCalculation.get());
    part([&](IDataStream& s) { TGlobalRecordSaver(s, saveData).SaveCountry(FCountry.get()); },
         [&] { return CountryRecordSize(FCountry.get()); });
    part([&](IDataStream& s) { FReferences.SaveToStream(s, saveData); }, [&] { return FReferences.TotalSize(); });
    part([&](IDataStream& s) { FNames.SaveToStream(s, saveData); }, [&] { return FNames.TotalSize(); });
    list(FRtdRecords);
    {
        // Null when no RECALCID was loaded; RecalcIdMode and this record are given to both halves,
        // so they decide on the same basis whether and what to write.
        auto* loaded = dynamic_cast<TRecalcIdRecord*>(FRecalcId.get());
        part([&](IDataStream& s) { WriteRecalcId(s, saveData, RecalcIdMode, loaded); },
             [&] { return RecalcIdSize(RecalcIdMode, loaded); });
    }
    // Drawing groups belong to the whole workbook, so a single-sheet save leaves them out. The
    // header-picture group goes before the main one, and either may be missing.
    if (whole) {
        for (IDrawingGroup* group : {FHeaderImageGroup.get(), FDrawingGroup.get()})
            if (group)
                part([&](IDataStream& s) { group->SaveToStream(s, saveData); },
                     [&] { return group->TotalSize(saveData); });
    }
    // The size depends on the repeatable setting, so sizing and writing must use save data with
    // the same value.
    part([&](IDataStream& s) { FSST.WriteSST(s, saveData); }, [&] { return FSST.TotalSize(saveData.Repeatable); });
    list(FWebPubRecords);
    record(FWOpt.get());
    record(FBookExt.get());
    list(FFeatHdrRecords);
    list(FDConnRecords);
    record(FThemeRecord.get());
    record(FCompressPictures.get());
    record(FCompat12.get());
    record(FGuidTypeLib.get());
    list(FOtherRecords);
    return total;
}

std::int64_t TWorkbookGlobals::GlobalsRecordsSize(const TSaveData& saveData, std::int32_t sheetIndex) {
    // SaveOrSize takes the save data by reference; the copy lets a size be computed from const
    // data without affecting the caller's state.
    TSaveData copy = saveData;
    return SaveOrSize(nullptr, copy, sheetIndex);
}

void TWorkbookGlobals::SaveSections(IDataStream& stream, TSaveData& saveData, std::int32_t sheetIndex) {
    // The checks come before the first write, so a refused save leaves nothing in the stream.
    if (!FBOF || !FEOF) Raise(TEngineError::SectionNotLoaded);
    // A negative index is allowed here and means the whole workbook. With 3 sheets an index of 3
    // raises SheetNumberInvalid with the valid range 0 to 2.
    if (sheetIndex >= 0 && sheetIndex >= GetSheetCount())
        Raise(TEngineError::SheetNumberInvalid, {sheetIndex, 0, GetSheetCount() - 1});
    FBOF->SaveToStream(stream, saveData, 0);
    SaveOrSize(&stream, saveData, sheetIndex);
    FEOF->SaveToStream(stream, saveData, 0);
}

void TWorkbookGlobals::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    // Changes that writing makes to the save data stay in this copy; a caller who needs them has
    // to use SaveSections, which works on its argument directly.
    TSaveData copy = saveData;
    SaveSections(stream, copy, -1);
}

void TWorkbookGlobals::SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange&) {
    // The globals have no cells, so the range is ignored and the whole section is written.
    SaveToStream(stream, saveData);
}

void TWorkbookGlobals::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) {
    // Needs the same frame as SaveSections, then writes a much smaller set: windows, fonts,
    // formats, cell XFs, sheets and names between BOF and EOF. Style XFs, shared strings and the
    // kept records have no part in it.
    if (!FBOF || !FEOF) Raise(TEngineError::SectionNotLoaded);
    FBOF->SaveToPxl(stream, saveData);
    for (const auto& window : FWindow1)
        if (window) window->SaveToPxl(stream, saveData);
    GetFonts().SaveToPxl(stream, saveData);
    GetFormats().SaveToPxl(stream, saveData);
    GetCellXF().SaveToPxl(stream, saveData);
    FBoundSheets.SaveToPxl(stream, saveData);
    FNames.SaveToPxl(stream, saveData);
    FEOF->SaveToPxl(stream, saveData);
}

std::int64_t TWorkbookGlobals::TotalSize(const TSaveData& saveData) {
    // The base section accounts for the BOF and EOF that SaveSections puts around the body, and -1
    // selects the whole workbook.
    return TBaseSection::TotalSize() + GlobalsRecordsSize(saveData, -1);
}

std::int64_t TWorkbookGlobals::TotalRangeSize(const TSaveData& saveData, std::int32_t sheetIndex) {
    const std::int64_t frame = TBaseSection::TotalSize();
    // A negative index must be refused here too, as GlobalsRecordsSize would take it for the whole
    // workbook and return the wrong size.
    if (sheetIndex < 0 || sheetIndex >= GetSheetCount())
        Raise(TEngineError::SheetNumberInvalid, {sheetIndex, 0, GetSheetCount() - 1});
    return frame + GlobalsRecordsSize(saveData, sheetIndex);
}

} // namespace sorvelin::engine
