// Finding the objects of a sheet drawing (by index, object path, name and
// shape id), their names, form controls, stacking order and removal.
#include <charconv>
#include <string>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

namespace {

// Being noreturn lets the callers use their pointers right after a failed test without a return of
// their own.
[[noreturn]] void PathNotFound(const std::u16string& path) {
    Raise(TEngineError::ObjectPathNotFound, {path});
}

// A whole decimal number of the text, else nothing.
bool ParseNumber(std::u16string_view text, std::int64_t& value) {
    // 20 characters hold the longest 64-bit value, 19 digits and a minus sign. Negative numbers do
    // parse, so callers have to check the range themselves.
    if (text.empty() || text.size() > 20) return false;
    std::string ascii;
    for (char16_t c : text) {
        // Tested before the narrowing cast, which could turn other characters into digits: U+0131
        // would become 0x31, the digit 1.
        if (c > 0x7F) return false;
        ascii += static_cast<char>(c);
    }
    const char* end = ascii.data() + ascii.size();
    auto [ptr, ec] = std::from_chars(ascii.data(), end, value);
    // Requiring the whole text to be consumed refuses "12x", and the error code refuses values
    // that overflow 64 bits.
    return ec == std::errc() && ptr == end;
}

// The shape container a top-level object or group stands for: a group's own shape is its first child.
const TEscherSpContainerRecord* OwnShape(const TEscherRecord* record) {
    if (const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(record)) return shape;
    // The container test has to come first, as the static_cast below does not check the type.
    if (!record || !record->IsContainer()) return nullptr;
    const TEscherRecordList& children = static_cast<const TEscherContainerRecord*>(record)->Children();
    return children.Count() > 0 ? dynamic_cast<const TEscherSpContainerRecord*>(children.GetItem(0)) : nullptr;
}

// The object a shape stands for: a group's own shape (its first child) stands for the group.
TEscherContainerRecord* ObjectOfShape(TEscherContainerRecord* shape, const TEscherContainerRecord* patriarch) {
    // The patriarch is excluded, so a shape directly below it stands for itself even when it is
    // the first child.
    TEscherContainerRecord* parent = shape ? shape->GetParent() : nullptr;
    if (parent && parent != patriarch && parent->GetRecType() == EscherSpgrContainerType &&
        parent->Children().Count() > 0 && parent->Children().GetItem(0) == shape)
        return parent;
    return shape;
}

bool IsFormControl(const TEscherRecord* object) {
    const TEscherSpContainerRecord* shape = OwnShape(object);
    if (!shape) return false;
    // OwnShape gives back the record itself for a plain shape, so a difference here means a group.
    if (shape != object) {
        // A group holds a control when one of its members does.
        const TEscherRecordList& children = static_cast<const TEscherContainerRecord*>(object)->Children();
        // Starts at 1 because child 0 is the group's own shape. Nested groups are covered by the
        // recursion.
        for (std::int32_t i = 1; i < children.Count(); ++i)
            if (IsFormControl(children.GetItem(i))) return true;
        return false;
    }
    const TEscherClientDataRecord* data = shape->ClientData();
    const auto* obj = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
    // One rule for the drawing and the OBJ data: a drop-down is a control unless its list data names
    // one of the lists the spreadsheet places itself.
    return obj && obj->IsFormControl();
}

} // namespace

// Object indexes are positions in the cached anchor list, not among the patriarch's children.
// Returning 0 without a container also keeps the loops over objects away from the cache.
std::int32_t TDrawing::ObjectCount() const {
    return FDgContainer ? FCache->Anchors.Count() : 0;
}

std::int32_t TDrawing::ShapeOptionCount() const {
    return FDgContainer ? FCache->Opts.Count() : 0;
}

TEscherOPTRecord* TDrawing::GetShapeOptionsAt(std::int32_t index) const {
    if (index < 0 || index >= ShapeOptionCount()) Raise(TEngineError::InternalError);
    return FCache->Opts.GetItem(index);
}

