// The "about" command: opens the about box from the main window and prints what it shows.
#include <stdexcept>

#include "app/frmAbout102.h"
#include "tools/drive/Driver.h"

namespace sorvelin::drive {

namespace {

void About(TDriver& d, const TArgs& args) {
    if (!args.empty()) throw std::invalid_argument("usage: about");
    d.AnswerNextForm("TfrmAbout102", [&d](platform::TModalForm& form) {
        auto& about = dynamic_cast<app::TfrmAbout102&>(form);
        const auto print = [&d](const std::string& what, std::u16string_view text) {
            d.Print(text.empty() ? what + ":" : what + ": " + Escape(text));
        };
        for (const app::TLabel* label : {&about.lblApplicationTitle, &about.lblVersion, &about.lblVersionHistory,
                                         &about.lblWindowsVersion, &about.lblCompilerVersion, &about.lblWebSite})
            print(Escape(label->Name()), label->Caption);
        d.Print(std::string("New version available: ") + (about.lblNewVersion.Visible ? "yes" : "no"));
        print("memNews", about.memNews.Text);
        about.BitBtn1.Click();
        return about.ModalResult;
    });
    d.ClickButton(d.Form().BitBtn1);
    // A box that was never shown leaves no answer waiting for the next one.
    d.TakeFormAnswer("TfrmAbout102");
}

const TRegistrar kAbout([] { RegisterCommand("about", About); });

} // namespace

} // namespace sorvelin::drive
