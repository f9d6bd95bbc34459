/*
 * Keeps lists of functions outside the built-in table and finds them by either of two names. A
 * list owns its containers through the internal-name map, while a second map holds plain pointers
 * to those whose two names differ, so both maps must change together. The add-in list is filled by
 * a start-up builder and handed out const; the program's own list starts empty, is shared by the
 * whole process and comes with a mutex that callers lock themselves.
 */
#include "engine/formulas/UserDefinedFunction.h"

#include "engine/foundation/StartupTable.h"

namespace sorvelin::engine {

namespace {

std::unique_ptr<const TCustomFormulaList> BuildAddInFunctions() {
    static constexpr const char16_t* Names[] = {u"DURATION",
                                                u"MDURATION",
                                                u"EDATE",
                                                u"COUPDAYBS",
                                                u"COUPDAYS",
                                                u"COUPDAYSNC",
                                                u"COUPNCD",
                                                u"COUPNUM",
                                                u"COUPPCD",
                                                u"YEARFRAC",
                                                u"BIN2DEC",
                                                u"BIN2OCT",
                                                u"BIN2HEX",
                                                u"DEC2BIN",
                                                u"DEC2OCT",
                                                u"DEC2HEX",
                                                u"OCT2BIN",
                                                u"OCT2DEC",
                                                u"OCT2HEX",
                                                u"HEX2BIN",
                                                u"HEX2DEC",
                                                u"HEX2OCT",
                                                u"ISODD",
                                                u"ISEVEN",
                                                u"DELTA",
                                                u"DOLLARDE",
                                                u"DOLLARFR",
                                                u"EFFECT",
                                                u"EOMONTH",
                                                u"FACTDOUBLE",
                                                u"GCD",
                                                u"GESTEP",
                                                u"LCM",
                                                u"MROUND",
                                                u"MULTINOMIAL",
                                                u"NETWORKDAYS",
                                                u"NETWORKDAYS.INTL",
                                                u"WORKDAY",
                                                u"WORKDAY.INTL",
                                                u"NOMINAL",
                                                u"QUOTIENT",
                                                u"RANDBETWEEN",
                                                u"SERIESSUM",
                                                u"SQRTPI",
                                                u"WEEKNUM",
                                                u"CONVERT",
                                                u"XIRR",
                                                u"XNPV"};
    auto list = std::make_unique<TCustomFormulaList>();
    for (const char16_t* name : Names) {
        const std::u16string text = name;
        // The two ".INTL" functions are newer than the add-in: files call them
        // through a workbook name with the "_xlfn." prefix.
        const bool future = text.ends_with(u".INTL");
        // The file name goes first and the formula name second, so FindByName matches
        // "_xlfn.WORKDAY.INTL" and FindByInternalName matches "WORKDAY.INTL". FindByName with
        // "WORKDAY.INTL" gives null, because the two names differ.
        auto function = future ? std::make_unique<TUserDefinedFunction>(u"_xlfn." + text, text)
                               : std::make_unique<TUserDefinedFunction>(text);
        list->Add(std::make_unique<TUserDefinedFunctionContainer>(future ? 1 : 0, std::move(function)));
    }
    return list;
}

// constinit makes the compiler insist on constant initialization, so this object is ready before
// any dynamic initializer runs; just the builder's address is stored here.
constinit TStartupTable<TCustomFormulaList> AddInFunctions(&BuildAddInFunctions);

} // namespace

void TCustomFormulaList::Add(std::unique_ptr<TUserDefinedFunctionContainer> container) {
    // The old entry goes first because its Name may differ from the new one; its FByName entry
    // would otherwise keep pointing at a container freed by the assignment below. The container
    // and its Function must not be null.
    Remove(container->Function->InternalName());
    const TUserDefinedFunction& function = *container->Function;
    // The raw pointer and the reference are taken before the move. They stay valid afterwards,
    // since moving the unique_ptr leaves the container at its heap address.
    if (function.Name() != function.InternalName()) FByName[function.Name()] = container.get();
    FByInternalName[function.InternalName()] = std::move(container);
}

// The pointer is borrowed: removing, replacing or clearing the entry ends its life, so for the
// shared list it must be used while the lock is still held.
const TUserDefinedFunctionContainer* TCustomFormulaList::FindByInternalName(std::u16string_view internalName) const {
    const auto it = FByInternalName.find(internalName);
    return it == FByInternalName.end() ? nullptr : it->second.get();
}

const TUserDefinedFunctionContainer* TCustomFormulaList::FindByName(std::u16string_view name) const {
    if (const auto it = FByName.find(name); it != FByName.end()) return it->second;
    const TUserDefinedFunctionContainer* container = FindByInternalName(name);
    // An internal-name hit counts just when the two names agree; otherwise the formula spelling of
    // a function would pass for its file name.
    if (container && container->Function->Name() == container->Function->InternalName()) return container;
    return nullptr;
}

bool TCustomFormulaList::Remove(std::u16string_view internalName) {
    const auto it = FByInternalName.find(internalName);
    if (it == FByInternalName.end()) return false;
    const TUserDefinedFunction& function = *it->second->Function;
    // The alias is erased while the function still exists to supply its name, since the next erase
    // destroys it. internalName is not read after that, so it may be a view into the removed
    // function.
    if (function.Name() != function.InternalName()) FByName.erase(function.Name());
    FByInternalName.erase(it);
    return true;
}

void TCustomFormulaList::Clear() {
    FByName.clear();
    FByInternalName.clear();
}

const TCustomFormulaList& GetAddInFunctions() {
    return AddInFunctions.Get();
}

TCustomFormulaList& GetGlobalUserDefinedFunctions() {
    // Built on the first call, which the language makes thread-safe; the lock is needed for what
    // callers do with the list afterwards.
    static TCustomFormulaList list;
    return list;
}

std::mutex& GlobalUserDefinedFunctionsLock() {
    static std::mutex lock;
    return lock;
}

} // namespace sorvelin::engine
