#pragma once
// The HTML settings dialog as plain state and handlers: the window layer shows
// TGridHTMLSettingsForm and forwards the user's clicks; tests and the scripted
// driver fill it directly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

namespace sorvelin::grid {

class TStringGrid;

enum TGridHTMLOption : uint32_t { hoGeneral = 1u << 0, hoCells = 1u << 1, hoTags = 1u << 2, hoFiles = 1u << 3 };
using TGridHTMLOptions = uint32_t;
inline constexpr TGridHTMLOptions AllGridHTMLOptions = hoGeneral | hoCells | hoTags | hoFiles;

class TGridHTMLSettingsForm : public platform::TModalForm {
public:
    struct TControl {
        std::u16string Caption;
        bool Enabled = true;
    };
    struct TCheckBox : TControl {
        bool Checked = false;
    };
    struct TSpinEdit : TControl {
        int32_t MinValue = 0;
        int32_t MaxValue = 0;
        int32_t Value = 0;
        // Keeps the value inside MinValue..MaxValue.
        void SetValue(int32_t v);
    };
    struct TEdit : TControl {
        std::u16string Text;
    };
    struct TButton : TControl {
        bool Default = false;
        bool Cancel = false;
    };
    struct TGroupBox : TControl {
        std::vector<TControl*> Controls;
    };
    struct TOpenDialog {
        std::u16string DefaultExt;
        std::vector<platform::TFileFilter> Filter;
        std::u16string FileName;
    };

    TGridHTMLSettingsForm();
    TGridHTMLSettingsForm(const TGridHTMLSettingsForm&) = delete;
    TGridHTMLSettingsForm& operator=(const TGridHTMLSettingsForm&) = delete;

    const char* FormClassName() const override { return "TGridHTMLSettingsForm"; }

    std::u16string Caption = u"HTML Settings";
    int32_t ClientWidth = 434;
    int32_t ClientHeight = 334;
    TStringGrid* Grid = nullptr;

    TGroupBox GeneralGroupBox;
    TSpinEdit TableWidthSpinEdit;
    TCheckBox TableColorsCheckBox;
    TCheckBox TableFontsCheckBox;
    TCheckBox ConvertChar;
    TCheckBox ExportNonBreaking;
    TCheckBox AutoShow;

    TGroupBox CellsGroupBox;
    TSpinEdit BorderSizeSpinEdit;
    TSpinEdit CellSpacingSpinEdit;
    TSpinEdit CellPaddingSpinEdit;

    TGroupBox GroupBox1; // "Images"
    TCheckBox ExportImg;
    TEdit ImgFolder;
    TEdit ImgBaseName;

    TGroupBox TagsGroupBox;
    TEdit PrefixEdit;
    TEdit SuffixEdit;
    TEdit TableStyleEdit;

    TGroupBox FilesGroupBox;
    TEdit HeaderEdit;
    TButton HeaderButton;
    TEdit FooterEdit;
    TButton FooterButton;

    TButton Preview;
    TButton OKButton;
    TButton CancelButton;

    TOpenDialog OpenDialog;

    // Settings of the grid to the controls, and back.
    void UpdateControls();
    void UpdateSettings();
    static void EnableGroupBox(TGroupBox& box, bool enabled);

    // Both ". . ." buttons: the open dialog starts at the file of the matching edit,
    // which takes the chosen file on OK.
    void HeaderButtonClick(const TButton& sender);
    // Writes the current control values into the grid's settings, exports the grid
    // to PreviewFileName() and opens it with the shell.
    void PreviewClick();
    void OKButtonClick() { ModalResult = platform::TModalResult::mrOk; }
    void CancelButtonClick() { ModalResult = platform::TModalResult::mrCancel; }

    // "temp001.htm" in the user's temporary folder.
    static std::u16string PreviewFileName();
};

class TGridHTMLSettingsDialog {
public:
    TGridHTMLSettingsDialog();
    ~TGridHTMLSettingsDialog();
    TGridHTMLSettingsDialog(const TGridHTMLSettingsDialog&) = delete;
    TGridHTMLSettingsDialog& operator=(const TGridHTMLSettingsDialog&) = delete;

    // The grid whose settings are edited; it must outlive the dialog's use.
    TStringGrid* Grid = nullptr;
    TGridHTMLOptions Options = AllGridHTMLOptions;
    TGridHTMLSettingsForm& Form() { return *FForm; }

    // Shows the form modally through the user-interface seam; true when "OK" closed it.
    bool Execute();

private:
    std::unique_ptr<TGridHTMLSettingsForm> FForm;
};

} // namespace sorvelin::grid
