#include "app/Application.h"

#include "app/ShellKnownPath.h"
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
    Application().MainFormOnTaskBar = true;
    Application().Title = kDisplayTitle;
}

void FinalizeApplication() {
    engine::FinalizeEngine();
    ShellKnownPathFinalize();
}

} // namespace sorvelin::app
