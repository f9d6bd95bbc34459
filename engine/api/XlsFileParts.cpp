// Workbook parts beside the cells: external workbook references, the kept
// macro storage and shared-workbook streams, and the storages of embedded objects.
#include <algorithm>
#include <optional>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/api/XlsEmbeddedObjects.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"
#include "engine/model/References.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/Ole2File.h"
#include "engine/xlsx/XlsxControls.h"

namespace sorvelin::engine {

namespace {

// Reads and edits the parts of a workbook that live outside its cells: links to other books, the
// macro project, the shared-workbook streams and embedded OLE objects. The kept compound file is
// the common source for all but the links. Removal rewrites it and stores the result back, so
// later calls see the stripped copy. Macro bytes set by a caller are held apart from it and take
// precedence until they are cleared or merged in by KeptStorageWithMacros. For an xlsx save, a
// scoped object swaps each affected sheet's drawing parts for ones with the objects' data, and its
// destructor puts the old parts back.
constexpr std::u16string_view MacroStorageName = u"_VBA_PROJECT_CUR";

// The kept storage again without the named streams and storages.
std::vector<std::uint8_t> WithoutEntries(const std::vector<std::uint8_t>& kept,
                                         std::span<const std::u16string> removed) {
    TMemoryStream source(kept);
    TMemoryStream stripped;
    std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
    // Entries are left out while the file is copied, so the source bytes stay as they were. The
    // result is taken from the output stream only after FinishWrite has closed the write that
    // PrepareForWrite began.
    ole->PrepareForWrite(stripped, u"Workbook", removed);
    ole->FinishWrite();
    return stripped.Data();
}

bool KeptHasStream(const std::vector<std::uint8_t>& kept, std::u16string_view name) {
    // A workbook without a kept file has empty bytes here, which are no compound file to open; the
    // answer is simply no.
    if (kept.empty()) return false;
    TMemoryStream source(kept);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
    return ole->SelectStreamEx(name, true);
}

} // namespace

// ---- external references ----

std::int32_t TXlsFile::GetExternalReferenceCount() {
    CheckActiveSheet();
    const TReferences& references = FImpl->BoundGlobals().References();
    // The workbook's own entry sits in the same list as the external books and is not counted; a
    // negative LocalSupBook means there is no such entry.
    return references.SupBooks().GetCount() - (references.LocalSupBook() >= 0 ? 1 : 0);
}

// Position n (1-based) among the books, the local one skipped.
static std::int32_t ExternalBookPosition(const TReferences& references, std::int32_t n) {
    const std::int32_t count = references.SupBooks().GetCount() - (references.LocalSupBook() >= 0 ? 1 : 0);
    TExcelFile::CheckRange(n, 1, count, TArgumentId::Index);
    std::int32_t p = n - 1;
    // With four books and the local one at position 1, the count is 3: n = 1 gives position 0,
    // while n = 2 gives 1, which reaches the local entry and becomes 2, and n = 3 becomes 3.
    // Positions before the local book need no shift.
    if (references.LocalSupBook() >= 0 && p >= references.LocalSupBook()) p = n;
    return p;
}

std::u16string TXlsFile::GetExternalBookName(std::int32_t n) {
    CheckWorkbookOpen();
    const TReferences& references = FImpl->BoundGlobals().References();
    return references.SupBooks().GetItem(ExternalBookPosition(references, n))->GetBookName();
}

void TXlsFile::SetExternalBookName(std::int32_t n, const std::u16string& fileName) {
    CheckWorkbookOpen();
    const TReferences& references = FImpl->BoundGlobals().References();
    // The position is worked out before the name is tested, so an index out of range is reported
    // ahead of an empty name.
    const std::int32_t p = ExternalBookPosition(references, n);
    if (fileName.empty()) Raise(TEngineError::StringNullOrEmpty, {u"SetLink"});
    references.SupBooks().GetItem(p)->SetBookName(fileName);
}

void TXlsFile::ConvertFormulasToValues(bool onlyExternal, bool recalcFirst) {
    CheckActiveSheet();
    // Recalculation has to come before the conversion: once a formula has been replaced by its
    // value, there is nothing left to recalculate.
    if (recalcFirst) Recalc(false);
    // The active sheet index is 1-based here and the workbook's is 0-based, hence the minus one.
    // Only the active sheet is converted.
    FImpl->Workbook().ConvertFormulasToValues(FImpl->ActiveSheetIndex() - 1, onlyExternal);
}

void TXlsFile::DeleteExternalNames(bool recalcFirst) {
    CheckActiveSheet();
    if (recalcFirst) Recalc(false);
    FImpl->Workbook().DeleteExternalNames();
}

std::int32_t TXlsFile::GetExternSheetIndexForLocalSheet(std::int32_t sheet) {
    CheckActiveSheet();
    CheckSheetIndex(sheet);
    return FImpl->FormulaWorkbook()->GetExternSheetIndexForLocalSheet(sheet);
}

std::int32_t TXlsFile::GetExternSheetIndexForBook(const std::u16string& bookName, const std::u16string& firstSheet,
                                                  const std::u16string& lastSheet) {
    CheckActiveSheet();
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    // An empty last sheet means a reference to a single sheet, so the first name serves as both
    // ends of the range.
    const std::u16string& last = lastSheet.empty() ? firstSheet : lastSheet;
    // A book name leads to an external reference that keeps the sheet names as text. Without one,
    // the names are looked up among this workbook's own sheets.
    if (!bookName.empty()) return globals.References().GetOrAddExternalSheetRef(bookName, firstSheet, last);
    const std::int32_t first = GetSheetIndex(firstSheet, true);
    const std::int32_t second = GetSheetIndex(last, true);
    // GetSheetIndex counts from 1 and the reference table from 0, so a range over the first and
    // third sheets is passed on as 0 and 2.
    return globals.References().GetOrAddLocalSheetRef(globals.GetSheetCount(), first - 1, second - 1);
}

std::int32_t TXlsFile::GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges, std::int32_t& sheet,
                                                   bool& isLocal) {
    CheckActiveSheet();
    return FImpl->FormulaWorkbook()->GetExternSheetIndexFromText(text, allowRanges, sheet, isLocal, true, false, false,
                                                                 false);
}

