// Workbook, shared-workbook and sheet protection, protected ranges, the write
// reservation and the write-access user name. Only verifiers are kept.
#include <array>
#include <limits>

#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/FeatHdrRecord.h"
#include "engine/model/SheetProtection.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

// The allowed-action fields in the order of the protection feature's bits 2 to 14.
constexpr std::array<bool TSheetProtectionOptions::*, 13> AllowedFlags = {
    &TSheetProtectionOptions::CellFormatting,     &TSheetProtectionOptions::ColumnFormatting,
    &TSheetProtectionOptions::RowFormatting,      &TSheetProtectionOptions::InsertColumns,
    &TSheetProtectionOptions::InsertRows,         &TSheetProtectionOptions::InsertHyperlinks,
    &TSheetProtectionOptions::DeleteColumns,      &TSheetProtectionOptions::DeleteRows,
    &TSheetProtectionOptions::SelectLockedCells,  &TSheetProtectionOptions::SortCellRange,
    &TSheetProtectionOptions::EditAutoFilters,    &TSheetProtectionOptions::EditPivotTables,
    &TSheetProtectionOptions::SelectUnlockedCells};

// Callers in this document all call SetProtected right after creating the record, so the initial
// false never outlasts the call that made it.
std::unique_ptr<TBaseProtectRecord> NewProtect(std::int32_t id) {
    return std::make_unique<TBaseProtectRecord>(id, false);
}

// Each bound moved by delta, checked for overflow.
TXlsCellRange ProtectionShifted(const TXlsCellRange& r, std::int32_t delta) {
    // The sum is made in 64 bits so that a result outside the 32-bit range can be seen before it
    // is narrowed. With v = -2147483648 and delta = -1, s is -2147483649 and the call raises
    // instead of wrapping round to a large positive bound.
    auto add = [&](std::int32_t v) {
        const std::int64_t s = static_cast<std::int64_t>(v) + delta;
        if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max())
            Raise(TEngineError::InternalError);
        return static_cast<std::int32_t>(s);
    };
    TXlsCellRange out = r;
    out.Top = add(r.Top);
    out.Left = add(r.Left);
    out.Bottom = add(r.Bottom);
    out.Right = add(r.Right);
    return out;
}

// Converts between the caller's 1-based cells and the stored 0-based ones: delta is 1 on the way
// out (GetProtectedRange) and -1 on the way in (AddProtectedRange). Only the cell bounds change,
// in a copy; the argument stays as it was.
TProtectedRange ShiftedRange(const TProtectedRange& range, std::int32_t delta) {
    TProtectedRange out = range;
    for (TXlsCellRange& r : out.Ranges)
        r = ProtectionShifted(r, delta);
    return out;
}

} // namespace

// ---- workbook ----

void TXlsFile::SetWorkbookPassword(const std::u16string& password, const TWorkbookProtectionOptions& options) {
    CheckActiveSheet();
    TWorkbookProtection& protection = FImpl->BoundGlobals().WorkbookProtection();
    // An existing record is reused and only its password is replaced.
    if (!protection.Password) protection.Password = std::make_unique<TPasswordRecord>();
    protection.Password->SetPassword(password);
    // Setting a password also overwrites both the structure and the window flag with the given
    // options, so a caller who wants to keep the current ones must read them first.
    SetWorkbookProtectionOptions(options);
}

bool TXlsFile::GetHasWorkbookPassword() {
    CheckActiveSheet();
    return FImpl->BoundGlobals().WorkbookProtection().HasWorkbookPassword();
}

TWorkbookProtectionOptions TXlsFile::GetWorkbookProtectionOptions() {
    CheckActiveSheet();
    const TWorkbookProtection& protection = FImpl->BoundGlobals().WorkbookProtection();
    // The values fill the structure by position, window first and structure second. Both are bool,
    // so swapping them would still compile and silently exchange the two settings.
    return {TBaseProtectRecord::IsOn(protection.WindowProtect.get()),
            TBaseProtectRecord::IsOn(protection.Protect.get())};
}

void TXlsFile::SetWorkbookProtectionOptions(const TWorkbookProtectionOptions& options) {
    CheckActiveSheet();
    TWorkbookProtection& protection = FImpl->BoundGlobals().WorkbookProtection();
    // Both records are created even when their option is false, so after this call each setting is
    // stored explicitly as on or off.
    if (!protection.Protect) protection.Protect = NewProtect(TProtectionRecordId::Protect);
    if (!protection.WindowProtect) protection.WindowProtect = NewProtect(TProtectionRecordId::WindowProtect);
    protection.Protect->SetProtected(options.Structure);
    protection.WindowProtect->SetProtected(options.Window);
}

