// Workbook parts beside the cells: external workbook references, the kept
// macro storage and shared-workbook streams.
#include <algorithm>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/api/XlsFileSheetAccess.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"
#include "engine/model/References.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/Ole2File.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view MacroStorageName = u"_VBA_PROJECT_CUR";

// The kept storage again without the named streams and storages.
std::vector<std::uint8_t> WithoutEntries(const std::vector<std::uint8_t>& kept,
                                         std::span<const std::u16string> removed) {
    TMemoryStream source(kept);
    TMemoryStream stripped;
    std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
    ole->PrepareForWrite(stripped, u"Workbook", removed);
    ole->FinishWrite();
    return stripped.Data();
}

bool KeptHasStream(const std::vector<std::uint8_t>& kept, std::u16string_view name) {
    if (kept.empty()) return false;
    TMemoryStream source(kept);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
    return ole->SelectStreamEx(name, true);
}

} // namespace

// ---- external references ----

std::int32_t TXlsFile::GetExternalReferenceCount() {
    CheckActiveSheet();
    const TReferences& references = BoundGlobals().References();
    return references.SupBooks().GetCount() - (references.LocalSupBook() >= 0 ? 1 : 0);
}

// Position n (1-based) among the books, the local one skipped.
static std::int32_t ExternalBookPosition(const TReferences& references, std::int32_t n) {
    const std::int32_t count = references.SupBooks().GetCount() - (references.LocalSupBook() >= 0 ? 1 : 0);
    TExcelFile::CheckRange(n, 1, count, TArgumentId::Index);
    std::int32_t p = n - 1;
    if (references.LocalSupBook() >= 0 && p >= references.LocalSupBook()) p = n;
    return p;
}

std::u16string TXlsFile::GetExternalBookName(std::int32_t n) {
    CheckWorkbookOpen();
    const TReferences& references = BoundGlobals().References();
    return references.SupBooks().GetItem(ExternalBookPosition(references, n))->GetBookName();
}

void TXlsFile::SetExternalBookName(std::int32_t n, const std::u16string& fileName) {
    CheckWorkbookOpen();
    const TReferences& references = BoundGlobals().References();
    const std::int32_t p = ExternalBookPosition(references, n);
    if (fileName.empty()) RaiseAdapterError(63, {u"SetLink"});
    references.SupBooks().GetItem(p)->SetBookName(fileName);
}

void TXlsFile::ConvertFormulasToValues(bool onlyExternal, bool recalcFirst) {
    CheckActiveSheet();
    if (recalcFirst) Recalc(false);
    FWorkbook->ConvertFormulasToValues(FActiveSheetIndex - 1, onlyExternal);
}

void TXlsFile::DeleteExternalNames(bool recalcFirst) {
    CheckActiveSheet();
    if (recalcFirst) Recalc(false);
    FWorkbook->DeleteExternalNames();
}

std::int32_t TXlsFile::GetExternSheetIndexForLocalSheet(std::int32_t sheet) {
    CheckActiveSheet();
    CheckSheetIndex(sheet);
    return FFormulaWorkbook->GetExternSheetIndexForLocalSheet(sheet);
}

std::int32_t TXlsFile::GetExternSheetIndexForBook(const std::u16string& bookName, const std::u16string& firstSheet,
                                                  const std::u16string& lastSheet) {
    CheckActiveSheet();
    TWorkbookGlobals& globals = BoundGlobals();
    const std::u16string& last = lastSheet.empty() ? firstSheet : lastSheet;
    if (!bookName.empty()) return globals.References().GetOrAddExternalSheetRef(bookName, firstSheet, last);
    const std::int32_t first = GetSheetIndex(firstSheet, true);
    const std::int32_t second = GetSheetIndex(last, true);
    return globals.References().GetOrAddLocalSheetRef(globals.GetSheetCount(), first - 1, second - 1);
}

std::int32_t TXlsFile::GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges, std::int32_t& sheet,
                                                   bool& isLocal) {
    CheckActiveSheet();
    return FFormulaWorkbook->GetExternSheetIndexFromText(text, allowRanges, sheet, isLocal, true, false, false, false);
}

std::int32_t TXlsFile::GetExternSheetIndexForSheet(std::u16string_view text) {
    std::int32_t sheet = -1;
    bool isLocal = false;
    return GetExternSheetIndexFromText(text, true, sheet, isLocal);
}

// ---- macros and kept streams ----

bool TXlsFile::HasMacros() {
    CheckActiveSheet();
    return BoundGlobals().HasMacros();
}

std::vector<std::uint8_t> TXlsFile::GetMacroStorage() {
    CheckActiveSheet();
    if (!MacroStorage.empty()) return MacroStorage;
    TMemoryStream source(KeptStorage);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
    // The path of the storage below the root, as the directory spells them.
    std::u16string path;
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
    if (path.empty()) return {};
    TMemoryStream out;
    ole->ExtractStorage(path, out);
    return out.Data();
}

void TXlsFile::SetMacroStorage(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    MacroStorage = bytes;
    if (FWorkbook && !BoundGlobals().HasMacros()) BoundGlobals().SetHasMacros(true);
}

std::vector<std::uint8_t> TXlsFile::KeptStorageWithMacros() const {
    const auto isMacroEntry = [](const std::u16string& name) {
        return TOle2File::CompareEntryNames(name, MacroStorageName) == 0 ||
               TOle2File::CompareEntryNames(name, u"_VBA_PROJECT") == 0;
    };
    std::vector<TCompoundStream> streams;
    for (TCompoundStream& stream : ReadCompoundStreams(KeptStorage))
        if (!isMacroEntry(stream.Path.front())) streams.push_back(std::move(stream));
    std::vector<TCompoundStream> project = ReadCompoundStreams(MacroStorage);
    // The storage as GetMacroStorage gives it, or a project's streams alone (as an xlsm file keeps them).
    const bool underStorage = std::all_of(project.begin(), project.end(), [](const TCompoundStream& s) {
        return s.Path.size() > 1 && TOle2File::CompareEntryNames(s.Path.front(), MacroStorageName) == 0;
    });
    for (TCompoundStream& stream : project) {
        if (!underStorage) stream.Path.insert(stream.Path.begin(), std::u16string(MacroStorageName));
        streams.push_back(std::move(stream));
    }
    return BuildCompoundFile(streams, ReadRootClassId(KeptStorage));
}

void TXlsFile::RemoveMacros() {
    CheckActiveSheet();
    BoundGlobals().SetHasMacros(false);
    MacroStorage.clear();
    if (KeptStorage.empty()) return;
    const std::u16string removed[] = {std::u16string(MacroStorageName), u"_VBA_PROJECT"};
    KeptStorage = WithoutEntries(KeptStorage, removed);
}

bool TXlsFile::HasSharedWorkbookStreams() {
    CheckActiveSheet();
    return KeptHasStream(KeptStorage, u"User Names");
}

void TXlsFile::RemoveSharedWorkbookStreams() {
    CheckActiveSheet();
    if (KeptStorage.empty()) return;
    const std::u16string removed[] = {u"User Names", u"Revision Log"};
    KeptStorage = WithoutEntries(KeptStorage, removed);
}

} // namespace sorvelin::engine