std::int32_t TXlsFile::GetExternSheetIndexForSheet(std::u16string_view text) {
    std::int32_t sheet = -1;
    bool isLocal = false;
    // Sheet ranges are allowed in the text. The sheet number and the local flag are dropped, as
    // this caller wants the reference index alone.
    return GetExternSheetIndexFromText(text, true, sheet, isLocal);
}

// ---- macros and kept streams ----

bool TXlsFile::HasMacros() {
    CheckActiveSheet();
    return FImpl->BoundGlobals().HasMacros();
}

std::vector<std::uint8_t> TXlsFile::GetMacroStorage() {
    CheckActiveSheet();
    // Macros set by SetMacroStorage win over those in the kept file, which is searched only when
    // none were set.
    if (!FImpl->MacroStorage().empty()) return FImpl->MacroStorage();
    TMemoryStream source(FImpl->KeptStorage());
    std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
    // The path of the storage below the root, as the directory spells them.
    std::u16string path;
    // Paths have the form "\0Root Entry\0storage\0stream". The search from position 1 skips the
    // leading separator, finds the end of the root's name, then the end of the next name. A stream
    // directly below the root has no third separator and is passed over. The first stream found at
    // any depth below the macro storage is enough to give the storage's path.
    for (const std::u16string& stream : ole->GetStreamPaths()) {
        const std::size_t root = stream.find(u'\0', 1);
        if (root == std::u16string::npos) continue;
        const std::size_t end = stream.find(u'\0', root + 1);
        if (end == std::u16string::npos) continue;
        if (TOle2File::CompareEntryNames(std::u16string_view(stream).substr(root + 1, end - root - 1),
                                         MacroStorageName) == 0) {
            path = stream.substr(0, end);
            break;
        }
    }
    // No such storage in the kept file: the caller gets an empty vector, not an error.
    if (path.empty()) return {};
    TMemoryStream out;
    ole->ExtractStorage(path, out);
    return out.Data();
}

void TXlsFile::SetMacroStorage(const std::vector<std::uint8_t>& bytes) {
    // Empty input changes nothing and does not delete macros; RemoveMacros does that.
    if (bytes.empty()) return;
    FImpl->SetMacroStorage(bytes);
    // The flag in the globals must agree with the stored bytes, since HasMacros answers from the
    // flag alone. It is touched only when a workbook is present and the flag is not yet set.
    if (FImpl->HasWorkbook() && !FImpl->BoundGlobals().HasMacros()) FImpl->BoundGlobals().SetHasMacros(true);
}

