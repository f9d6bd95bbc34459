/*
 * Fills the controls of the HTML settings form, moves values between them and a grid's
 * HTMLSettings, and runs the form as a modal dialog. Execute hands the grid to the form, loads the
 * controls from it, enables the groups that Options names and shows the form; the controls go back
 * to the grid on OK. A preview also writes them back, since the export works on the grid itself.
 * The form's Grid pointer links these steps: while it is null, loading, storing and previewing do
 * nothing.
 */
#include "grid/GridHTMLSettingsDialog.h"

#include <algorithm>
#include <filesystem>

#include "grid/HTMLSettings.h"
#include "grid/StringGrid.h"
#include "platform/TextCodec.h"

namespace sorvelin::grid {

using platform::TModalResult;

// std::clamp needs MinValue <= MaxValue. With 0..100, 150 becomes 100 and -5 becomes 0. Code that
// assigns Value directly bypasses this limit.
void TGridHTMLSettingsForm::TSpinEdit::SetValue(int32_t v) {
    Value = std::clamp(v, MinValue, MaxValue);
}

namespace {

// The limits must be set here: a default spin edit has the range 0..0, in which SetValue could
// give nothing but 0.
TGridHTMLSettingsForm::TSpinEdit Spin(const char16_t* caption, int32_t lo, int32_t hi) {
    TGridHTMLSettingsForm::TSpinEdit s;
    s.Caption = caption;
    s.MinValue = lo;
    s.MaxValue = hi;
    s.Value = lo;
    return s;
}

template <class T> T Captioned(const char16_t* caption) {
    T c;
    c.Caption = caption;
    return c;
}

} // namespace

// Each group is assigned before its Controls are listed, because the assignment replaces the whole
// group, list included. The lists hold addresses of this form's own members, which is why the form
// must not be copied.
TGridHTMLSettingsForm::TGridHTMLSettingsForm() {
    using C = TCheckBox;
    using E = TEdit;
    GeneralGroupBox = Captioned<TGroupBox>(u"General:");
    TableWidthSpinEdit = Spin(u"Table &Width (in percent):", 0, 100);
    TableColorsCheckBox = Captioned<C>(u"Use Table's &Colors");
    TableFontsCheckBox = Captioned<C>(u"Use Table's &Fonts");
    ConvertChar = Captioned<C>(u"Convert special characters");
    ExportNonBreaking = Captioned<C>(u"Export as non breaking text");
    AutoShow = Captioned<C>(u"Auto show output");
    GeneralGroupBox.Controls = {&TableWidthSpinEdit, &TableColorsCheckBox, &TableFontsCheckBox,
                                &ConvertChar,        &ExportNonBreaking,   &AutoShow};

    CellsGroupBox = Captioned<TGroupBox>(u"Cells:");
    BorderSizeSpinEdit = Spin(u"&Border Size:", 0, 10);
    CellSpacingSpinEdit = Spin(u"Ce&ll Spacing:", 0, 10);
    CellPaddingSpinEdit = Spin(u"Cell &Padding:", 0, 10);
    CellsGroupBox.Controls = {&BorderSizeSpinEdit, &CellSpacingSpinEdit, &CellPaddingSpinEdit};

    GroupBox1 = Captioned<TGroupBox>(u"Images");
    ExportImg = Captioned<C>(u"Export images");
    ImgFolder = Captioned<E>(u"Folder:");
    ImgBaseName = Captioned<E>(u"Names:");
    GroupBox1.Controls = {&ExportImg, &ImgFolder, &ImgBaseName};

    TagsGroupBox = Captioned<TGroupBox>(u"Tags:");
    PrefixEdit = Captioned<E>(u"&Prefix Tags:");
    SuffixEdit = Captioned<E>(u"&Suffix Tags:");
    TableStyleEdit = Captioned<E>(u"Table St&yle Tags::");
    TagsGroupBox.Controls = {&PrefixEdit, &SuffixEdit, &TableStyleEdit};

    FilesGroupBox = Captioned<TGroupBox>(u"Files:");
    HeaderEdit = Captioned<E>(u"&Header:");
    HeaderButton = Captioned<TButton>(u". . .");
    FooterEdit = Captioned<E>(u"F&ooter:");
    FooterButton = Captioned<TButton>(u". . .");
    FilesGroupBox.Controls = {&HeaderEdit, &HeaderButton, &FooterEdit, &FooterButton};

    Preview = Captioned<TButton>(u"Preview");
    OKButton = Captioned<TButton>(u"OK");
    OKButton.Default = true;
    CancelButton = Captioned<TButton>(u"Cancel");
    CancelButton.Cancel = true;

    OpenDialog.DefaultExt = u".htm";
    OpenDialog.Filter = {{u"HTML Files (*.htm, *.html)", u"*.htm;*.html"}, {u"All Files (*.*)", u"*.*"}};
}

// Numbers pass through SetValue, so a stored border size of 12 shows as 10, and 10 is what
// UpdateSettings then writes back. Texts and check marks are taken as they are.
void TGridHTMLSettingsForm::UpdateControls() {
    if (!Grid) return;
    const THTMLSettings& s = Grid->HTMLSettings;
    TableWidthSpinEdit.SetValue(s.Width);
    TableColorsCheckBox.Checked = s.SaveColor;
    TableFontsCheckBox.Checked = s.SaveFonts;
    ConvertChar.Checked = s.ConvertSpecialChars;
    ExportNonBreaking.Checked = s.NonBreakingText;
    AutoShow.Checked = s.AutoPreview;
    BorderSizeSpinEdit.SetValue(s.BorderSize);
    CellSpacingSpinEdit.SetValue(s.CellSpacing);
    CellPaddingSpinEdit.SetValue(s.CellPadding);
    ExportImg.Checked = s.ExportImages;
    ImgFolder.Text = s.ImageFolder;
    ImgBaseName.Text = s.ImageBaseName;
    PrefixEdit.Text = s.PrefixTag;
    SuffixEdit.Text = s.SuffixTag;
    TableStyleEdit.Text = s.TableStyle;
    HeaderEdit.Text = s.HeaderFile;
    FooterEdit.Text = s.FooterFile;
}

// Stores every control, those of disabled groups too; these still hold what UpdateControls loaded
// unless code has changed them. A setting added here needs its counterpart in UpdateControls, or a
// stale control value would overwrite the grid's.
void TGridHTMLSettingsForm::UpdateSettings() {
    if (!Grid) return;
    THTMLSettings& s = Grid->HTMLSettings;
    s.Width = TableWidthSpinEdit.Value;
    s.SaveColor = TableColorsCheckBox.Checked;
    s.SaveFonts = TableFontsCheckBox.Checked;
    s.ConvertSpecialChars = ConvertChar.Checked;
    s.NonBreakingText = ExportNonBreaking.Checked;
    s.AutoPreview = AutoShow.Checked;
    s.BorderSize = BorderSizeSpinEdit.Value;
    s.CellSpacing = CellSpacingSpinEdit.Value;
    s.CellPadding = CellPaddingSpinEdit.Value;
    s.ExportImages = ExportImg.Checked;
    s.ImageFolder = ImgFolder.Text;
    s.ImageBaseName = ImgBaseName.Text;
    s.PrefixTag = PrefixEdit.Text;
    s.SuffixTag = SuffixEdit.Text;
    s.TableStyle = TableStyleEdit.Text;
    s.HeaderFile = HeaderEdit.Text;
    s.FooterFile = FooterEdit.Text;
}

// Sets each listed control's own flag as well as the box's, overwriting any state a control had by
// itself. A control missing from the box's Controls is not reached.
void TGridHTMLSettingsForm::EnableGroupBox(TGroupBox& box, bool enabled) {
    box.Enabled = enabled;
    for (TControl* c : box.Controls)
        c->Enabled = enabled;
}

// The sender is told by its address, so the caller must pass the form's own button, not a copy;
// anything but FooterButton counts as the header's. Cancelling, or an empty list of files, leaves
// the edit unchanged, and of several files the first is taken.
void TGridHTMLSettingsForm::HeaderButtonClick(const TButton& sender) {
    TEdit& edit = &sender == &FooterButton ? FooterEdit : HeaderEdit;
    platform::TFileDialogOptions o;
    o.Filter = OpenDialog.Filter;
    o.DefaultExt = OpenDialog.DefaultExt;
    o.FileName = edit.Text;
    std::vector<std::u16string> files;
    if (platform::UI().OpenFileDialog(o, files) && !files.empty()) {
        OpenDialog.FileName = files.front();
        edit.Text = files.front();
    }
}

// The separator is added only where it is missing: both "/tmp" and "/tmp/" give
// "/tmp/temp001.htm". The name is fixed, so successive previews write to the same path.
// temp_directory_path throws when it finds no usable folder.
std::u16string TGridHTMLSettingsForm::PreviewFileName() {
    std::u16string dir = platform::Utf8ToUtf16(std::filesystem::temp_directory_path().string());
    if (dir.empty() || dir.back() != u'/') dir += u'/';
    return dir + u"temp001.htm";
}

void TGridHTMLSettingsForm::PreviewClick() {
    if (!Grid) return;
    // Must come before the export, which is handed no settings, only a file name and two flags.
    UpdateSettings();
    // Show = true opens the file exactly once, whether or not AutoPreview is set too.
    Grid->SaveToHTML(PreviewFileName(), true, true);
}

// The form lives as long as the dialog, so Form() can be used before and after Execute.
TGridHTMLSettingsDialog::TGridHTMLSettingsDialog() : FForm(std::make_unique<TGridHTMLSettingsForm>()) {}

TGridHTMLSettingsDialog::~TGridHTMLSettingsDialog() = default;

// Control values set before this call are lost, as UpdateControls reloads them from the grid.
bool TGridHTMLSettingsDialog::Execute() {
    if (!Grid) throw EGridError(u"The dialog does not have a grid component assigned.");
    TGridHTMLSettingsForm& f = *FForm;
    f.Grid = Grid;
    f.UpdateControls();
    // Each bit of Options governs one group: hoGeneral | hoTags (1 | 4 = 5) enables General and
    // Tags and disables Cells and Files. The images group has no bit and is left as it is.
    TGridHTMLSettingsForm::EnableGroupBox(f.GeneralGroupBox, (Options & hoGeneral) != 0);
    TGridHTMLSettingsForm::EnableGroupBox(f.CellsGroupBox, (Options & hoCells) != 0);
    TGridHTMLSettingsForm::EnableGroupBox(f.TagsGroupBox, (Options & hoTags) != 0);
    TGridHTMLSettingsForm::EnableGroupBox(f.FilesGroupBox, (Options & hoFiles) != 0);
    // The form is reused, so the result of an earlier run has to be cleared before it is shown
    // again.
    f.ModalResult = TModalResult::mrNone;
    const bool ok = platform::UI().ShowModal(f) == TModalResult::mrOk;
    if (ok) f.UpdateSettings();
    return ok;
}

} // namespace sorvelin::grid
