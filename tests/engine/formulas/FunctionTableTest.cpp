/*
 * Checks the function catalogue through its lookups by name and by id. Worksheet functions use ids
 * 0 to 623, macro functions have their own numbers and appear among the ids with 0x8000 added, and
 * add-in functions live in a separate list. Unknown ids get an entry on request. The old argument
 * limits are a global mode, switched on for one scope. The last test compares the catalogue with
 * the output of a separate Python program.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"

using namespace sorvelin::engine;

namespace {

// Throws with the missing name, so a failed lookup is reported instead of a null pointer being
// used.
const TCellFunctionData& Fn(const char16_t* name) {
    const TCellFunctionData* f = FindFunctionByName(name);
    if (!f) throw std::runtime_error("no function " + ToUtf8(name));
    return *f;
}

// Holds the old limits for one scope. The destructor switches the mode off rather than restoring
// an earlier value, so these objects must not be nested.
class TXls97Limits {
public:
    TXls97Limits() { SetXls97LimitsMode(true); }
    ~TXls97Limits() { SetXls97LimitsMode(false); }
};

} // namespace

TEST(FunctionTable, CataloguesHoldEveryEntryOnce) {
    int worksheet = 0, future = 0, macros = 0;
    for (int32_t id = 0; id < 624; ++id) {
        const TCellFunctionData* f = TryGetFunctionById(id);
        // Not every id is assigned; 103, for example, has no entry.
        if (!f) continue;
        ++worksheet;
        future += f->IsFuture;
        EXPECT_EQ(f->Id, id);
        // Looking up by name must return this very entry. If two entries shared a name, the check
        // would fail for one of them.
        EXPECT_EQ(FindFunctionByName(f->Name), f) << ToUtf8(f->Name);
    }
    for (int32_t n = 0; n < 809; ++n)
        macros += TryGetMacroFunction(n) != nullptr;
    // Exact totals, so adding or removing an entry means changing them. The 92 future functions
    // are part of the 434.
    EXPECT_EQ(worksheet, 434);
    EXPECT_EQ(future, 92);
    EXPECT_EQ(macros, 396);
    EXPECT_EQ(GetAddInFunctions().Count(), 48);

    // Names with a trailing blank and in mixed case are kept as they are.
    EXPECT_EQ(TryGetMacroFunction(95)->Name, u"WORKSPACE ");
    EXPECT_EQ(TryGetMacroFunction(324)->Name, u"VBAActivate");
    EXPECT_EQ(TryGetFunctionById(215)->Name, u"DBCS");
}

TEST(FunctionTable, EntriesAndFlags) {
    const TCellFunctionData& iferror = Fn(u"IFERROR");
    EXPECT_EQ(iferror.Id, 480);
    EXPECT_TRUE(iferror.IsFuture);
    // IFERROR has a prefixed name although this flag is off, so the prefix follows IsFuture. SUM,
    // which is not a future function, gives an empty name.
    EXPECT_FALSE(iferror.FutureInXlsx);
    EXPECT_EQ(iferror.GetFutureName(), u"_xlfn.IFERROR");
    EXPECT_TRUE(Fn(u"CONCAT").FutureInXlsx);
    EXPECT_FALSE(Fn(u"CUMIPMT").FutureInXlsx);
    EXPECT_EQ(Fn(u"SUM").GetFutureName(), u"");
    EXPECT_EQ(Fn(u"INDEX").ReturnType, TFmReturnType::Reference);
    EXPECT_EQ(Fn(u"MUNIT").ReturnType, TFmReturnType::Array);
    EXPECT_TRUE(Fn(u"NOW").Volatile);
    EXPECT_TRUE(Fn(u"GET.BAR").Volatile);
    EXPECT_FALSE(Fn(u"PRODUCT").Volatile);
    EXPECT_TRUE(Fn(u"DIALOG.BOX").KeepArrayArgs);
    EXPECT_FALSE(Fn(u"CLEAN").KeepArrayArgs);
    // The entry's Id keeps the 0x8000 part, so it can be passed back to the lookup unchanged.
    const TCellFunctionData& saveAs = *TryGetFunctionById(0x8005);
    EXPECT_EQ(saveAs.Name, u"SAVE.AS");
    EXPECT_EQ(saveAs.Id, 0x8005);
    EXPECT_EQ(saveAs.MaxArgCount, 255);
}

TEST(FunctionTable, LookupsByNameAndId) {
    EXPECT_EQ(Fn(u"SUM").Id, 4);
    // Name lookup is case-sensitive and expects the bare name without the file prefix.
    EXPECT_EQ(FindFunctionByName(u"sum"), nullptr);
    EXPECT_EQ(FindFunctionByName(u"_xlfn.IFERROR"), nullptr);
    // Covers gaps inside both ranges (0x8012 and 103), the first id past each range (0x8000 + 809
    // and 624), a negative id, and 0x7FFF just below the macro range.
    for (int32_t id : {0x8012, 0x8000 + 809, 624, 103, -1, 0x7FFF})
        EXPECT_EQ(TryGetFunctionById(id), nullptr) << id;
    EXPECT_EQ(TryGetMacroFunction(-1), nullptr);
    EXPECT_EQ(&GetFunctionById(0x8005), TryGetFunctionById(0x8005));
    try {
        // Where TryGetFunctionById returns null, this one throws, even for a gap that lies inside
        // the range named in the message.
        GetFunctionById(103);
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::ParameterOutOfRange);
        EXPECT_EQ(e.Message(), u"Invalid value for parameter \"Function id\": 103 is not on the range 0 - 623");
    }
}

TEST(FunctionTable, ParamTypesRepeatTheLastLetterOrTheGroup) {
    constexpr auto V = TFmReturnType::Value, R = TFmReturnType::Reference;
    // The position in each list is the argument index, and the lists run past the declared
    // letters. SUMIFS starts with one reference and then repeats the pair reference, value, so
    // index 5 is a reference and index 6 a value. PI takes no arguments and still answers Value.
    const std::map<std::u16string, std::vector<TFmReturnType>> cases = {
        {u"IF", {V, R, R, R}},
        {u"NPV", {V, R, R, R, R}},
        {u"SUMIFS", {R, R, V, R, V, R, V}},
        {u"COUNTIFS", {R, V, R, V, R}},
        {u"IFS", {V, R, V, R, V}},
        {u"PI", {V, V}},
        {u"MMULT", {TFmReturnType::Array, TFmReturnType::Array, TFmReturnType::Array}},
    };
    for (const auto& [name, types] : cases)
        for (size_t i = 0; i < types.size(); ++i)
            EXPECT_EQ(Fn(name.c_str()).GetParamType(static_cast<int32_t>(i)), types[i]) << ToUtf8(name) << " " << i;
}

TEST(FunctionTable, ArgumentCountsAndTokenIds) {
    EXPECT_EQ(Fn(u"SUM").GetMaxArgCount(), 255);
    EXPECT_EQ(Fn(u"IF").GetMaxArgCount(), 3);
    // The low part gives the form, 1 for a fixed and 2 for a variable count, and the return class
    // adds 0x20 for reference, 0x40 for value or 0x60 for array. INDEX is thus 0x02 + 0x20 = 0x22
    // and TRANSPOSE 0x01 + 0x60 = 0x61.
    EXPECT_EQ(FunctionTokenId(Fn(u"ROUND")), 0x41);
    EXPECT_EQ(FunctionTokenId(Fn(u"SUM")), 0x42);
    EXPECT_EQ(FunctionTokenId(Fn(u"IFERROR")), 0x42); // future: variable form though its count is fixed
    EXPECT_EQ(FunctionTokenId(Fn(u"INDEX")), 0x22);
    EXPECT_EQ(FunctionTokenId(Fn(u"TRANSPOSE")), 0x61);
    {
        // The old mode lowers 255 to 30 but leaves smaller limits such as the 3 of IF alone.
        TXls97Limits limits;
        EXPECT_EQ(Fn(u"SUM").GetMaxArgCount(), 30);
        EXPECT_EQ(Fn(u"IF").GetMaxArgCount(), 3);
        EXPECT_EQ(Fn(u"CHOOSE").GetMaxArgCount(), 30);
    }
}

TEST(FunctionTable, UnknownFunctionsAreMadeOnceEvenFromManyThreads) {
    const TCellFunctionData& f = GetOrCreateUnknownFunction(620);
    EXPECT_EQ(f.Name, u"Unknown620");
    EXPECT_EQ(f.MinArgCount, 0);
    EXPECT_EQ(f.MaxArgCount, 255);
    EXPECT_EQ(f.GetParamType(3), TFmReturnType::Value);
    EXPECT_EQ(&GetOrCreateUnknownFunction(620), &f);

    // Sized before the threads start, so every thread writes its own slot without a lock and
    // nothing is reallocated.
    std::vector<const TCellFunctionData*> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&seen, t] {
            // All eight threads request the same hundred ids, so they compete to create each
            // entry. The address kept for 777 shows whether they all received one object.
            for (int32_t id = 700; id < 800; ++id)
                if (id == 777)
                    seen[t] = &GetOrCreateUnknownFunction(id);
                else
                    GetOrCreateUnknownFunction(id);
        });
    // The slots may be read once all threads have been joined.
    for (std::thread& th : threads)
        th.join();
    for (const TCellFunctionData* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->Name, u"Unknown777");
}

TEST(FunctionTable, AddInFunctionsAndTheirNames) {
    const TCustomFormulaList& addIns = GetAddInFunctions();
    const TUserDefinedFunctionContainer* edate = addIns.FindByName(u"EDATE");
    ASSERT_NE(edate, nullptr);
    EXPECT_EQ(edate->Location, 0);
    // The ".INTL" functions are called through a workbook name with the "_xlfn." prefix.
    const TUserDefinedFunctionContainer* intl = addIns.FindByInternalName(u"NETWORKDAYS.INTL");
    ASSERT_NE(intl, nullptr);
    EXPECT_EQ(intl->Location, 1);
    EXPECT_EQ(intl->Function->Name(), u"_xlfn.NETWORKDAYS.INTL");
    // FindByName expects the stored name including its prefix, while FindByInternalName takes the
    // bare one.
    EXPECT_EQ(addIns.FindByName(u"_xlfn.NETWORKDAYS.INTL"), intl);
    EXPECT_EQ(addIns.FindByName(u"NETWORKDAYS.INTL"), nullptr);
    EXPECT_EQ(addIns.FindByName(u"SUM"), nullptr);

    TCustomFormulaList list;
    // The function's first argument is the name FindByName searches for, the second the internal
    // name that Remove expects. Remove reports whether anything was removed, so the second call
    // gives false.
    list.Add(std::make_unique<TUserDefinedFunctionContainer>(
        1, std::make_unique<TUserDefinedFunction>(u"stored", u"Internal")));
    EXPECT_NE(list.FindByName(u"stored"), nullptr);
    EXPECT_TRUE(list.Remove(u"Internal"));
    EXPECT_EQ(list.FindByName(u"stored"), nullptr);
    EXPECT_FALSE(list.Remove(u"Internal"));
}

// The BIFF8 numbers, names and argument counts compared with the table that
// python3-xlrd publishes for ids 0..367. xlrd lists no macro-sheet functions, and
// gives variable lists the old limit of 30 arguments.
TEST(FunctionTable, MatchesThePublishedBiff8Table) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    const sorvelin::testing::TProgramRun run = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ReadBackProgram("FunctionTableTest/XlrdFunctions.py").string()},
        sorvelin::testing::TProgramErrors::Dropped);
    const std::string& output = run.Output;
    // Stops here on empty output, since the loop below would then check nothing.
    ASSERT_TRUE(run.ExitCode == 0 && !output.empty()) << "xlrd gave no function table";

    // Where the published table is older or wrong: FIXED takes 1 to 3 arguments
    // since the decimals became optional; 92 is SERIES (SERIESSUM is an add-in);
    // GETPIVOTDATA takes field and item pairs.
    const std::set<int> differing = {14, 92, 358};
    std::istringstream lines(output);
    int id, minArgs, maxArgs, compared = 0;
    std::string name;
    // Reading ends at the first row that does not fit the four fields.
    while (lines >> id >> name >> minArgs >> maxArgs) {
        if (id > 367 || differing.count(id)) continue;
        const TCellFunctionData* f = TryGetFunctionById(id);
        ASSERT_NE(f, nullptr) << id;
        EXPECT_EQ(ToUtf8(f->Name), name) << id;
        EXPECT_EQ(f->MinArgCount, minArgs) << name;
        // A limit of 255 is compared as 30, so SUM matches the older table; other limits must
        // agree exactly.
        EXPECT_EQ(f->MaxArgCount == 255 ? 30 : f->MaxArgCount, maxArgs) << name;
        ++compared;
    }
    // Catches output that was cut short or misread, which would otherwise pass after a few rows.
    EXPECT_GT(compared, 200);
}
