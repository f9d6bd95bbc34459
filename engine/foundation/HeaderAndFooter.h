#pragma once
// The page header and footer texts of a sheet, and the size of a header or
// footer image.
#include <cstdint>
#include <string>

namespace sorvelin::engine {

// Which header or footer a page shows.
enum class THeaderAndFooterKind : int32_t { Default = 0, FirstPage = 1, EvenPages = 2 };

struct THeaderAndFooter {
    std::u16string DefaultHeader;
    std::u16string DefaultFooter;
    std::u16string EvenHeader;
    std::u16string EvenFooter;
    std::u16string FirstHeader;
    std::u16string FirstFooter;
    bool DiffEvenPages = false;
    bool DiffFirstPage = false;
    // The xlsx "scaleWithDoc" and "alignWithMargins" attributes.
    bool ScaleWithDoc = true;
    bool AlignMargins = false;

    static THeaderAndFooter Init() { return THeaderAndFooter(); }
    void Clear() { *this = THeaderAndFooter(); }
    // Set the default text and clear both flags.
    void SetHeader(std::u16string text);
    void SetFooter(std::u16string text);

    const std::u16string& GetDefaultHeader() const { return DefaultHeader; }
    const std::u16string& GetDefaultFooter() const { return DefaultFooter; }
    const std::u16string& GetEvenHeader() const { return EvenHeader; }
    const std::u16string& GetEvenFooter() const { return EvenFooter; }
    const std::u16string& GetFirstHeader() const { return FirstHeader; }
    const std::u16string& GetFirstFooter() const { return FirstFooter; }

    // Page 1 is the first page when DiffFirstPage is set; another even page is an
    // even page when DiffEvenPages is set; every other page takes the default.
    THeaderAndFooterKind PageKind(int32_t page) const;
    const std::u16string& GetHeaderForPage(int32_t page) const;
    const std::u16string& GetFooterForPage(int32_t page) const;

    friend bool operator==(const THeaderAndFooter&, const THeaderAndFooter&) = default;
};

struct THeaderOrFooterAnchor {
    int64_t Width = 0;
    int64_t Height = 0;

    static THeaderOrFooterAnchor Init() { return THeaderOrFooterAnchor(); }
    static THeaderOrFooterAnchor Create(int64_t width, int64_t height) { return THeaderOrFooterAnchor{width, height}; }
    THeaderOrFooterAnchor Copy() const { return *this; }
    // Empty when both sizes are 0.
    bool HasValue() const { return Width != 0 || Height != 0; }
    static bool Equals(const THeaderOrFooterAnchor& a, const THeaderOrFooterAnchor& b);
    friend bool operator==(const THeaderOrFooterAnchor& a, const THeaderOrFooterAnchor& b) { return Equals(a, b); }
};

} // namespace sorvelin::engine
