/*
 * Decides whether a workbook recalculates, runs the pass through its host, and keeps what the
 * evaluator needs meanwhile: the state stack, the current cell, and the list and chain for
 * unsupported formulas. The mode and flags live in the host and are changed by reference. A
 * workbook in a linked set hands the work to the set, which calls back into
 * RecalcCollectingUnsupported for each member. Function lookups go through three registries, of
 * which the process-wide one is used under its lock.
 */
#include "engine/api/RecalcEntry.h"

#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// Clears the recalculating flag on every way out.
struct TRecalculatingScope {
    TRecalcEntry& Entry;
    explicit TRecalculatingScope(TRecalcEntry& entry) : Entry(entry) { Entry.SetRecalculating(true); }
    ~TRecalculatingScope() { Entry.SetRecalculating(false); }
};

// Detaches the list and chain on every way out.
struct TAttachedLists {
    // The destructor sets both to null rather than restoring an earlier pair, so these scopes are
    // not meant to nest.
    TRecalcEntry& Entry;
    TAttachedLists(TRecalcEntry& entry, TUnsupportedFormulaList* list, TDropoutStack* chain) : Entry(entry) {
        Entry.SetUnsupportedFormulaLists(list, chain, true);
    }
    ~TAttachedLists() { Entry.SetUnsupportedFormulaLists(nullptr, nullptr, true); }
};

} // namespace

// Always and OnEveryChange are due whatever the flag says; Manual is never due, so it calculates
// only when forced.
bool TRecalcEntry::ShouldRecalc() const {
    const std::int32_t mode = FHost.RecalcModeSetting();
    return (mode == TRecalcMode::WhenNeeded && FHost.NeedsRecalcSetting()) || mode == TRecalcMode::Always ||
           mode == TRecalcMode::OnEveryChange;
}

void TRecalcEntry::Recalc(bool forced) {
    std::lock_guard<std::recursive_mutex> guard(FHost.RecalcLock());
    FHost.CheckActiveSheet();
    // A cell written by the recalculation's own thread while it runs (mode 3)
    // leaves the flag set: the pass under way reads the new value where it
    // still has to, and no second pass starts over formulas being calculated.
    if (FHost.RecalculatingSetting()) {
        // Written directly: in mode 3 SetNeedsRecalc(true) would call Recalc again, which would
        // land here again without end.
        FHost.NeedsRecalcSetting() = true;
        return;
    }
    // Comes before the recalculating flag is set, because the set raises and clears that flag on
    // each member itself.
    if (FHost.RecalcLinked(forced)) return;
    FStack.clear();
    TRecalculatingScope scope(*this);
    if (forced || ShouldRecalc()) {
        FHost.ResetCalcState();
        TAttachedLists lists(*this, nullptr, nullptr);
        FHost.CalcAllSheets(nullptr, nullptr);
    }
    // Passing false cannot start another pass; it clears the flag and marks the conditional
    // formats stale.
    SetNeedsRecalc(false);
}

// One member's share of a linked recalculation. It neither resets the calculation state nor sets
// the recalculating flag; the set's Prepare has to do both beforehand.
void TRecalcEntry::RecalcCollectingUnsupported(bool forced, TUnsupportedFormulaList* list, TDropoutStack* chain) {
    if (forced || ShouldRecalc()) {
        TAttachedLists lists(*this, list, chain);
        FHost.CalcAllSheets(list, chain);
    }
    SetNeedsRecalc(false);
}

std::unique_ptr<TUnsupportedFormulaList> TRecalcEntry::CollectUnsupportedFormulas() {
    FHost.CheckActiveSheet();
    if (auto linked = FHost.CollectLinked()) return linked;
    TRecalculatingScope scope(*this);
    auto list = std::make_unique<TUnsupportedFormulaList>();
    // Declared before the scope that attaches it, so it is detached before it is destroyed.
    TDropoutStack chain(FCalcChainDepth);
    FHost.ResetCalcState();
    TAttachedLists lists(*this, list.get(), &chain);
    FHost.CalcAllSheets(list.get(), &chain);
    return list;
}

void TRecalcEntry::SetNeedsRecalc(bool value) {
    FHost.NeedsRecalcSetting() = value;
    FHost.InvalidateConditionalFormats();
    // In mode 3 marking the workbook as changed recalculates it at once, before this call returns.
    if (value && FHost.RecalcModeSetting() == TRecalcMode::OnEveryChange) Recalc(true);
}

