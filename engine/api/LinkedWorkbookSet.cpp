/*
 * Ties open workbooks together so that a formula in one can reach another by file name and all of
 * them recalculate as one. Joining records a workbook under a name and points its LinkedWorkbooks
 * back at the set. A recalculation readies the members first, runs them in turn and undoes the
 * preparation on the way out. FChain is set only during such a run, which is how a late joiner is
 * recognised.
 */
#include "engine/api/LinkedWorkbookSet.h"

#include <algorithm>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DropoutStack.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/UnsupportedFormula.h"

namespace sorvelin::engine {

namespace {

// The name without its folder (either separator) and without a drive or URL part.
std::u16string_view FilePart(std::u16string_view name) {
    // For "C:\data\Book2.xls" the last separator is at 7, so the view starts at 8: "Book2.xls".
    const std::size_t cut = name.find_last_of(u"/\\:");
    return cut == std::u16string_view::npos ? name : name.substr(cut + 1);
}

} // namespace

TLinkedWorkbookSet::TLinkedWorkbookSet() = default;

TLinkedWorkbookSet::~TLinkedWorkbookSet() {
    Clear();
}

void TLinkedWorkbookSet::Add(const std::u16string& fileName, TXlsFile& file) {
    // A workbook added under two names is listed once here, so it recalculates once, yet both
    // names find it.
    if (std::find(FFiles.begin(), FFiles.end(), &file) == FFiles.end()) FFiles.push_back(&file);
    FByName.emplace_back(fileName, &file);
    file.LinkedWorkbooks = this;
}

void TLinkedWorkbookSet::Remove(TXlsFile& file) {
    // A workbook that has since joined another set keeps that link.
    if (file.LinkedWorkbooks == this) file.LinkedWorkbooks = nullptr;
    std::erase(FFiles, &file);
    std::erase_if(FByName, [&file](const auto& entry) { return entry.second == &file; });
}

void TLinkedWorkbookSet::Clear() {
    for (TXlsFile* file : FFiles)
        if (file->LinkedWorkbooks == this) file->LinkedWorkbooks = nullptr;
    FFiles.clear();
    FByName.clear();
    // Freed last, because the loop above still reads these workbooks through FFiles.
    FOwned.clear();
}

TXlsFile* TLinkedWorkbookSet::Find(std::u16string_view fileName) const {
    const TStringComparer& same = GetCaseInsensitiveComparer();
    for (const auto& [name, file] : FByName)
        if (same.Equals(name, fileName)) return file;
    return nullptr;
}

TXlsFile* TLinkedWorkbookSet::GetLinkedFile(std::u16string_view fileName) {
    if (fileName.empty()) return nullptr;
    if (TXlsFile* file = Find(fileName)) return file;
    if (TXlsFile* file = Find(FilePart(fileName))) return file;
    if (!OnLoadLinkedFile) return nullptr;
    TLoadLinkedFileEventArgs args;
    args.FileName = std::u16string(fileName);
    OnLoadLinkedFile(args);
    if (!args.File) return nullptr;
    TXlsFile* file = args.File.get();
    FOwned.push_back(std::move(args.File));
    // Registered under the full name asked for, so the next request for it is met by the first
    // lookup without raising the event.
    Add(std::u16string(fileName), *file);
    // A workbook joining while the set recalculates is prepared as the others were.
    if (FChain) Prepare(*file, FChain);
    return file;
}

void TLinkedWorkbookSet::Prepare(TXlsFile& file, TDropoutStack* chain) {
    file.ResetFormulaCalcState();
    TRecalcEntry& entry = file.Recalculation();
    entry.SetRecalculating(true);
    // Passing false attaches the chain but leaves the entry's list alone;
    // RecalcCollectingUnsupported attaches the list for its own pass.
    entry.SetUnsupportedFormulaLists(nullptr, chain, false);
}

void TLinkedWorkbookSet::RecalcAll(bool forced, TUnsupportedFormulaList* list, TDropoutStack& chain) {
    struct TDone {
        TLinkedWorkbookSet& Set;
        // Runs on an exception too, and walks FFiles as it then stands, so workbooks that joined
        // midway are also released. The chain belongs to the caller and must not stay referenced.
        ~TDone() {
            Set.FChain = nullptr;
            for (TXlsFile* file : Set.FFiles) {
                file->Recalculation().SetRecalculating(false);
                file->Recalculation().SetUnsupportedFormulaLists(nullptr, nullptr, true);
            }
        }
    } done{*this};
    FChain = &chain;
    // All are reset before any is calculated, since a formula in the first may read cells of the
    // last.
    for (TXlsFile* file : FFiles)
        Prepare(*file, &chain);
    // Members may join on the way (the load event): walk by index.
    for (std::size_t i = 0; i < FFiles.size(); ++i)
        FFiles[i]->Recalculation().RecalcCollectingUnsupported(forced, list, &chain);
}

void TLinkedWorkbookSet::Recalc(bool forced) {
    TDropoutStack chain(CalcChainDepth);
    RecalcAll(forced, nullptr, chain);
}

std::unique_ptr<TUnsupportedFormulaList> TLinkedWorkbookSet::CollectUnsupportedFormulas() {
    auto list = std::make_unique<TUnsupportedFormulaList>();
    TDropoutStack chain(CalcChainDepth);
    RecalcAll(true, list.get(), chain);
    return list;
}

} // namespace sorvelin::engine
