#pragma once
// The application object: what the program's start sets and the forms read.
#include <string>

namespace sorvelin::app {

inline constexpr char16_t kDisplayTitle[] = u"Sorvelin";

struct TApplication {
    std::u16string Title;
    bool MainFormOnTaskBar = false;
};

TApplication& Application();

// The program's start before the main window exists (units, title), and its end.
void InitializeApplication();
void FinalizeApplication();

} // namespace sorvelin::app
