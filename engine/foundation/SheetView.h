#pragma once
// How a sheet is shown: normal, page layout or page-break preview, with the
// magnification of each view.
#include <cstdint>

namespace sorvelin::engine {

enum class TSheetViewType : std::int32_t { Normal = 0, PageLayout = 1, PageBreakPreview = 2 };

struct TSheetView {
    TSheetViewType ViewType = TSheetViewType::Normal;
    bool WhitespaceVisible = false;
    bool RulerVisible = false;
    std::int32_t NormalMagnification = 0;           // percent
    std::int32_t PageLayoutMagnification = 0;       // percent; 0 when the sheet has no page-layout view record
    std::int32_t PageBreakPreviewMagnification = 0; // percent

    static TSheetView Create(TSheetViewType viewType, bool whitespaceVisible, bool rulerVisible,
                             std::int32_t normalMagnification, std::int32_t pageLayoutMagnification,
                             std::int32_t pageBreakPreviewMagnification) {
        return TSheetView{viewType,
                          whitespaceVisible,
                          rulerVisible,
                          normalMagnification,
                          pageLayoutMagnification,
                          pageBreakPreviewMagnification};
    }
    friend bool operator==(const TSheetView&, const TSheetView&) = default;
};

} // namespace sorvelin::engine
