#pragma once
// The workbook object's door to recalculation: whether a recalculation runs
// (the four modes and the needs-recalculation flag), running it under the
// object's lock, collecting the formulas that cannot be evaluated, the
// calculation-state stack the evaluator uses, and the user-defined function
// registries the parser and the evaluator consult.
//
// The walk over the sheets is the workbook model's; the entry reaches it
// through IRecalcHost, which the workbook object implements.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DropoutStack.h"
#include "engine/foundation/UnsupportedFormula.h"

namespace sorvelin::engine {

class TCalcState;
class TCustomFormulaList;
class TUserDefinedFunction;
class TUserDefinedFunctionContainer;

// Recalculation modes.
namespace TRecalcMode {
constexpr std::int32_t WhenNeeded = 0;
constexpr std::int32_t Always = 1;
constexpr std::int32_t Manual = 2;
constexpr std::int32_t OnEveryChange = 3;
} // namespace TRecalcMode

struct TCalcStateAndStack {
    TCalcState* State = nullptr;
    std::uint8_t Flags = 0;
};

// What the entry needs of its workbook object.
class IRecalcHost {
public:
    virtual ~IRecalcHost() = default;
    // NoOpenFile unless a sheet is active.
    virtual void CheckActiveSheet() = 0;
    virtual std::int32_t WorkbookSheetCount() = 0;
    virtual std::u16string ActiveFileName() = 0;
    // Taken again by the same thread (a cell written during a recalculation in mode 3).
    virtual std::recursive_mutex& RecalcLock() = 0;
    // Every formula of every sheet set back to not calculated.
    virtual void ResetCalcState() = 0;
    // Every sheet recalculated in tab order with the list and chain attached.
    virtual void CalcAllSheets(TUnsupportedFormulaList* list, TDropoutStack* chain) = 0;
    // The conditional formats of every sheet have stale results.
    virtual void InvalidateConditionalFormats() = 0;
    // The object's settings the entry keeps: mode, needs-recalculation, recalculating.
    virtual std::int32_t& RecalcModeSetting() = 0;
    virtual bool& NeedsRecalcSetting() = 0;
    virtual bool& RecalculatingSetting() = 0;
    // The functions registered for this file only.
    virtual TCustomFormulaList& FileFunctions() = 0;
    // When the object belongs to a linked-workbook set: the set recalculates
    // all its workbooks and true is returned.
    virtual bool RecalcLinked(bool forced) { return false; }
    // When the object belongs to a linked-workbook set: the set's collecting recalculation and its list.
    virtual std::unique_ptr<TUnsupportedFormulaList> CollectLinked() { return nullptr; }
};

class TRecalcEntry {
public:
    explicit TRecalcEntry(IRecalcHost& host) : FHost(host) {}

    void Recalc(bool forced);
    void RecalcCollectingUnsupported(bool forced, TUnsupportedFormulaList* list, TDropoutStack* chain);
    // A new list the caller owns.
    std::unique_ptr<TUnsupportedFormulaList> CollectUnsupportedFormulas();

    bool GetNeedsRecalc() const { return FHost.NeedsRecalcSetting(); }
    void SetNeedsRecalc(bool value);
    std::int32_t GetRecalcMode() const { return FHost.RecalcModeSetting(); }
    // RecalcModeAfterOpen once the workbook holds sheets.
    void SetRecalcMode(std::int32_t mode);
    bool ShouldRecalc() const;
    bool GetRecalculating() const { return FHost.RecalculatingSetting(); }
    void SetRecalculating(bool value) { FHost.RecalculatingSetting() = value; }
    std::int32_t GetCalcChainDepth() const { return FCalcChainDepth; }
    void SetCalcChainDepth(std::int32_t depth) { FCalcChainDepth = depth; }

    void PushCalcState(TCalcState* state, std::uint8_t flags) { FStack.push_back({state, flags}); }
    // The stack's index error on an empty stack.
    void PopCalcState();
    // The top pair; no state and flags 0 on an empty stack.
    TCalcStateAndStack GetCalcState() const { return FStack.empty() ? TCalcStateAndStack{} : FStack.back(); }

    void AddUnsupportedFormula(std::int32_t kind, std::u16string_view functionName);
    bool GetCollectingUnsupportedFormulas() const { return FList != nullptr; }
    void SetUnsupportedFormulaLists(TUnsupportedFormulaList* list, TDropoutStack* chain, bool setList);
    void SetCurrentCalcCell(const TCellAddress& cell);
    TDropoutStack* CalcChain() const { return FChain; }

    // Scope 0 the process-wide list, 1 this file's list; the list takes the function.
    void AddUserDefinedFunction(std::int32_t scope, std::int32_t location, std::unique_ptr<TUserDefinedFunction> f);
    bool RemoveUserDefinedFunction(std::int32_t scope, std::u16string_view name);
    void ClearUserDefinedFunctions(std::int32_t scope);
    // The add-in list, then this file's, then the process-wide one, by internal name.
    const TUserDefinedFunctionContainer* FindUserDefinedFunction(std::u16string_view name) const;
    // The same order; in each list by the name used in files, then by internal name.
    const TUserDefinedFunctionContainer* FindUserDefinedFunctionForParser(std::u16string_view name) const;
    bool GetUserDefinedFunctionLocation(std::u16string_view name, std::int32_t& location) const;

private:
    IRecalcHost& FHost;
    std::int32_t FCalcChainDepth = 512;
    std::vector<TCalcStateAndStack> FStack;
    TUnsupportedFormulaList* FList = nullptr;
    TDropoutStack* FChain = nullptr;
    TCellAddress FCurrentCell;
};

} // namespace sorvelin::engine
