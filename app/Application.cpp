#include "app/Application.h"

#include <memory>

#include "app/ShellKnownPath.h"
#include "engine/api/TextMeasure.h"
#include "engine/foundation/EngineStartup.h"

namespace sorvelin::app {

TApplication& Application() {
    static TApplication app;
    return app;
}

void InitializeApplication() {
    ShellKnownPathInitialize();
    // The engine's shared tables are built once, before any workbook exists.
    engine::InitializeEngine();
    // Headless runs measure text with fixed metrics; the window layer replaces it with the toolkit's.
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    Application().MainFormOnTaskBar = true;
    Application().Title = kDisplayTitle;
}

void FinalizeApplication() {
    engine::SetCurrentGraphicsFactory(nullptr);
    engine::FinalizeEngine();
    ShellKnownPathFinalize();
}

} // namespace sorvelin::app
