#pragma once
// The application object: what the program's start sets and the forms read.
#include <string>
#include <string_view>

namespace sorvelin::app {

inline constexpr char16_t kDisplayTitle[] = u"Sorvelin";

struct TApplication {
    std::u16string Title;
    bool MainFormOnTaskBar = false;
};

TApplication& Application();

// The culture name of a POSIX locale ("en_GB.UTF-8@euro" gives "en-GB"); empty for "C", "POSIX"
// and an empty name, which leave the engine's own en-US settings.
std::u16string CultureNameOfLocale(std::string_view locale);
// The user's locale as the environment gives it for dates and numbers (LC_ALL, else LC_TIME, else
// LANG), made the engine's current culture, so that texts the user typed or a text file held are
// read in the user's own date order and separators; an unknown culture leaves it as it was.
void SetEngineCultureFromUserLocale();

// The program's start before the main window exists (units, title), and its end.
void InitializeApplication();
void FinalizeApplication();

} // namespace sorvelin::app
