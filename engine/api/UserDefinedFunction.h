#pragma once
// Functions the user registers with a workbook object, found by the name used
// in files and by their internal name.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TUserDefinedFunction : public TDevuRerObject {
public:
    explicit TUserDefinedFunction(std::u16string name) : Name(name), InternalName(std::move(name)) {}
    TUserDefinedFunction(std::u16string name, std::u16string internalName)
        : Name(std::move(name)), InternalName(std::move(internalName)) {}
    std::u16string Name;
    std::u16string InternalName;
};

class TUserDefinedFunctionContainer : public TDevuRerObject {
public:
    TUserDefinedFunctionContainer(std::int32_t location, std::unique_ptr<TUserDefinedFunction> function)
        : Location(location), Function(std::move(function)) {}
    std::int32_t Location;
    std::unique_ptr<TUserDefinedFunction> Function;
};

class TCustomFormulaList : public TDevuRerObject {
public:
    // Kept under the internal name and, when it differs, under the name too.
    void Add(std::shared_ptr<TUserDefinedFunctionContainer> container);
    TUserDefinedFunctionContainer* FindByInternalName(const std::u16string& internalName) const;
    // By name; by internal name only for a function whose two names are equal.
    TUserDefinedFunctionContainer* FindByName(const std::u16string& name) const;
    // Both entries of the function with this internal name; false when there is none.
    bool Remove(const std::u16string& internalName);
    void Clear();

private:
    std::unordered_map<std::u16string, std::shared_ptr<TUserDefinedFunctionContainer>> FByInternalName;
    std::unordered_map<std::u16string, std::shared_ptr<TUserDefinedFunctionContainer>> FByName;
};

} // namespace sorvelin::engine
