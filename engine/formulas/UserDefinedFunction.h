#pragma once
// Functions that are not built in: the analysis add-in functions the engine
// knows, and the functions a program or a workbook registers itself. Formula
// text finds them by name when the function table has no such name.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/formulas/CellFunctionData.h"
#include "engine/foundation/CellValue.h"

namespace sorvelin::engine {

class TUserDefinedFunction : public TDevuRerObject {
public:
    // Both names the same.
    explicit TUserDefinedFunction(std::u16string name) : FName(name), FInternalName(std::move(name)) {}
    TUserDefinedFunction(std::u16string name, std::u16string internalName)
        : FName(std::move(name)), FInternalName(std::move(internalName)) {}

    // The name stored in files.
    const std::u16string& Name() const { return FName; }
    // The name written in formula text.
    const std::u16string& InternalName() const { return FInternalName; }
    // A function the program computes itself answers the call with its result;
    // false leaves the call to the engine's own add-in functions.
    virtual bool Evaluate(const std::vector<TCellValue>& arguments, TCellValue& result) const { return false; }

private:
    std::u16string FName;
    std::u16string FInternalName;
};

// Location codes: 0 an add-in function, called through an external name; 1 a
// function called through a name of the workbook itself.
class TUserDefinedFunctionContainer : public TDevuRerObject {
public:
    TUserDefinedFunctionContainer(std::int32_t location, std::unique_ptr<TUserDefinedFunction> function)
        : Location(location), Function(std::move(function)) {}

    const std::int32_t Location;
    const std::unique_ptr<TUserDefinedFunction> Function;
};

// Containers by internal name, and also by name where the two differ; exact match.
class TCustomFormulaList : public TDevuRerObject {
public:
    // A container already listed under the same internal name is replaced.
    void Add(std::unique_ptr<TUserDefinedFunctionContainer> container);
    const TUserDefinedFunctionContainer* FindByInternalName(std::u16string_view internalName) const;
    // By name first, then by internal name for a function whose two names are equal.
    const TUserDefinedFunctionContainer* FindByName(std::u16string_view name) const;
    // False when no function has that internal name.
    bool Remove(std::u16string_view internalName);
    void Clear();
    std::int32_t Count() const { return static_cast<std::int32_t>(FByInternalName.size()); }

private:
    std::unordered_map<std::u16string, std::unique_ptr<TUserDefinedFunctionContainer>, TTransparentStringHash,
                       std::equal_to<>>
        FByInternalName;
    std::unordered_map<std::u16string, const TUserDefinedFunctionContainer*, TTransparentStringHash, std::equal_to<>>
        FByName;
};

// The analysis add-in functions; built at start-up, never changed.
const TCustomFormulaList& GetAddInFunctions();

// The functions a program registers for every workbook; take the lock while using it.
TCustomFormulaList& GetGlobalUserDefinedFunctions();
std::mutex& GlobalUserDefinedFunctionsLock();

} // namespace sorvelin::engine
