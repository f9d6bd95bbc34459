/*
 * Picks the header or footer text for a page number and compares image sizes. Both page getters go
 * through PageKind, so a page's header and footer are chosen by the same rule.
 */
#include "engine/foundation/HeaderAndFooter.h"

namespace sorvelin::engine {

// The first-page and even-page texts stay stored; with both flags off they are just no longer
// selected.
void THeaderAndFooter::SetHeader(std::u16string text) {
    DefaultHeader = std::move(text);
    DiffEvenPages = false;
    DiffFirstPage = false;
}

void THeaderAndFooter::SetFooter(std::u16string text) {
    DefaultFooter = std::move(text);
    DiffEvenPages = false;
    DiffFirstPage = false;
}

THeaderAndFooterKind THeaderAndFooter::PageKind(int32_t page) const {
    // Page 1 is settled here, so the even-page flag cannot affect it.
    if (page == 1) return DiffFirstPage ? THeaderAndFooterKind::FirstPage : THeaderAndFooterKind::Default;
    if (page % 2 == 0 && DiffEvenPages) return THeaderAndFooterKind::EvenPages;
    return THeaderAndFooterKind::Default;
}

const std::u16string& THeaderAndFooter::GetHeaderForPage(int32_t page) const {
    switch (PageKind(page)) {
    case THeaderAndFooterKind::FirstPage:
        return FirstHeader;
    case THeaderAndFooterKind::EvenPages:
        return EvenHeader;
    default:
        return DefaultHeader;
    }
}

const std::u16string& THeaderAndFooter::GetFooterForPage(int32_t page) const {
    switch (PageKind(page)) {
    case THeaderAndFooterKind::FirstPage:
        return FirstFooter;
    case THeaderAndFooterKind::EvenPages:
        return EvenFooter;
    default:
        return DefaultFooter;
    }
}

bool THeaderOrFooterAnchor::Equals(const THeaderOrFooterAnchor& a, const THeaderOrFooterAnchor& b) {
    // With an empty side, the two are equal only if both are empty.
    if (!a.HasValue() || !b.HasValue()) return a.HasValue() == b.HasValue();
    return a.Width == b.Width && a.Height == b.Height;
}

} // namespace sorvelin::engine