void TRecalcEntry::SetRecalcMode(std::int32_t mode) {
    // The mode has to be chosen while the workbook is still without sheets.
    if (FHost.WorkbookSheetCount() > 0) Raise(TEngineError::RecalcModeAfterOpen);
    FHost.RecalcModeSetting() = mode;
}

void TRecalcEntry::PopCalcState() {
    // Checked first because pop_back on an empty vector is undefined.
    if (FStack.empty()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FStack.pop_back();
}

void TRecalcEntry::AddUnsupportedFormula(std::int32_t kind, std::u16string_view functionName) {
    // Outside a collecting pass there is no list, and the report is dropped.
    if (!FList) return;
    TCellAddressWithFileNameArray path;
    // Only kind 3 carries the chain of cells; other kinds are recorded with an empty path.
    if (kind == 3 && FChain) path = FChain->ToArray();
    FList->Add(std::make_unique<TUnsupportedFormula>(kind, FCurrentCell, std::u16string(functionName),
                                                     FHost.ActiveFileName(), std::move(path)));
}

void TRecalcEntry::SetUnsupportedFormulaLists(TUnsupportedFormulaList* list, TDropoutStack* chain, bool setList) {
    FChain = chain;
    // With setList false the list argument is ignored and the current list stays attached.
    if (setList) FList = list;
}

void TRecalcEntry::SetCurrentCalcCell(const TCellAddress& cell) {
    // The cell is read only when a formula is added to the list, so it is not tracked without one.
    if (FList) FCurrentCell = cell;
}

void TRecalcEntry::AddUserDefinedFunction(std::int32_t scope, std::int32_t location,
                                          std::unique_ptr<TUserDefinedFunction> f) {
    // The container owns the function from here on; a scope other than 0 or 1 registers nothing
    // and frees both.
    auto container = std::make_unique<TUserDefinedFunctionContainer>(location, std::move(f));
    if (scope == 0) {
        std::lock_guard<std::mutex> guard(GlobalUserDefinedFunctionsLock());
        GetGlobalUserDefinedFunctions().Add(std::move(container));
    } else if (scope == 1) {
        FHost.FileFunctions().Add(std::move(container));
    }
}

bool TRecalcEntry::RemoveUserDefinedFunction(std::int32_t scope, std::u16string_view name) {
    if (scope == 0) {
        std::lock_guard<std::mutex> guard(GlobalUserDefinedFunctionsLock());
        return GetGlobalUserDefinedFunctions().Remove(name);
    }
    return scope == 1 && FHost.FileFunctions().Remove(name);
}

void TRecalcEntry::ClearUserDefinedFunctions(std::int32_t scope) {
    if (scope == 0) {
        std::lock_guard<std::mutex> guard(GlobalUserDefinedFunctionsLock());
        GetGlobalUserDefinedFunctions().Clear();
    } else if (scope == 1) {
        FHost.FileFunctions().Clear();
    }
}

// The first match wins: an add-in function hides a file's function of the same name, and that one
// hides a process-wide one. The lock is taken only after the first two lists miss.
const TUserDefinedFunctionContainer* TRecalcEntry::FindUserDefinedFunction(std::u16string_view name) const {
    if (auto* f = GetAddInFunctions().FindByInternalName(name)) return f;
    if (auto* f = FHost.FileFunctions().FindByInternalName(name)) return f;
    std::lock_guard<std::mutex> guard(GlobalUserDefinedFunctionsLock());
    return GetGlobalUserDefinedFunctions().FindByInternalName(name);
}

const TUserDefinedFunctionContainer* TRecalcEntry::FindUserDefinedFunctionForParser(std::u16string_view name) const {
    if (auto* f = GetAddInFunctions().FindByName(name)) return f;
    if (auto* f = FHost.FileFunctions().FindByName(name)) return f;
    std::lock_guard<std::mutex> guard(GlobalUserDefinedFunctionsLock());
    return GetGlobalUserDefinedFunctions().FindByName(name);
}

bool TRecalcEntry::GetUserDefinedFunctionLocation(std::u16string_view name, std::int32_t& location) const {
    const TUserDefinedFunctionContainer* f = FindUserDefinedFunction(name);
    // A registered function may itself have location 0, so only the return value tells whether the
    // name was found.
    location = f ? f->Location : 0;
    return f != nullptr;
}

} // namespace sorvelin::engine
