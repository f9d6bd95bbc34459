#pragma once
// The scripted driver: runs the program's real main window without a window,
// one script command a line, answering every dialog from the script.
//
// Adding commands: put a file beside this one (tools/drive/FooCommands.cpp) with
//     static const sorvelin::drive::TRegistrar kFoo([] {
//         sorvelin::drive::RegisterCommand("foo", [](TDriver& d, const TArgs& args) { ... });
//     });
// A command that shows a modal form answers it with d.AnswerNextForm("TfrmFoo", ...)
// before it clicks the button; a form nobody answers is cancelled.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Form1.h"
#include "platform/UserInterface.h"

namespace sorvelin::drive {

// The words of a command line after the command's name (UTF-8, quotes removed).
using TArgs = std::vector<std::string>;

class TDriver {
public:
    explicit TDriver(app::TForm1& form) : FForm(form) {}

    app::TForm1& Form() { return FForm; }

    // One line of output.
    void Print(std::string_view line);
    // "error: TEXT" (escaped like a cell); the run then ends with status 1.
    void PrintError(std::u16string_view text);
    bool AnyError() const { return FAnyError; }

    // Runs a user action through the program's catch-all; false when it raised.
    bool Run(const std::function<void()>& action);
    // Clicks a button as the user would; a disabled button is an error of the script.
    bool ClickButton(app::TButton& button);

    // What the next file dialogs answer (unset: the dialog is cancelled). Used once.
    std::optional<std::vector<std::u16string>> NextOpenFiles;
    std::optional<std::u16string> NextSaveFile;
    // How the next confirmation is answered; back to yes after one use.
    bool NextAnswerYes = true;

    // Answers the next modal form of that class (by its FormClassName): fills it and
    // returns the result it closes with. Used once.
    using TFormAnswer = std::function<platform::TModalResult(platform::TModalForm&)>;
    void AnswerNextForm(const std::string& className, TFormAnswer answer);
    // The answer waiting for a class, removed from the queue; empty when none.
    TFormAnswer TakeFormAnswer(const std::string& className);

private:
    app::TForm1& FForm;
    bool FAnyError = false;
    std::map<std::string, TFormAnswer> FFormAnswers;
};

using TCommand = std::function<void(TDriver&, const TArgs&)>;
// Makes NAME (the first word of a script line) run the command; a later registration replaces an earlier one.
void RegisterCommand(const std::string& name, TCommand command);

// Runs a registration function while the program starts (one static object per file).
struct TRegistrar {
    explicit TRegistrar(void (*registerCommands)()) { registerCommands(); }
};

// Helpers for commands. Conversions raise std::invalid_argument with a message for the script's author.
std::u16string Utf16(std::string_view utf8);
int32_t ParseInt(const std::string& text);
// TAB, CR, LF and backslash as \t, \r, \n and \\; the rest as UTF-8.
std::string Escape(std::u16string_view text);
// Escape (text) appended to out.
void AppendEscaped(std::string& out, std::u16string_view text);

} // namespace sorvelin::drive