void TXlsFile::SetSharedWorkbookPassword(const std::u16string& password, bool isProtected) {
    CheckActiveSheet();
    TWorkbookProtection& protection = FImpl->BoundGlobals().WorkbookProtection();
    // The password and the on/off state of shared-workbook protection live in two separate
    // records, each created on first use. The id passed here sets this record apart from the
    // workbook password's, which is built without one.
    if (!protection.Prot4RevPass)
        protection.Prot4RevPass = std::make_unique<TPasswordRecord>(TProtectionRecordId::Prot4RevPass);
    protection.Prot4RevPass->SetPassword(password);
    SetSharedWorkbookProtected(isProtected);
}

bool TXlsFile::GetHasSharedWorkbookPassword() {
    CheckActiveSheet();
    return FImpl->BoundGlobals().WorkbookProtection().HasSharedWorkbookPassword();
}

bool TXlsFile::GetSharedWorkbookProtected() {
    CheckActiveSheet();
    return TBaseProtectRecord::IsOn(FImpl->BoundGlobals().WorkbookProtection().Prot4Rev.get());
}

void TXlsFile::SetSharedWorkbookProtected(bool value) {
    CheckActiveSheet();
    TWorkbookProtection& protection = FImpl->BoundGlobals().WorkbookProtection();
    if (!protection.Prot4Rev) protection.Prot4Rev = NewProtect(TProtectionRecordId::Prot4Rev);
    // Turning protection off keeps the record with its flag cleared and leaves the password record
    // untouched.
    protection.Prot4Rev->SetProtected(value);
}

// ---- the active sheet ----

void TXlsFile::SetSheetPassword(const std::u16string& password, const TSheetProtectionOptions& options) {
    TSheetProtection& protection = ActiveSheetOf(*this).Protection();
    if (!protection.Password()) protection.SetPassword(std::make_unique<TPasswordRecord>());
    protection.Password()->SetPassword(password);
    SetSheetProtectionOptions(options);
}

bool TXlsFile::GetHasSheetPassword() {
    const TSheetProtection& protection = ActiveSheetOf(*this).Protection();
    // A password record may exist without holding a password, so its presence alone is not enough.
    return protection.Password() && protection.Password()->HasPassword();
}

// Reads the separate protection records first, then lets the feature record, when there is one,
// override objects and scenarios and supply the allowed actions. Contents comes from its own
// record in both cases.
TSheetProtectionOptions TXlsFile::GetSheetProtectionOptions() {
    const TSheetProtection& protection = ActiveSheetOf(*this).Protection();
    TSheetProtectionOptions options;
    options.Contents = TBaseProtectRecord::IsOn(protection.Protect());
    // A missing object or scenario record counts as protected, not as unprotected.
    options.Objects = !protection.ObjProtect() || protection.ObjProtect()->IsProtected();
    options.Scenarios = !protection.ScenProtect() || protection.ScenProtect()->IsProtected();
    if (const auto* flags = dynamic_cast<const TSheetProtectRecord*>(protection.SheetProtect())) {
        // Bits 0 and 1 state what is allowed while the options state what is protected, hence the
        // negation: a set bit 0 gives Objects = false.
        options.Objects = !flags->GetFlag(0);
        options.Scenarios = !flags->GetFlag(1);
        // Entry i of the table maps to bit i + 2, from CellFormatting at bit 2 to
        // SelectUnlockedCells at bit 14. Reordering the table would change the meaning of stored
        // flags.
        for (std::size_t i = 0; i < AllowedFlags.size(); ++i)
            options.*AllowedFlags[i] = flags->GetFlag(static_cast<std::int32_t>(i) + 2);
    } else {
        // Without a feature record both kinds of selection are allowed, and the other actions keep
        // the defaults of the options type.
        options.SelectLockedCells = true;
        options.SelectUnlockedCells = true;
    }
    return options;
}

// Objects and scenarios are written twice, to their own records and to the feature bits. The two
// must agree, because the getter prefers the bits when they exist.
void TXlsFile::SetSheetProtectionOptions(const TSheetProtectionOptions& options) {
    TSheetProtection& protection = ActiveSheetOf(*this).Protection();
    if (!protection.Protect()) protection.SetProtect(NewProtect(TSheetProtection::ProtectId));
    if (!protection.ScenProtect()) protection.SetScenProtect(NewProtect(TSheetProtection::ScenProtectId));
    if (!protection.ObjProtect()) protection.SetObjProtect(NewProtect(TSheetProtection::ObjProtectId));
    // The type is tested, not just presence: a record of another kind in this slot is replaced,
    // which the unchecked use of the cast pointer further down relies on.
    if (!dynamic_cast<TSheetProtectRecord*>(protection.SheetProtect()))
        protection.SetSheetProtect(TRecordPtr(TSheetProtectRecord::CreateNew().release()));
    protection.Protect()->SetProtected(options.Contents);
    protection.ObjProtect()->SetProtected(options.Objects);
    protection.ScenProtect()->SetProtected(options.Scenarios);
    auto* flags = dynamic_cast<TSheetProtectRecord*>(protection.SheetProtect());
    flags->SetFlag(0, !options.Objects);
    flags->SetFlag(1, !options.Scenarios);
    for (std::size_t i = 0; i < AllowedFlags.size(); ++i)
        flags->SetFlag(static_cast<std::int32_t>(i) + 2, options.*AllowedFlags[i]);
}

