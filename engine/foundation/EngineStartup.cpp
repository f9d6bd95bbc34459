/*
 * Keeps start-up steps as pairs of build and free function pointers: a constant list for the
 * foundation's own tables and a growing one for modules registered from above. One counter decides
 * when the lists are walked, and one mutex guards both the counter and the registered list.
 * Several build steps only touch a getter or lookup and drop the result, because the first use
 * constructs the table.
 */
#include "engine/foundation/EngineStartup.h"

#include <mutex>
#include <vector>

#include "engine/foundation/DateParser.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/HtmlRichText.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/StringSwitch.h"

namespace sorvelin::engine {

namespace {

struct TStartupModule {
    void (*Build)();
    void (*Free)(); // null: the table lives until exit
};

void BuildComparers() {
    GetOrdinalComparer();
    GetStringComparer();
    GetCaseInsensitiveComparer();
}

void BuildMessageTables() {
    GetFormulaText(0);
    GetErrorText(0);
    GetDvrCaption(0);
    GetCondFmtErrorText(0);
    // Loading a text takes the resource lock, which builds it.
    LoadResStringLocked(u"");
}

void BuildTraceSwitch() {
    SetTraceOn(true);
}

void BuildKeywordSwitches() {
    StructRefKeywordId(u"");
    FontAttributeId(u"");
    CellInfoTypeId(u"");
    HtmlColorNameId(u"");
    HtmlTagId(u"");
    BuiltInNameId(u"");
    BoolTextId(u"");
}

void BuildDatePatterns() {
    TDevuRerFormatSettings::Invariant();
    TDevuRerFormatSettings::Current();
    ChooseDatePatterns(InvariantDateTimeFormatInfo());
}

// In dependency order: later tables may use earlier ones while they are built.
constexpr TStartupModule Modules[] = {
    {&BuildComparers, nullptr},
    {&BuildMessageTables, nullptr},
    {&BuildTraceSwitch, nullptr},
    {&BuildKeywordSwitches, nullptr},
    {&BuildDatePatterns, nullptr},
    {&BuildHtmlEntityTables, &FreeHtmlEntityTables},
    {&BuildDrawingColorNames, &FreeDrawingColorNames},
};

// Held while build and free steps run. A std::mutex is not recursive, so no step may call back
// into the public functions below.
std::mutex StartupLock;
int StartupCount = 0;

// A function-local static is constructed on first use, so a static initializer in another source
// file can already register a module.
std::vector<TStartupModule>& RegisteredModules() {
    static std::vector<TStartupModule> modules;
    return modules;
}

} // namespace

void InitializeEngine() {
    std::lock_guard<std::mutex> guard(StartupLock);
    if (StartupCount++ > 0) return;
    for (const TStartupModule& m : Modules)
        m.Build();
    for (const TStartupModule& m : RegisteredModules())
        m.Build();
}

void FinalizeEngine() {
    std::lock_guard<std::mutex> guard(StartupLock);
    // An extra call at zero changes nothing. With two starts open, the first call goes from 2 to 1
    // and returns, the second reaches 0 and frees.
    if (StartupCount == 0 || --StartupCount > 0) return;
    const std::vector<TStartupModule>& registered = RegisteredModules();
    for (auto it = registered.rbegin(); it != registered.rend(); ++it)
        if (it->Free) it->Free();
    for (auto it = std::rbegin(Modules); it != std::rend(Modules); ++it)
        if (it->Free) it->Free();
}

void RegisterStartupModule(void (*build)(), void (*free)()) {
    std::lock_guard<std::mutex> guard(StartupLock);
    RegisteredModules().push_back({build, free});
    // The entry is stored as well as built, so the last FinalizeEngine frees it and a later start
    // builds it again.
    if (StartupCount > 0) build();
}

bool EngineInitialized() {
    std::lock_guard<std::mutex> guard(StartupLock);
    return StartupCount > 0;
}

} // namespace sorvelin::engine
