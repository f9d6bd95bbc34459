#pragma once
// A shape of a drawing part that stands for a shape of the sheet's legacy drawing (an OLE
// object or a control, which the drawing part cannot hold): a hidden shape naming it, for
// readers of the 2010 drawing extensions.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sorvelin::engine {

struct TXlsxTextBody;

struct TXlsxShapePlace {
    std::int64_t X = 0, Y = 0, Cx = 0, Cy = 0;
};

// The uri of the cNvPr extension naming the legacy shape a DrawingML shape stands for.
inline constexpr std::u16string_view LegacyShapeExtensionUri = u"{63B3BB69-23CF-44E3-9099-C40C66FF867C}";

// Such a shape as read: a member of a group, or an anchored shape of the drawing part.
struct TXlsxLegacyMember {
    // How many of the group's members (or of the drawing's model objects) stand before it.
    std::int32_t Position = 0;
    std::int64_t Spid = -1; // the legacy shape's number, as read
    // The form control made from that legacy shape when the sheet was read; 0 for none.
    std::int64_t ControlShapeId = 0;
    std::u16string Name;
    TXlsxShapePlace Place; // in the group's space; nothing for an anchored one, which lies where its object does
    // An anchored one whose transform was all zeros (its anchor alone placing it): written so again.
    bool ZeroTransform = false;
    // An anchored one whose shape properties gave neither fill nor line: written without them again.
    bool NoFillOrLine = false;
    // The text it shows: a control's caption, in a package whose controls have no legacy shapes.
    std::u16string Text;
    // An anchored one's text body as read (a control's caption for readers that show the hidden shape); none
    // without one.
    std::shared_ptr<const TXlsxTextBody> Body;
};

} // namespace sorvelin::engine
