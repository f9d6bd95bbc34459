/*
 * Holds the function tables in memory and answers lookups by name, by number and by macro number.
 * The worksheet entries belong to the name map, and the number array points at the same objects;
 * numbers with bit 0x8000 lead to the separate macro slots. Numbers missing from both can be given
 * placeholders, kept in a locked map of their own because they are added while the engine runs.
 * BuildFormulaTables has to run before the lookups, and FreeFormulaTables ends the life of what
 * they returned.
 */
#include "engine/formulas/CellFunctionData.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/formulas/CellFunctionTables.h"
#include "engine/formulas/StaticToken.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/StartupTable.h"
#include "engine/foundation/XlsNamedRange.h"

namespace sorvelin::engine {

namespace {

// Worksheet ids run from 0 to 623. BuildCatalogue stores by id without a bounds check, so an added
// definition with a higher id needs a larger count here.
constexpr std::int32_t FunctionSlotCount = 624;
constexpr std::int32_t MacroBit = 0x8000;

struct TFunctionCatalogue {
    TCellFunctionDataDictionary ByName;
    // Refers to the entries of ByName.
    std::array<const TCellFunctionData*, FunctionSlotCount> ById{};
    TMacroFuncContainer Macros;
};

std::unique_ptr<const TFunctionCatalogue> BuildCatalogue() {
    auto catalogue = std::make_unique<TFunctionCatalogue>();
    using namespace TFunctionDefFlags;
    for (const TWorksheetFunctionDef& d : WorksheetFunctionDefs) {
        auto entry = std::make_unique<TCellFunctionData>(
            d.Id, d.Name, d.MinArgCount, d.MaxArgCount, (d.Flags & FVolatile) != 0, d.ReturnType, d.ParamTypes,
            (d.Flags & FKeepArrayArgs) != 0, (d.Flags & FFuture) != 0, (d.Flags & FFutureInXlsx) != 0);
        // The raw pointer is taken before the entry moves into the map. The object stays where it
        // is on the heap, so the pointer survives the move and any rehash.
        catalogue->ById[d.Id] = entry.get();
        // Names in the table must be unique. A second entry with the same name would not be
        // inserted, and its object would be freed while ById still pointed at it.
        catalogue->ByName.emplace(entry->Name, std::move(entry));
    }
    for (const TMacroFunctionDef& d : MacroFunctionDefs) {
        // Macro commands carry no argument details of their own: each takes 0 to 255 value
        // arguments and returns a value.
        catalogue->Macros.Set(d.N,
                              std::make_unique<TCellFunctionData>(MacroBit + d.N, d.Name, 0, 255, false,
                                                                  TFmReturnType::Value, u"V", false, false, false));
    }
    return catalogue;
}

// Being constinit, this object is ready before any dynamic initialiser runs, including the
// registration further down.
constinit TStartupTable<TFunctionCatalogue> Catalogue(&BuildCatalogue);

struct TUnknownFunctions {
    std::mutex Lock;
    std::map<std::int32_t, std::unique_ptr<TCellFunctionData>> Entries;
};

// Created on first use, and the language makes that first use safe between threads.
TUnknownFunctions& UnknownFunctions() {
    static TUnknownFunctions unknown;
    return unknown;
}

// Layers above the foundation add their tables to the engine start-up.
[[maybe_unused]] const bool FormulaTablesRegistered =
    (RegisterStartupModule(&BuildFormulaTables, &FreeFormulaTables), true);

} // namespace

TCellFunctionData::TCellFunctionData(std::int32_t id, std::u16string name, std::int32_t minArgCount,
                                     std::int32_t maxArgCount, bool isVolatile, TFmReturnType returnType,
                                     std::u16string paramTypes, bool keepArrayArgs, bool isFuture, bool futureInXlsx)
    : Id(id), Name(std::move(name)), MinArgCount(minArgCount), MaxArgCount(maxArgCount), Volatile(isVolatile),
      ReturnType(returnType), ParamTypes(std::move(paramTypes)), KeepArrayArgs(keepArrayArgs), IsFuture(isFuture),
      FutureInXlsx(futureInXlsx) {}

// With "V(RA)", argument 0 is V, 1 is R and 2 is A. For argument 3 the index becomes 4, past the
// group's end at 3, and wraps to (4 - 1 - 1) % 2 + 1 + 1 = 2, which is R again.
TFmReturnType TCellFunctionData::GetParamType(std::int32_t index) const {
    const std::int32_t length = static_cast<std::int32_t>(ParamTypes.size());
    const std::size_t open = ParamTypes.find(u'(');
    const std::int32_t groupStart = open == std::u16string::npos ? -1 : static_cast<std::int32_t>(open);
    std::int32_t last = length - 1;
    if (groupStart >= 0 && index >= groupStart) {
        // Skip the "(" and leave out the closing ")".
        ++index;
        --last;
    }
    if (index > last) {
        // Without a group the last letter repeats: "RV" answers V for argument 5. An empty group
        // has nothing to repeat and raises.
        if (groupStart < 0)
            index = length - 1;
        else if (length - groupStart - 2 > 0)
            index = (index - groupStart - 1) % (length - groupStart - 2) + groupStart + 1;
        else
            Raise(TEngineError::InternalError);
    }
    // Catches a negative index, and an empty ParamTypes, for which the index has become -1.
    if (index < 0 || index >= length) Raise(TEngineError::InternalError);
    switch (ParamTypes[index]) {
    case u'-':
    case u'V':
        return TFmReturnType::Value;
    case u'R':
        return TFmReturnType::Reference;
    case u'A':
        return TFmReturnType::Array;
    default:
        Raise(TEngineError::InternalError);
    }
}

std::int32_t TCellFunctionData::GetMaxArgCount() const {
    return Xls97LimitsMode() ? std::min(MaxArgCount, 30) : MaxArgCount;
}

std::u16string TCellFunctionData::GetFutureName() const {
    return IsFuture ? u"_xlfn." + Name : std::u16string();
}

std::int32_t FunctionTokenId(const TCellFunctionData& function) {
    // Uses the capped maximum, so the xls-97 limits take part in the choice. A value function with
    // 1 to 255 arguments gives 0x02 | 0x40 = 0x42, one with exactly one argument 0x41.
    const bool variable = function.GetMaxArgCount() != function.MinArgCount || function.IsFuture;
    const std::int32_t classBits = function.ReturnType == TFmReturnType::Reference ? 0x20
                                   : function.ReturnType == TFmReturnType::Array   ? 0x60
                                                                                   : 0x40;
    return (variable ? 0x02 : 0x01) | classBits;
}

TMacroFuncContainer::~TMacroFuncContainer() {
    for (auto it = FSlots.rbegin(); it != FSlots.rend(); ++it)
        it->reset();
}

void TMacroFuncContainer::Set(std::int32_t n, std::unique_ptr<TCellFunctionData> function) {
    // Throws std::out_of_range for an n outside the slots, and frees what the slot held before.
    FSlots.at(static_cast<std::size_t>(n)) = std::move(function);
}

const TCellFunctionData* TMacroFuncContainer::Get(std::int32_t n) const {
    if (n < 0 || n >= SlotCount) return nullptr;
    return FSlots[static_cast<std::size_t>(n)].get();
}

const TCellFunctionData* FindFunctionByName(std::u16string_view name) {
    const TCellFunctionDataDictionary& byName = Catalogue.Get().ByName;
    // The transparent hash allows the search with a view, without building a string first.
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second.get();
}

const TCellFunctionData* TryGetFunctionById(std::int32_t id) {
    // Tested before the range check, because macro ids lie above the worksheet range: 0x8005 asks
    // for slot 5. For -1 the bit is set too, but what remains is negative and gives null.
    if ((id & MacroBit) != 0) return TryGetMacroFunction(id & ~MacroBit);
    if (id < 0 || id >= FunctionSlotCount) return nullptr;
    return Catalogue.Get().ById[static_cast<std::size_t>(id)];
}

const TCellFunctionData* TryGetMacroFunction(std::int32_t n) {
    return Catalogue.Get().Macros.Get(n);
}

const TCellFunctionData& GetFunctionById(std::int32_t id) {
    const TCellFunctionData* function = TryGetFunctionById(id);
    if (!function) Raise(TEngineError::ParameterOutOfRange, {u"Function id", id, 0, FunctionSlotCount - 1});
    return *function;
}

const TCellFunctionData& GetOrCreateUnknownFunction(std::int32_t id) {
    TUnknownFunctions& unknown = UnknownFunctions();
    std::lock_guard<std::mutex> guard(unknown.Lock);
    // Creates an empty slot for a new id, which is filled before the lock is released. Id 700 gets
    // the name "Unknown700". The reference stays valid while other ids are added, until
    // FreeFormulaTables.
    std::unique_ptr<TCellFunctionData>& entry = unknown.Entries[id];
    if (!entry) {
        std::u16string name = u"Unknown";
        for (char c : std::to_string(id))
            name += static_cast<char16_t>(c);
        entry = std::make_unique<TCellFunctionData>(id, std::move(name), 0, 255, false, TFmReturnType::Value, u"V",
                                                    false, false, false);
    }
    return *entry;
}

bool IsEvaluatedFunction(std::int32_t id) {
    // The binary search needs EvaluatedFunctionIds in ascending order; an id added out of place
    // could be missed.
    return std::binary_search(std::begin(EvaluatedFunctionIds), std::end(EvaluatedFunctionIds), id);
}

void BuildFormulaTables() {
    IsInvalidNameChar(u'!');
    Catalogue.Build();
    GetAddInFunctions();
    BuildSharedTokens();
}

// Frees in the opposite order to the build: shared tokens first, the catalogue last.
void FreeFormulaTables() {
    FreeSharedTokens();
    {
        TUnknownFunctions& unknown = UnknownFunctions();
        std::lock_guard<std::mutex> guard(unknown.Lock);
        unknown.Entries.clear();
    }
    Catalogue.Free();
}

} // namespace sorvelin::engine
