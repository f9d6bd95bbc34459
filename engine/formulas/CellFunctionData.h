#pragma once
// The catalogue of built-in worksheet functions and macro-sheet commands: for
// each its BIFF function number, its name in formula text, its argument counts
// and the operand class of its parameters and result. Built once at start-up and
// only read afterwards; placeholders for unknown numbers met in files are the one
// part that grows later, under its own lock.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

// Operand class of a function's result or of one of its parameters. In a token id
// the class sits in bits 5 and 6: reference 0x20, value 0x40, array 0x60.
enum class TFmReturnType : std::int32_t { Value = 0, Reference = 1, Array = 2 };

class TCellFunctionData : public TDevuRerObject {
public:
    TCellFunctionData(std::int32_t id, std::u16string name, std::int32_t minArgCount, std::int32_t maxArgCount,
                      bool isVolatile, TFmReturnType returnType, std::u16string paramTypes, bool keepArrayArgs,
                      bool isFuture, bool futureInXlsx);

    // 0..607 for worksheet functions, 0x8000 + n for macro commands.
    const std::int32_t Id;
    // Upper case as written in formula text, never with the "_xlfn." prefix.
    const std::u16string Name;
    const std::int32_t MinArgCount;
    // 255 stands for an open-ended list.
    const std::int32_t MaxArgCount;
    const bool Volatile;
    const TFmReturnType ReturnType;
    // One letter per parameter ("V" value, "R" reference, "A" array, "-" none),
    // optionally ending in one group in parentheses that repeats for the later
    // arguments; without a group the last letter covers every later argument.
    const std::u16string ParamTypes;
    // A value parameter keeps an argument that is already of array class.
    const bool KeepArrayArgs;
    // Newer than the BIFF8 table: files call it through "_xlfn." + Name.
    const bool IsFuture;
    // Formula text written for xlsx files carries the "_xlfn." prefix.
    const bool FutureInXlsx;

    // Operand class of the 0-based argument index.
    TFmReturnType GetParamType(std::int32_t index) const;
    // MaxArgCount, capped at 30 while the xls-97 limits are on.
    std::int32_t GetMaxArgCount() const;
    // "_xlfn." + Name for a future function, else the empty text.
    std::u16string GetFutureName() const;
};

// Id of a token that calls the function: the variable-argument form (0x22) when
// the argument count may vary or the function is a future one, else the fixed
// form (0x21); the class bits come from the result's operand class.
std::int32_t FunctionTokenId(const TCellFunctionData& function);

struct TTransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
};

// Name -> function, exact (case-sensitive) match; owns the worksheet entries.
using TCellFunctionDataDictionary =
    std::unordered_map<std::u16string, std::unique_ptr<TCellFunctionData>, TTransparentStringHash, std::equal_to<>>;

// The macro commands by n (id 0x8000 + n); frees them from the last slot to the first.
class TMacroFuncContainer {
public:
    static constexpr std::int32_t SlotCount = 809;
    TMacroFuncContainer() = default;
    TMacroFuncContainer(const TMacroFuncContainer&) = delete;
    TMacroFuncContainer& operator=(const TMacroFuncContainer&) = delete;
    ~TMacroFuncContainer();

    void Set(std::int32_t n, std::unique_ptr<TCellFunctionData> function);
    // Null for an empty slot or an n outside the slots.
    const TCellFunctionData* Get(std::int32_t n) const;

private:
    std::array<std::unique_ptr<TCellFunctionData>, SlotCount> FSlots;
};

// Upper-case name without the "_xlfn." prefix; null when there is no such function.
const TCellFunctionData* FindFunctionByName(std::u16string_view name);
// Ids with bit 0x8000 go to the macro commands; null when the slot is empty or
// the id lies outside the table.
const TCellFunctionData* TryGetFunctionById(std::int32_t id);
// n of a macro command (0..808); null when absent.
const TCellFunctionData* TryGetMacroFunction(std::int32_t n);
// As TryGetFunctionById; raises ParameterOutOfRange when nothing is found.
const TCellFunctionData& GetFunctionById(std::int32_t id);
// The placeholder for an index the table does not know: "Unknown" + id, 0 to 255
// value arguments. The same object for the same id every time; safe from any thread.
const TCellFunctionData& GetOrCreateUnknownFunction(std::int32_t id);

// Whether the engine evaluates calls of this function itself.
bool IsEvaluatedFunction(std::int32_t id);

// Start-up and teardown of the formula tables (function catalogue, add-in
// registry, shared tokens); the engine start-up calls them.
void BuildFormulaTables();
void FreeFormulaTables();

} // namespace sorvelin::engine
