/*
 * Compares drawing hyperlinks and converts them to and from the engine's own hyperlink form. The
 * drawing form keeps address and place in one target string, while the engine form holds them
 * apart, so ToHyperLink cuts at the first "#" and FromHyperLink joins them again. An empty target
 * makes the whole link empty in both CopyTo and ToHyperLink.
 */
#include "engine/foundation/DrawingHyperlink.h"

#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// Orders false before true.
int CompareFlag(bool a, bool b) {
    return a == b ? 0 : (a ? 1 : -1);
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

TDrawingHyperlink TDrawingHyperlink::Create(std::u16string target, std::u16string tgtFrame, std::u16string tooltip,
                                            std::u16string action, bool highlightClick, bool history, bool endSnd) {
    TDrawingHyperlink link;
    link.Target = std::move(target);
    link.TgtFrame = std::move(tgtFrame);
    link.Tooltip = std::move(tooltip);
    link.Action = std::move(action);
    link.HighlightClick = highlightClick;
    link.History = history;
    link.EndSnd = endSnd;
    return link;
}

// A link with a tooltip or action but no target arrives blank, since Clear resets every field.
void TDrawingHyperlink::CopyTo(TDrawingHyperlink& destination) const {
    if (IsEmpty())
        destination.Clear();
    else
        destination = *this;
}

int TDrawingHyperlink::CompareTo(const TDrawingHyperlink& a, const TDrawingHyperlink& b) {
    if (int c = CompareStrCmp(a.Target, b.Target, 4)) return c;
    if (int c = CompareStrCmp(a.TgtFrame, b.TgtFrame, 4)) return c;
    if (int c = CompareStrCmp(a.Tooltip, b.Tooltip, 4)) return c;
    if (int c = CompareStrCmp(a.Action, b.Action, 4)) return c;
    if (int c = CompareFlag(a.HighlightClick, b.HighlightClick)) return c;
    if (int c = CompareFlag(a.History, b.History)) return c;
    return CompareFlag(a.EndSnd, b.EndSnd);
}

THyperLink TDrawingHyperlink::ToHyperLink() const {
    if (IsEmpty()) return THyperLink();
    // "a.xlsx#B2" gives address "a.xlsx" and location "B2"; "#B2" gives an empty address, location
    // "B2" and type 3. Later "#" characters stay in the location.
    const std::size_t hash = Target.find(u'#');
    std::u16string address = hash == std::u16string::npos ? Target : Target.substr(0, hash);
    std::u16string location = hash == std::u16string::npos ? std::u16string() : Target.substr(hash + 1);
    std::int32_t type = 0;
    if (StartsWith(Target, u"#"))
        type = 3;
    else if (StartsWith(Target, u"file:///\\"))
        type = 2;
    else if (StartsWith(Target, u"file:///"))
        type = 1;
    THyperLink link = THyperLink::Create(type, std::move(address), u"", TgtFrame, std::move(location));
    link.ToolTip = Tooltip;
    return link;
}

// The link's type is not carried over; ToHyperLink derives it again from the target's start.
// History comes out true, the other two flags false and the action empty.
TDrawingHyperlink TDrawingHyperlink::FromHyperLink(const THyperLink& link) {
    if (link == THyperLink()) return TDrawingHyperlink();
    std::u16string target = link.Address;
    if (!link.Location.empty()) target += u"#" + link.Location;
    return Create(std::move(target), link.TargetFrame, link.ToolTip, u"", false, true, false);
}

} // namespace sorvelin::engine
