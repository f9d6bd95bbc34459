// The recalculation entry: when a recalculation runs in each mode, the lock and
// flags on failure, collecting unsupported formulas, the calculation-state
// stack and the user-defined function registries.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/api/RecalcEntry.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "tests/support/EngineErrors.h"

namespace sorvelin::engine {
namespace {

// Column 1 and the set flag are fixed, so tests tell cells apart by row alone, and the result
// compares equal to an address built as TCellAddress(row, 1).
TCellAddress Cell(std::int32_t row) {
    TCellAddress a;
    a.Row = row;
    a.Col = 1;
    a.IsSet = true;
    return a;
}

// The three settings are handed out by reference, so what the entry writes lands in these public
// fields, and a test can seed or read them without going through the entry. The entry is
// constructed on the host, so each test declares the host first and it is destroyed last.
class TStubHost : public IRecalcHost {
public:
    bool Active = true;
    std::int32_t Sheets = 1;
    std::int32_t Calculations = 0;
    std::int32_t Mode = 0;
    bool Needs = false, Recalculating = false;
    std::recursive_mutex Lock;
    TCustomFormulaList Functions;
    std::function<void(TUnsupportedFormulaList*, TDropoutStack*)> OnCalc;

    void CheckActiveSheet() override {
        if (!Active) Raise(TEngineError::NoOpenFile);
    }
    std::int32_t WorkbookSheetCount() override { return Sheets; }
    std::u16string ActiveFileName() override { return u"book.xlsx"; }
    std::recursive_mutex& RecalcLock() override { return Lock; }
    void ResetCalcState() override {}
    void CalcAllSheets(TUnsupportedFormulaList* list, TDropoutStack* chain) override {
        // Counted before the callback runs, so a callback sees 1 during the first calculation, and
        // a calculation that throws is counted too.
        ++Calculations;
        if (OnCalc) OnCalc(list, chain);
    }
    void InvalidateConditionalFormats() override {}
    std::int32_t& RecalcModeSetting() override { return Mode; }
    bool& NeedsRecalcSetting() override { return Needs; }
    bool& RecalculatingSetting() override { return Recalculating; }
    TCustomFormulaList& FileFunctions() override { return Functions; }
};

TEST(RecalcEntryTest, ModesDecideWhetherRecalculationRuns) {
    for (std::int32_t mode = 0; mode < 4; ++mode) {
        TStubHost host;
        TRecalcEntry entry(host);
        // A mode can be set only while the workbook has no sheets, so the count drops to 0 for the
        // call and goes back to 1 before calculating.
        host.Sheets = 0;
        entry.SetRecalcMode(mode);
        host.Sheets = 1;
        entry.Recalc(false);
        // Nothing is marked as changed yet: modes 1 and 3 calculate even so, modes 0 and 2 do not.
        EXPECT_EQ(host.Calculations, mode == 1 || mode == 3 ? 1 : 0) << mode;
        EXPECT_FALSE(entry.GetNeedsRecalc());
        entry.SetNeedsRecalc(true); // a cell changed; mode 3 recalculates at once
        EXPECT_EQ(host.Calculations, mode == 1 ? 1 : mode == 3 ? 2 : 0) << mode;
        entry.Recalc(false);
        // The flag is now set, which is what mode 0 was waiting for: its total goes from 0 to 1.
        // Mode 2 ignores an unforced call even then and stays at 0.
        EXPECT_EQ(host.Calculations, mode == 0 ? 1 : mode == 1 ? 2 : mode == 2 ? 0 : 3) << mode;
        entry.Recalc(true);
        // A forced call adds one calculation in every mode, so mode 2 gets its first here.
        EXPECT_EQ(host.Calculations, mode == 0 ? 2 : mode == 1 ? 3 : mode == 2 ? 1 : 4) << mode;
        EXPECT_FALSE(host.Recalculating);
    }
}

TEST(RecalcEntryTest, ModeIsFixedOnceTheWorkbookHasSheets) {
    TStubHost host;
    TRecalcEntry entry(host);
    // The stub starts with one sheet, so the change is refused and the mode keeps its initial 0.
    EXPECT_ENGINE_ERROR(entry.SetRecalcMode(2), TEngineError::RecalcModeAfterOpen);
    EXPECT_EQ(entry.GetRecalcMode(), 0);
}

TEST(RecalcEntryTest, FailuresReleaseTheLockAndKeepTheFlag) {
    TStubHost host;
    TRecalcEntry entry(host);
    host.Active = false;
    EXPECT_ENGINE_ERROR(entry.Recalc(true), TEngineError::NoOpenFile);
    EXPECT_ENGINE_ERROR(entry.Recalc(true), TEngineError::NoOpenFile); // the lock was released
    host.Active = true;
    // In mode 0 an unforced call calculates only when this flag is set; without it the throwing
    // callback would never be reached.
    host.Needs = true;
    host.OnCalc = [](TUnsupportedFormulaList*, TDropoutStack*) { Raise(TEngineError::InternalError); };
    EXPECT_ENGINE_ERROR(entry.Recalc(false), TEngineError::InternalError);
    // The flag outlives the failure, so a later unforced call tries again, while the running state
    // is cleared.
    EXPECT_TRUE(entry.GetNeedsRecalc());
    EXPECT_FALSE(entry.GetRecalculating());
    EXPECT_FALSE(entry.GetCollectingUnsupportedFormulas());
}

TEST(RecalcEntryTest, CollectsUnsupportedFormulas) {
    TStubHost host;
    TRecalcEntry entry(host);
    host.OnCalc = [&](TUnsupportedFormulaList*, TDropoutStack* chain) {
        entry.SetCurrentCalcCell(Cell(1));
        entry.AddUnsupportedFormula(1, u"FOO");
        entry.AddUnsupportedFormula(1, u"FOO"); // the same formula once
        chain->Push(TCellAddressWithFileName::Create(u"book.xlsx", Cell(1)));
        chain->Push(TCellAddressWithFileName::Create(u"book.xlsx", Cell(2)));
        // A report of kind 3 takes its cells from the chain, so both pushes have to come before
        // it.
        entry.AddUnsupportedFormula(3, u"");
    };
    auto first = entry.CollectUnsupportedFormulas();
    auto second = entry.CollectUnsupportedFormulas();
    // Three reports give two items: the repeated FOO is merged, and the kind 3 entry is the
    // second.
    ASSERT_EQ(first->Count(), 2);
    EXPECT_EQ(second->Count(), 2);
    EXPECT_EQ(first->GetItem(0).Kind, 1);
    EXPECT_EQ(first->GetItem(0).FunctionName, u"FOO");
    EXPECT_EQ(first->GetItem(0).FileName, u"book.xlsx");
    const TUnsupportedFormula& circular = first->GetItem(1);
    EXPECT_EQ(circular.Kind, 3);
    ASSERT_EQ(circular.ExternalCells.size(), 2u);
    EXPECT_EQ(circular.ExternalCells[0].Address, Cell(1)); // oldest first
    EXPECT_FALSE(entry.GetCollectingUnsupportedFormulas());
    // Without a list being collected nothing is recorded.
    entry.AddUnsupportedFormula(1, u"BAR");
}

TEST(RecalcEntryTest, CalcChainDropsTheOldest) {
    // With room for two, pushing rows 1, 2 and 3 drops row 1. The array then lists 2, 3, while
    // popping gives 3 first, then 2, then the error.
    TDropoutStack chain(2);
    for (std::int32_t i = 1; i <= 3; ++i)
        chain.Push(TCellAddressWithFileName::Create(u"", TCellAddress(i, 1)));
    const auto items = chain.ToArray();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Address, Cell(2));
    EXPECT_EQ(chain.Pop().Address, Cell(3));
    chain.Pop();
    EXPECT_ENGINE_ERROR(chain.Pop(), TEngineError::StackEmpty);
}

TEST(RecalcEntryTest, CalcStateStack) {
    TStubHost host;
    TRecalcEntry entry(host);
    // Reading an empty stack gives a default state, null with flags 0, whereas popping it raises.
    EXPECT_EQ(entry.GetCalcState().State, nullptr);
    EXPECT_ENGINE_ERROR(entry.PopCalcState(), TEngineError::IndexOutOfBounds);
    entry.PushCalcState(nullptr, 5);
    EXPECT_EQ(entry.GetCalcState().Flags, 5);
    entry.PopCalcState();
    EXPECT_EQ(entry.GetCalcState().Flags, 0);
}

TEST(RecalcEntryTest, UserDefinedFunctionRegistries) {
    TStubHost host;
    TRecalcEntry entry(host);
    // The first argument picks the registry, and the same number comes back as the location below.
    // The entry takes ownership of the function.
    entry.AddUserDefinedFunction(1, 1, std::make_unique<TUserDefinedFunction>(u"_xll.MYF", u"MYF"));
    std::int32_t location = -1;
    EXPECT_TRUE(entry.GetUserDefinedFunctionLocation(u"MYF", location));
    EXPECT_EQ(location, 1);
    // The parser finds it by the name used in files, not by the internal one.
    EXPECT_NE(entry.FindUserDefinedFunctionForParser(u"_xll.MYF"), nullptr);
    EXPECT_EQ(entry.FindUserDefinedFunctionForParser(u"MYF"), nullptr);
    // The add-in list comes first.
    EXPECT_NE(entry.FindUserDefinedFunction(u"EDATE"), nullptr);
    entry.AddUserDefinedFunction(0, 1, std::make_unique<TUserDefinedFunction>(u"GLOBALF"));
    EXPECT_NE(entry.FindUserDefinedFunction(u"GLOBALF"), nullptr);
    EXPECT_TRUE(entry.RemoveUserDefinedFunction(0, u"GLOBALF"));
    // MYF is registered in 1, so removing it from 2 finds nothing and returns false.
    EXPECT_FALSE(entry.RemoveUserDefinedFunction(2, u"MYF"));
    entry.ClearUserDefinedFunctions(1);
    EXPECT_FALSE(entry.GetUserDefinedFunctionLocation(u"MYF", location));
    // A failed lookup resets the output to 0 rather than leaving the earlier 1.
    EXPECT_EQ(location, 0);
}

TEST(RecalcEntryTest, CellWrittenDuringRecalculationInModeThreeDoesNotDeadlock) {
    TStubHost host;
    // Set directly on the host, since the entry refuses a mode change once there is a sheet.
    host.Mode = TRecalcMode::OnEveryChange;
    TRecalcEntry entry(host);
    // A cell setter called from the recalculation's own thread (a formula's side
    // effect): before, the second lock on the same thread never returned.
    host.OnCalc = [&](TUnsupportedFormulaList*, TDropoutStack*) {
        // Only the first calculation marks a change, so the later one from the other thread runs
        // without a nested request.
        if (host.Calculations == 1) entry.SetNeedsRecalc(true);
    };
    entry.SetNeedsRecalc(true);
    // The nested request starts no second calculation, and the flag it set is cleared by the time
    // the outer one ends.
    EXPECT_EQ(host.Calculations, 1);
    EXPECT_FALSE(entry.GetRecalculating());
    EXPECT_FALSE(entry.GetNeedsRecalc());
    // The lock is free again: another thread can recalculate.
    std::thread other([&] { entry.Recalc(true); });
    // Joining first makes the counter safe to read here; if the lock were still held by this
    // thread, the join would never return.
    other.join();
    EXPECT_EQ(host.Calculations, 2);
}

} // namespace
} // namespace sorvelin::engine
