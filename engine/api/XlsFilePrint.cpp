// Page setup of the workbook object that is more than one flag: header and
// footer texts and their sections, margins and the raw printer-driver data.
#include <algorithm>
#include <array>

#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/model/PageSetup.h"

namespace sorvelin::engine {

// Passes page setup values between callers and the active sheet, and takes header and footer texts
// apart. The setters act on the sheet that is active at the time of the call, so the right one
// must be selected first. A text is first split into its left, center and right sections, and a
// single section can then be turned into HTML with the sheet and file names filled in.
THeaderAndFooter TXlsFile::GetPageHeaderAndFooter() {
    return ActiveSheetOf(*this).PageSetup().HeaderAndFooter;
}

void TXlsFile::SetPageHeaderAndFooter(const THeaderAndFooter& headerAndFooter) {
    ActiveSheetOf(*this).PageSetup().HeaderAndFooter = headerAndFooter;
}

void TXlsFile::GetHeaderFooterSections(std::u16string_view text, std::u16string& left, std::u16string& center,
                                       std::u16string& right) {
    std::u16string t(text);
    const std::u16string_view start = std::u16string_view(t).substr(0, t.size() < 3 ? t.size() : 2);
    // Text that does not open with a section code belongs to the center: "Page 1" becomes "&CPage
    // 1". An empty text becomes "&C", which gives three empty sections.
    if (start != u"&L" && start != u"&R" && start != u"&C") t = u"&C" + t;
    const auto find = [&t](std::u16string_view code) {
        const std::size_t p = t.find(code);
        return p == std::u16string::npos ? -1 : static_cast<std::int64_t>(p);
    };
    const std::array<std::int64_t, 3> codes{find(u"&L"), find(u"&C"), find(u"&R")};
    const auto length = static_cast<std::int64_t>(t.size());
    // A section runs from behind its code to the nearest later code or the end of the text, so the
    // codes may come in any order. In "&LAB&RCD" the codes are at 0 and 4: left takes positions 2
    // to 3, "AB", right takes 6 to 7, "CD", and center, not found, is empty.
    const auto section = [&](std::size_t which) -> std::u16string {
        const std::int64_t p = codes[which];
        if (p < 0) return {};
        std::int64_t end = length;
        for (std::size_t other = 0; other < codes.size(); ++other) {
            const std::int64_t q = codes[other];
            if (other != which && q > p && q < length - 1) end = std::min(end, q);
        }
        const std::int64_t from = p + 2;
        return end > from ? t.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from))
                          : std::u16string();
    };
    left = section(0);
    center = section(1);
    right = section(2);
}

std::u16string TXlsFile::GetHeaderFooterAsHtml(std::u16string_view section, std::u16string_view pictureHtml,
                                               std::int32_t pageNumber, std::int32_t totalPages, THtmlVersion version,
                                               const THtmlFontEvent& fontHandler) {
    ActiveSheetOf(*this);
    // An empty section needs no context and gives empty HTML.
    if (section.empty()) return {};
    THeaderFooterContext context;
    context.Workbook = this;
    context.SheetName = GetSheetName(FImpl->ActiveSheetIndex());
    context.FileName = FImpl->ActiveFileName();
    return HeaderFooterSectionToHtml(context, section, pictureHtml, pageNumber, totalPages, version, fontHandler);
}

TXlsMargins TXlsFile::GetPrintMargins() {
    return ActiveSheetOf(*this).PageSetup().GetMargins();
}

void TXlsFile::SetPrintMargins(const TXlsMargins& margins) {
    ActiveSheetOf(*this).PageSetup().SetMargins(margins);
}

TPrinterDriverSettings TXlsFile::GetPrinterDriverSettings() {
    // The bytes are handed over as stored, without being interpreted; GetPrintPaperDimensions
    // reads the paper size out of them.
    return TPrinterDriverSettings{ActiveSheetOf(*this).PageSetup().GetPrinterDriverSettings()};
}

void TXlsFile::SetPrinterDriverSettings(const TPrinterDriverSettings& settings) {
    ActiveSheetOf(*this).PageSetup().SetPrinterDriverSettings(settings.Data);
}

} // namespace sorvelin::engine
