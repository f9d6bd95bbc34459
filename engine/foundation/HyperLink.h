#pragma once
// The hyperlink of a cell as the workbook API, the loaders and the grid bridge
// pass it around.
#include <cstdint>
#include <string>

namespace sorvelin::engine {

struct THyperLink {
    // 0 a URL, 1 a local file ("file:///" and the path), 2 a network path
    // ("file:///", two backslashes and the path), 3 a place in this workbook.
    std::int32_t LinkType = 0;
    std::u16string Description; // the text shown for the link
    std::u16string TargetFrame;
    std::u16string Location; // inside the target: what follows the first "#"
    std::u16string Address;  // the target: what comes before the first "#"
    std::u16string ToolTip;

    static THyperLink CreateEmpty() { return THyperLink(); }
    static THyperLink Create(std::int32_t linkType, std::u16string address, std::u16string description,
                             std::u16string targetFrame, std::u16string location) {
        return CreateFull(linkType, std::move(address), std::move(description), std::move(targetFrame),
                          std::move(location), std::u16string());
    }
    static THyperLink CreateFull(std::int32_t linkType, std::u16string address, std::u16string description,
                                 std::u16string targetFrame, std::u16string location, std::u16string toolTip) {
        return THyperLink{linkType,           std::move(description), std::move(targetFrame), std::move(location),
                          std::move(address), std::move(toolTip)};
    }
    void Clear() { *this = THyperLink(); }

    // No link: type 0 and no address, description, frame or location; the tool
    // tip alone does not make a link.
    bool IsEmpty() const {
        return LinkType == 0 && Address.empty() && Description.empty() && TargetFrame.empty() && Location.empty();
    }

    // Address, then "#" and Location when there is a location.
    std::u16string FullAddress() const { return Location.empty() ? Address : Address + u"#" + Location; }

    friend bool operator==(const THyperLink&, const THyperLink&) = default;
};

} // namespace sorvelin::engine
