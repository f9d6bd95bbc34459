#include "app/Application.h"

#include "app/ShellKnownPath.h"

namespace sorvelin::app {

TApplication& Application() {
    static TApplication app;
    return app;
}

void InitializeApplication() {
    ShellKnownPathInitialize();
    Application().MainFormOnTaskBar = true;
    Application().Title = kDisplayTitle;
}

void FinalizeApplication() {
    ShellKnownPathFinalize();
}

} // namespace sorvelin::app