// Builds a new compound file from two sources: the streams of the kept file without its macro
// entries, then the streams of the macro storage. Dropping the old entries first keeps the new
// project from standing beside the old one.
std::vector<std::uint8_t> TXlsFile::TImpl::KeptStorageWithMacros() const {
    const auto isMacroEntry = [](const std::u16string& name) {
        return TOle2File::CompareEntryNames(name, MacroStorageName) == 0 ||
               TOle2File::CompareEntryNames(name, u"_VBA_PROJECT") == 0;
    };
    std::vector<TCompoundStream> streams;
    for (TCompoundStream& stream : ReadCompoundStreams(FKeptStorage))
        if (!isMacroEntry(stream.Path.front())) streams.push_back(std::move(stream));
    std::vector<TCompoundStream> project = ReadCompoundStreams(FMacroStorage);
    // The storage as File.GetMacroStorage gives it, or a project's streams alone (as an xlsm file keeps them).
    const bool underStorage = std::all_of(project.begin(), project.end(), [](const TCompoundStream& s) {
        return s.Path.size() > 1 && TOle2File::CompareEntryNames(s.Path.front(), MacroStorageName) == 0;
    });
    for (TCompoundStream& stream : project) {
        // A bare project gets the storage name put in front: the path VBA, dir becomes
        // _VBA_PROJECT_CUR, VBA, dir. A wrapped one keeps its paths, as a second prefix would bury
        // it one level too deep.
        if (!underStorage) stream.Path.insert(stream.Path.begin(), std::u16string(MacroStorageName));
        streams.push_back(std::move(stream));
    }
    // The root's class id is carried over from the kept file, because the file is built anew from
    // streams, which do not include it.
    return BuildCompoundFile(streams, ReadRootClassId(FKeptStorage));
}

void TXlsFile::RemoveMacros() {
    CheckActiveSheet();
    FImpl->BoundGlobals().SetHasMacros(false);
    // The set macros and the kept ones must both go. With only these bytes cleared,
    // GetMacroStorage would fall back to the kept file and return the project found there.
    FImpl->SetMacroStorage({});
    if (FImpl->KeptStorage().empty()) return;
    const std::u16string removed[] = {std::u16string(MacroStorageName), u"_VBA_PROJECT"};
    FImpl->SetKeptStorage(WithoutEntries(FImpl->KeptStorage(), removed));
}

bool TXlsFile::HasSharedWorkbookStreams() {
    CheckActiveSheet();
    // The "User Names" stream alone decides the answer; "Revision Log" is not looked at, though
    // RemoveSharedWorkbookStreams drops both.
    return KeptHasStream(FImpl->KeptStorage(), u"User Names");
}

void TXlsFile::RemoveSharedWorkbookStreams() {
    CheckActiveSheet();
    if (FImpl->KeptStorage().empty()) return;
    const std::u16string removed[] = {u"User Names", u"Revision Log"};
    FImpl->SetKeptStorage(WithoutEntries(FImpl->KeptStorage(), removed));
}

// ---- embedded objects ----

namespace {

// The program id of an OLE object's description stream: after its 28-byte header, the user type
// and the clipboard format, a length-prefixed text; empty where the stream holds none.
std::u16string CompObjProgId(const std::vector<std::uint8_t>& bytes) {
    // Traced with a 10-byte user type, no clipboard format and "Excel.Sheet.12": the first length
    // is read at 28, the text ends at 42, the zero format length moves on to 46, and the id's
    // length of 15, with its closing zero, leaves the text starting at 50.
    std::size_t at = 28;
    const auto length = [&](std::uint32_t& value) {
        // Each length is read only if its four bytes are there. On success the position is at most
        // the size, so the subtractions from the size that follow cannot wrap around.
        if (at + 4 > bytes.size()) return false;
        value = LoadLittleEndian<std::uint32_t>(bytes.data() + at);
        at += 4;
        return true;
    };
    std::uint32_t n = 0;
    if (!length(n) || n > bytes.size() - at) return {};
    at += n;
    // The clipboard format: none (0), a standard one by number (-1, -2), or a name.
    if (!length(n)) return {};
    // A standard format is followed by a four-byte number. This step is not checked against the
    // end here, but the next length read fails if the position has passed it.
    if (n == 0xFFFFFFFFu || n == 0xFFFFFFFEu)
        at += 4;
    else if (n > bytes.size() - at)
        return {};
    else
        at += n;
    // The length includes the closing zero. A missing, empty or overlong id yields an empty
    // result, so the object goes on without a program id.
    if (!length(n) || n == 0 || n > 40 || n > bytes.size() - at) return {};
    std::u16string id;
    for (std::size_t i = 0; i < n && bytes[at + i] != 0; ++i) {
        // A program id is plain ASCII; anything else is no program id.
        if (bytes[at + i] < 0x20 || bytes[at + i] > 0x7E) return {};
        id += static_cast<char16_t>(bytes[at + i]);
    }
    return id;
}

} // namespace

