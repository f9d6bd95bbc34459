#include "app/Application.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/ShellKnownPath.h"
#include "engine/api/TextMeasure.h"
#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/FormatSettings.h"

namespace sorvelin::app {

TApplication& Application() {
    static TApplication app;
    return app;
}

std::u16string CultureNameOfLocale(std::string_view locale) {
    locale = locale.substr(0, std::min(locale.find('.'), locale.find('@')));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::u16string name;
    for (const char c : locale)
        name += c == '_' ? u'-' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return name;
}

void SetEngineCultureFromUserLocale() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        const std::u16string culture = CultureNameOfLocale(value);
        if (!culture.empty() && !engine::SetCurrentCulture(culture)) {
            // "de_AT" unknown: the language's own culture, when there is one.
            const size_t dash = culture.find(u'-');
            if (dash != std::u16string::npos) engine::SetCurrentCulture(culture.substr(0, dash));
        }
        return;
    }
}

void InitializeApplication() {
    ShellKnownPathInitialize();
    // The engine's shared tables are built once, before any workbook exists.
    engine::InitializeEngine();
    // Headless runs measure text with fixed metrics; the window layer replaces it with the toolkit's.
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    SetEngineCultureFromUserLocale();
    Application().MainFormOnTaskBar = true;
    Application().Title = kDisplayTitle;
}

void FinalizeApplication() {
    engine::SetCurrentGraphicsFactory(nullptr);
    engine::FinalizeEngine();
    ShellKnownPathFinalize();
}

} // namespace sorvelin::app