TEscherContainerRecord* TDrawing::FindShapeById(std::int64_t shapeId) const {
    std::int32_t at = 0;
    if (!FDgContainer || !FCache->Shapes.Find(shapeId, at)) return nullptr;
    // The id list holds the shape records, whose parent is the shape container that FindShapeById
    // is after.
    TEscherContainerRecord* shape = FCache->Shapes.GetItem(at)->GetParent();
    TEscherContainerRecord* parent = shape ? shape->GetParent() : nullptr;
    // The patriarch's own shape is no object.
    if (parent == FCache->Patriarch && parent && parent->Children().Count() > 0 &&
        parent->Children().GetItem(0) == shape)
        return nullptr;
    return ObjectOfShape(shape, FCache->Patriarch);
}

// Understands four kinds of path: "@name", "|shapeId", "\N" with an optional rest, and a plain
// list of child positions below the given index. The first three ignore the index passed in. A
// path that cannot be followed raises ObjectPathNotFound, but a top-level record that is missing
// or no container gives null, so callers still test the result.
TEscherContainerRecord* TDrawing::FindObject(std::int32_t index, const std::u16string& objectPath) const {
    std::u16string_view rest = objectPath;
    if (!rest.empty() && rest[0] == u'@') {
        // A name two objects carry names neither.
        const TEscherOPTRecord* found =
            FDgContainer ? FCache->OptsByName.FindByName(std::u16string(rest.substr(1))) : nullptr;
        if (!found || !found->GetParent()) PathNotFound(objectPath);
        return ObjectOfShape(found->GetParent(), FCache->Patriarch);
    }
    if (!rest.empty() && rest[0] == u'|') {
        std::int64_t id = 0;
        // Text that is no number and an id that no object has end in the same error.
        TEscherContainerRecord* found = ParseNumber(rest.substr(1), id) ? FindShapeById(id) : nullptr;
        if (!found) PathNotFound(objectPath);
        return found;
    }
    if (!rest.empty() && rest[0] == u'\\') {
        // "\N" holds its own 1-based top-level index, then the path inside that object.
        rest.remove_prefix(1);
        const std::size_t cut = rest.find(u'\\');
        std::int64_t n = 0;
        // The upper bound keeps the cast below within 32 bits. For "\3\1" the index becomes 2 and
        // the rest "1", the child at position 1 of the third object.
        if (!ParseNumber(rest.substr(0, cut), n) || n < 1 || n > 0x7FFFFFFF) PathNotFound(objectPath);
        index = static_cast<std::int32_t>(n - 1);
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
    }
    // Checks the caller's index and one taken from the path alike; an empty path ends up with the
    // top-level object itself.
    if (index < 0 || index >= ObjectCount()) PathNotFound(objectPath);
    TEscherRecord* current = TopLevelShape(index);
    if (!current) return nullptr;
    // Takes one position per round. Unlike the leading "\N", these count from 0, and in a group
    // position 0 is its own shape. A separator at the very end leaves an empty rest and is
    // accepted, while an empty part between two separators is refused.
    while (!rest.empty()) {
        const std::size_t cut = rest.find(u'\\');
        std::int64_t position = 0;
        if (!ParseNumber(rest.substr(0, cut), position) || !current->IsContainer()) PathNotFound(objectPath);
        const TEscherRecordList& children = static_cast<TEscherContainerRecord*>(current)->Children();
        if (position < 0 || position >= children.Count()) PathNotFound(objectPath);
        current = children.GetItem(static_cast<std::int32_t>(position));
        // Children that are plain records, such as an option record, are within range but are no
        // objects, so a path must not end on or pass through them.
        if (!current->IsContainer()) PathNotFound(objectPath);
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
    }
    return current->IsContainer() ? static_cast<TEscherContainerRecord*>(current) : nullptr;
}

TEscherOPTRecord* TDrawing::FindObjectOptions(std::int32_t index, const std::u16string& objectPath) const {
    const TEscherSpContainerRecord* shape = OwnShape(FindObject(index, objectPath));
    return shape ? shape->Opt() : nullptr;
}

// Gives the top-level index, or -2 both for an unknown id and for an object inside a group, which
// has no index of its own. Note that FindObjectByName reports a miss as -1.
std::int32_t TDrawing::FindObjectByShapeId(std::int64_t shapeId) const {
    const TEscherContainerRecord* object = FindShapeById(shapeId);
    if (!object || object->GetParent() != FCache->Patriarch) return -2;
    for (std::int32_t i = 0; i < FCache->Anchors.Count(); ++i)
        if (TopLevelShape(i) == object) return i;
    return -2;
}