// Swaps in drawing parts that carry the embedded objects for as long as this object lives. The
// saved list holds plain pointers to the sheets, so the workbook and those sheets must outlive it.
// The two lambdas share one opened compound file and hand object data and control data to
// XlsxPartsWithXlsOleObjects on request.
TXlsOleObjectsForXlsx::TXlsOleObjectsForXlsx(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage,
                                             IFormulaWorkbook* formulas, bool strict) {
    // The kept file is opened when the first object asks for its data.
    TMemoryStream source(keptStorage);
    // Declared after the stream it reads from, so it is destroyed first.
    std::unique_ptr<TOle2File> ole;
    std::vector<std::u16string> paths;
    std::optional<std::vector<std::uint8_t>> controlsStream;
    const auto controls = [&]() -> const std::vector<std::uint8_t>& {
        if (controlsStream) return *controlsStream;
        // The value is set before the reading starts, so a missing or damaged stream is remembered
        // as empty and not tried again for the next sheet.
        controlsStream.emplace();
        try {
            if (!keptStorage.empty()) {
                if (!ole) ole = TOle2File::Create(source);
                if (ole->SelectStreamEx(u"Ctls", true) && ole->Size() > 0) {
                    controlsStream->resize(static_cast<std::size_t>(ole->Size()));
                    ole->Read(controlsStream->data(), ole->Size());
                }
            }
        } catch (const Exception& e) {
            TraceDropped(u"control stream", u"Ctls", e);
            // A damaged stream leaves the controls the pictures they show.
            controlsStream->clear();
        }
        return *controlsStream;
    };
    const auto storage = [&](std::u16string_view name) -> TXlsObjectStorage {
        TXlsObjectStorage result;
        if (keptStorage.empty()) return result;
        try {
            if (!ole) ole = TOle2File::Create(source);
            // The directory is listed once and reused for later objects.
            if (paths.empty()) paths = ole->GetStreamPaths();
            // "\0Root Entry\0storage\0stream": a stream below a storage of the name.
            for (const std::u16string& stream : paths) {
                const std::size_t root = stream.find(u'\0', 1);
                const std::size_t end = root == std::u16string::npos ? root : stream.find(u'\0', root + 1);
                // In "\0Root Entry\0MBD1\0Package" the separators are at 0, 11 and 16, so the name
                // compared is the four characters from 12. Streams at the root, with no third
                // separator, are skipped.
                if (end == std::u16string::npos ||
                    TOle2File::CompareEntryNames(std::u16string_view(stream).substr(root + 1, end - root - 1), name) !=
                        0)
                    continue;
                const std::u16string path = stream.substr(0, end);
                TMemoryStream out;
                ole->ExtractStorage(path, out);
                result.File = out.Data();
                if (ole->SelectStreamEx(path + u'\0' + u"\u0001CompObj", true)) {
                    std::vector<std::uint8_t> description(
                        static_cast<std::size_t>(std::min<std::int64_t>(ole->Size(), 4096)));
                    if (!description.empty())
                        ole->Read(description.data(), static_cast<std::int64_t>(description.size()));
                    result.ProgId = CompObjProgId(description);
                }
                if (ole->SelectStreamEx(path + u'\0' + u"Package", true) && ole->Size() > 0) {
                    result.Package.resize(static_cast<std::size_t>(ole->Size()));
                    ole->Read(result.Package.data(), ole->Size());
                }
                // The first matching stream is enough, because ExtractStorage was given the path
                // of the storage that holds it. Later streams of that storage would only repeat
                // the work.
                return result;
            }
        } catch (const Exception& e) {
            TraceDropped(u"embedded object", name, e);
            // A damaged storage leaves the object the picture it shows.
        }
        // Reached when no storage has the name or reading failed. A half-filled result is
        // discarded, so the caller gets a complete object or an empty one.
        return {};
    };
    TSheetList& sheets = workbook.Sheets();
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        TSheet& sheet = sheets.GetItem(i);
        std::shared_ptr<const TXlsxKeptSheetParts> parts;
        try {
            parts = XlsxPartsWithXlsOleObjects(sheet, storage, controls, formulas, strict);
        } catch (const Exception& e) {
            TraceDropped(u"drawing object", u"sheet drawing", e);
            // A drawing too damaged to place its objects keeps them as the pictures they show: the
            // save goes on.
        }
        // A sheet without new parts is left alone and not recorded, so the destructor does not
        // touch it.
        if (!parts) continue;
        // The old parts are moved into the list before the new ones are assigned; the other way
        // round they would be lost.
        FSaved.emplace_back(&sheet, std::move(sheet.XlsxKeptParts));
        sheet.XlsxKeptParts = std::move(parts);
    }
}

// Gives each changed sheet its earlier parts back, so the objects added for the save do not stay
// in the workbook.
TXlsOleObjectsForXlsx::~TXlsOleObjectsForXlsx() {
    for (auto& [sheet, parts] : FSaved)
        sheet->XlsxKeptParts = std::move(parts);
}

} // namespace sorvelin::engine
