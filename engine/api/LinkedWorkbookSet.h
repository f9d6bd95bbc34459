#pragma once
// Workbooks whose formulas refer to each other, opened together: a reference
// from one of them to another reads that workbook's cells as they are now, and
// a recalculation of any of them recalculates them all. The set does not own
// the workbook objects added to it, only those its load event hands it; it
// may be freed before or after them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

class TXlsFile;
class TUnsupportedFormulaList;
class TDropoutStack;

// Asked for a workbook the set does not hold: the handler may open it and hand it over.
struct TLoadLinkedFileEventArgs {
    std::u16string FileName;
    std::unique_ptr<TXlsFile> File;
};

class TLinkedWorkbookSet {
public:
    TLinkedWorkbookSet();
    ~TLinkedWorkbookSet();
    TLinkedWorkbookSet(const TLinkedWorkbookSet&) = delete;
    TLinkedWorkbookSet& operator=(const TLinkedWorkbookSet&) = delete;

    // The workbook joins the set under the file name formulas use for it.
    void Add(const std::u16string& fileName, TXlsFile& file);
    // The workbook leaves the set (a workbook object does so when it is freed).
    void Remove(TXlsFile& file);
    // Every workbook leaves the set; those handed over by the load event are freed.
    void Clear();
    const std::vector<TXlsFile*>& Files() const { return FFiles; }

    // The workbook of that name: as given, then by the name without its folder
    // (both ignoring case); else the load event is asked, and a workbook it
    // hands over joins the set. Null when none is found.
    TXlsFile* GetLinkedFile(std::u16string_view fileName);
    std::function<void(TLoadLinkedFileEventArgs&)> OnLoadLinkedFile;

    // Every workbook's formulas back to not calculated, then each workbook
    // recalculated in turn (only those due unless forced).
    void Recalc(bool forced);
    // Every formula of every workbook recalculated; the formulas that cannot be
    // evaluated, in a new list the caller owns.
    std::unique_ptr<TUnsupportedFormulaList> CollectUnsupportedFormulas();
    // Capacity of the calculation chain a recalculation of the set keeps.
    std::int32_t CalcChainDepth = 512;

private:
    void RecalcAll(bool forced, TUnsupportedFormulaList* list, TDropoutStack& chain);
    void Prepare(TXlsFile& file, TDropoutStack* chain);
    TXlsFile* Find(std::u16string_view fileName) const;

    std::vector<TXlsFile*> FFiles;
    std::vector<std::pair<std::u16string, TXlsFile*>> FByName; // names upper-cased
    std::vector<std::unique_ptr<TXlsFile>> FOwned;
    TDropoutStack* FChain = nullptr; // while a recalculation of the set runs
};

} // namespace sorvelin::engine