std::u16string TDrawing::GetObjectPathByName(const std::u16string& name) const {
    return FDgContainer ? FCache->OptsByName.GetPathByName(name) : std::u16string();
}

std::u16string TDrawing::GetObjectName(std::int32_t index, const std::u16string& objectPath) const {
    TEscherOPTRecord* opt = FindObjectOptions(index, objectPath);
    return opt ? opt->GetName() : std::u16string();
}

void TDrawing::SetObjectName(std::int32_t index, const std::u16string& objectPath, const std::u16string& name) {
    // An object without an option record keeps no name, and the call then does nothing.
    if (TEscherOPTRecord* opt = FindObjectOptions(index, objectPath)) opt->SetName(name);
}

bool TDrawing::ObjectHasFormControl(std::int32_t index) const {
    // Answers false for a bad index instead of raising as DeleteObject does.
    if (index < 0 || index >= ObjectCount()) return false;
    return IsFormControl(TopLevelShape(index));
}

bool TDrawing::HasFormControls() const {
    for (std::int32_t i = 0; i < ObjectCount(); ++i)
        if (ObjectHasFormControl(i)) return true;
    return false;
}

void TDrawing::SwapObjects(std::int32_t a, std::int32_t b) {
    const std::int32_t count = ObjectCount();
    // Bad positions are ignored on purpose of the callers below: SendBackward on index 0 and
    // BringForward on the last object simply do nothing.
    if (a < 0 || b < 0 || a >= count || b >= count || a == b) return;
    TEscherRecord* first = TopLevelShape(a);
    TEscherRecord* second = TopLevelShape(b);
    if (!first || !second || !FCache->Patriarch) return;
    TEscherRecordList& children = FCache->Patriarch->Children();
    const std::int32_t i = children.IndexOf(first);
    const std::int32_t j = children.IndexOf(second);
    if (i < 0 || j < 0) return;
    // The anchor list gives the indexes and the patriarch's children give the record order, so
    // both have to change together. All tests come before the first exchange, so a refused swap
    // leaves neither list altered.
    FCache->Anchors.Exchange(a, b);
    children.Exchange(i, j);
}

void TDrawing::SendToBack(std::int32_t index) {
    // Moves by neighbouring swaps so the others keep their order: index 3 of A, B, C, D gives D,
    // A, B, C. One direct swap with index 0 would give D, B, C, A.
    for (std::int32_t i = index; i > 0; --i)
        SwapObjects(i, i - 1);
}

void TDrawing::BringToFront(std::int32_t index) {
    // Goes the other way round: index 1 of A, B, C, D ends as A, C, D, B.
    for (std::int32_t i = index; i >= 0 && i < ObjectCount() - 1; ++i)
        SwapObjects(i, i + 1);
}

void TDrawing::SendBackward(std::int32_t index) {
    SwapObjects(index, index - 1);
}

void TDrawing::BringForward(std::int32_t index) {
    SwapObjects(index, index + 1);
}

void TDrawing::DeleteObject(std::int32_t index) {
    if (index < 0 || index >= ObjectCount()) PathNotFound(u"");
    RemoveTopLevel(TopLevelShape(index));
}

// Top-level objects go through RemoveTopLevel, as in DeleteObject, while members of a group are
// taken out of their parent's children.
void TDrawing::DeleteObjectByPath(std::int32_t index, const std::u16string& objectPath) {
    TEscherContainerRecord* object = FindObject(index, objectPath);
    if (!object) return;
    TEscherContainerRecord* parent = object->GetParent();
    if (!parent) Raise(TEngineError::EscherLoadError);
    if (parent == FCache->Patriarch) {
        RemoveTopLevel(object);
        return;
    }
    // Has to run before the removal, while the object can still be examined.
    UntieNotesFrom(FSheet, *object);
    parent->Children().Remove(object);
}

// Rebuilds the groups from the current objects on every call and returns the cache's own instance.
// Later changes to the drawing show up after the next call, and the reference must not outlive the
// cache.
TRadioButtonCache& TDrawing::RegroupRadioButtons() {
    FCache->Radios.Regroup(FCache->Objects, FCache->Patriarch);
    return FCache->Radios;
}

} // namespace sorvelin::engine