std::int32_t TXlsFile::GetProtectedRangeCount() {
    return ActiveSheetOf(*this).Protection().ProtectedRanges().Count();
}

TProtectedRange TXlsFile::GetProtectedRange(std::int32_t index) {
    const TProtectedRangeList& list = ActiveSheetOf(*this).Protection().ProtectedRanges();
    // With an empty list the permitted span is 1 to 0, so no index passes.
    CheckRange(index, 1, list.Count(), TArgumentId::Index);
    return ShiftedRange(list.GetItem(index - 1), 1);
}

// The caller's range is left unchanged; a range starting at row 1 is stored with Top = 0.
void TXlsFile::AddProtectedRange(const TProtectedRange& range) {
    TProtectedRangeList& list = ActiveSheetOf(*this).Protection().ProtectedRanges();
    TProtectedRange copy = range;
    copy.SetRanges(&range.Ranges);
    list.Add(ShiftedRange(copy, -1));
}

void TXlsFile::DeleteProtectedRange(std::int32_t index) {
    TProtectedRangeList& list = ActiveSheetOf(*this).Protection().ProtectedRanges();
    CheckRange(index, 1, list.Count(), TArgumentId::Index);
    list.Delete(index - 1);
}

void TXlsFile::ClearProtectedRanges() {
    ActiveSheetOf(*this).Protection().ProtectedRanges().Clear();
}

// ---- the file ----

void TXlsFile::SetWriteReservationPassword(const std::u16string& password, bool readOnlyRecommended,
                                           const std::u16string& userName) {
    CheckActiveSheet();
    TFileEncryption& file = FImpl->BoundGlobals().FileEncryption();
    // An empty password removes the whole reservation, including the read-only recommendation and
    // the user name; the other two arguments are then ignored.
    if (password.empty()) {
        file.WriteProt.reset();
        file.FileSharing.reset();
        return;
    }
    // This record has no content: its presence is the information. Both records are built anew, so
    // nothing of an earlier reservation survives.
    file.WriteProt = std::make_unique<TxBaseRecord>(TProtectionRecordId::WriteProt, TBytes());
    file.FileSharing = std::make_unique<TFileSharingRecord>(readOnlyRecommended, false, userName, password);
}

bool TXlsFile::GetHasWriteReservation() {
    CheckActiveSheet();
    const TFileEncryption& file = FImpl->BoundGlobals().FileEncryption();
    // Both records are required, since SetReadOnlyRecommended can create the sharing record alone,
    // and a recommendation is not a reservation.
    return file.WriteProt && file.FileSharing;
}

bool TXlsFile::GetReadOnlyRecommended() {
    CheckActiveSheet();
    const TFileEncryption& file = FImpl->BoundGlobals().FileEncryption();
    return file.FileSharing && file.FileSharing->GetReadOnlyRecommended();
}

void TXlsFile::SetReadOnlyRecommended(bool value) {
    CheckActiveSheet();
    TFileEncryption& file = FImpl->BoundGlobals().FileEncryption();
    // An existing record is edited in place, so its user name and password are not passed again.
    // Otherwise one is created even for false, and WriteProt is not touched.
    if (file.FileSharing)
        file.FileSharing->SetReadOnlyRecommended(value);
    else
        file.FileSharing = std::make_unique<TFileSharingRecord>(value, true, u"", u"0");
}

std::u16string TXlsFile::GetWriteAccessUserName() {
    // Having no loaded workbook gives an empty name here, without the active-sheet check the other
    // workbook-wide calls make. HasWorkbook is tested first because the second test already uses
    // the workbook.
    if (!FImpl->HasWorkbook() || !FImpl->Workbook().Loaded()) return {};
    const TFileEncryption& file = FImpl->BoundGlobals().FileEncryption();
    return file.WriteAccess ? file.WriteAccess->GetUserName() : std::u16string();
}

void TXlsFile::SetWriteAccessUserName(const std::u16string& name) {
    if (!FImpl->HasWorkbook() || !FImpl->Workbook().Loaded()) return;
    TFileEncryption& file = FImpl->BoundGlobals().FileEncryption();
    // The name is changed only when the record exists; none is created, so otherwise the call has
    // no effect and the getter still returns an empty string.
    if (file.WriteAccess) file.WriteAccess->SetUserName(name);
}

} // namespace sorvelin::engine
