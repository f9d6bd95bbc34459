#pragma once
// A DrawingML hyperlink of a shape or a text run ("hlinkClick",
// "hlinkMouseOver"), and its conversions with the engine's hyperlink.
#include <string>

#include "engine/foundation/HyperLink.h"

namespace sorvelin::engine {

struct TDrawingHyperlink {
    // The resolved relationship target: an address, optionally "#" and a place
    // in it; a target starting with "#" is a place in this workbook.
    std::u16string Target;
    std::u16string TgtFrame;
    bool History = false;
    bool HighlightClick = false;
    bool EndSnd = false;
    std::u16string Tooltip;
    std::u16string Action;

    static TDrawingHyperlink Create(std::u16string target, std::u16string tgtFrame, std::u16string tooltip,
                                    std::u16string action, bool highlightClick, bool history, bool endSnd);
    void Clear() { *this = TDrawingHyperlink(); }
    // Empty whenever the target is, whatever else it holds.
    bool IsEmpty() const { return Target.empty(); }
    bool HasValue() const { return !IsEmpty(); }
    // Copies, or clears the destination when this one is empty.
    void CopyTo(TDrawingHyperlink& destination) const;

    // Target, frame, tooltip, action (ordinal), then the three flags.
    static int CompareTo(const TDrawingHyperlink& a, const TDrawingHyperlink& b);
    friend bool operator==(const TDrawingHyperlink& a, const TDrawingHyperlink& b) { return CompareTo(a, b) == 0; }

    // The target split at its first "#", typed by its start.
    THyperLink ToHyperLink() const;
    static TDrawingHyperlink FromHyperLink(const THyperLink& link);
};

} // namespace sorvelin::engine
