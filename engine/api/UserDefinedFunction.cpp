/*
 * Registers functions in two maps that share ownership of the containers: one keyed by internal
 * name, one by name for functions whose two names differ.
 */
#include "engine/api/UserDefinedFunction.h"

namespace sorvelin::engine {

void TCustomFormulaList::Add(std::shared_ptr<TUserDefinedFunctionContainer> container) {
    const TUserDefinedFunction& f = *container->Function;
    if (f.Name != f.InternalName) FByName[f.Name] = container;
    // Moved last, as the entry above still needs its copy.
    FByInternalName[f.InternalName] = std::move(container);
}

TUserDefinedFunctionContainer* TCustomFormulaList::FindByInternalName(const std::u16string& internalName) const {
    const auto it = FByInternalName.find(internalName);
    return it == FByInternalName.end() ? nullptr : it->second.get();
}

TUserDefinedFunctionContainer* TCustomFormulaList::FindByName(const std::u16string& name) const {
    if (const auto it = FByName.find(name); it != FByName.end()) return it->second.get();
    TUserDefinedFunctionContainer* c = FindByInternalName(name);
    // A function named A with internal name B is found here by A alone: asking for B gives null.
    return c && c->Function->Name == c->Function->InternalName ? c : nullptr;
}

bool TCustomFormulaList::Remove(const std::u16string& internalName) {
    const auto it = FByInternalName.find(internalName);
    if (it == FByInternalName.end()) return false;
    // The name is read through the entry, so this comes before the entry itself goes.
    FByName.erase(it->second->Function->Name);
    FByInternalName.erase(it);
    return true;
}

void TCustomFormulaList::Clear() {
    FByInternalName.clear();
    FByName.clear();
}

} // namespace sorvelin::engine
