/*
 * Writes the parts, relationships and XML of a spreadsheet package. Opening a part ends the one
 * before it, writes out the queued binary parts and registers the new name; an XML part then gets
 * a writer on its stream. Element and attribute calls work on a stack of open tags: start tags
 * wait there until an attribute, text or written child needs them, and ending a tag that still
 * waits drops it. The part root stays outside that stack and has its own start and end calls.
 * Finish comes last, since it writes what is still queued and completes the package.
 */
#include "engine/xlsx/OpenXmlWriter.h"

#include <cmath>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/Uri.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

namespace {

// Builds upper-case hex from the lowest digit up. The digits argument is a minimum width, so a
// longer value is not cut: Hex(0x1F, 4) gives "001F", while Hex(0x12345, 4) gives "12345".
std::u16string Hex(std::uint64_t value, std::int32_t digits) {
    static const char16_t* const hex = u"0123456789ABCDEF";
    std::u16string text;
    // The loop body runs once even for zero, which therefore yields "0" before padding.
    do {
        text.insert(text.begin(), hex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<std::int32_t>(text.size()) < digits)
        text.insert(text.begin(), u'0');
    return text;
}

std::u16string IntText(std::int64_t value) {
    return Int64ToStrInv(value);
}

} // namespace

// Whole numbers strictly inside the 32-bit range take the integer path, so 5.0 becomes "5".
// Fractions, larger values, infinities and NaN go to the round-trip formatter; the range test also
// keeps the cast to an integer defined.
std::u16string XlsxDoubleText(double value) {
    if (value == std::trunc(value) && value > -2147483648.0 && value < 2147483647.0)
        return IntText(static_cast<std::int64_t>(value));
    return FormatDoubleRoundTrip(0, value);
}

// An invalid range gives empty text, which the attribute methods treat as nothing to write.
// Zero-based Left 0, Top 0, Right 1, Bottom 1 gets 1 added to each and becomes "A1:B2".
std::u16string XlsxRangeToText(const TXlsCellRange& range, bool oneBased) {
    if (!range.Valid) return {};
    const std::int32_t d = oneBased ? 0 : 1;
    const std::u16string first = TCellAddress::EncodeColumn(range.Left + d) + IntText(range.Top + d);
    // A range of one cell is written as a single reference, without the colon.
    if (range.Left == range.Right && range.Top == range.Bottom) return first;
    return first + u":" + TCellAddress::EncodeColumn(range.Right + d) + IntText(range.Bottom + d);
}

// Joins the ranges with single spaces and passes over invalid ones, so no stray separator appears.
// A list without a valid range gives empty text.
std::u16string XlsxRangeListToText(const std::vector<TXlsCellRange>& ranges, bool oneBased) {
    std::u16string text;
    for (const TXlsCellRange& r : ranges) {
        if (!r.Valid) continue;
        if (!text.empty()) text += u' ';
        text += XlsxRangeToText(r, oneBased);
    }
    return text;
}

// A null output leaves FPackage empty. Such a writer can only build XML through
// CreateWriterOnStream; creating a part or adding a relationship raises InternalError.
TOpenXmlWriter::TOpenXmlWriter(TStream* output, const TOpenXmlNamespaces& namespaces, bool useRId)
    : TOpenXmlManager(namespaces), FIdPrefix(useRId ? u"rId" : u"flId") {
    if (output) FPackage = std::make_unique<TPackageWriter>(*output);
}

TOpenXmlWriter::~TOpenXmlWriter() = default;

// Ends any open part first, so a part cannot be continued after XML has been built elsewhere.
// Queued binary parts stay queued, and the current part name is empty while this writer is in use.
void TOpenXmlWriter::CreateWriterOnStream(TStream& stream, bool writeBom) {
    EndCurrentPart();
    FXml = std::make_unique<TXmlWriter>(stream, nullptr, writeBom);
}

// Elements still on the tag stack are forgotten, not closed, so WriteEndPartRoot has to come
// before whatever ends the part.
void TOpenXmlWriter::EndCurrentPart() {
    // The XML writer writes into the stream of FPart, so it must be flushed and released before
    // the part is.
    if (FXml) {
        FXml->Flush();
        FXml.reset();
    }
    FPart.reset();
    FTags.clear();
    FCurrentPartName.clear();
}

// A second call does nothing. Without a package this just flushes the XML writer on the caller's
// stream, but a binary part still queued would raise InternalError in WriteBinary.
void TOpenXmlWriter::Finish() {
    if (FFinished) return;
    EndCurrentPart();
    WritePendingParts();
    if (FPackage) FPackage->Finish();
    FFinished = true;
}

// The queue is emptied as well, so the caller gets a package with no part of this writer open or
// waiting.
TPackageWriter& TOpenXmlWriter::PackageForWholeParts() {
    if (!FPackage) Raise(TEngineError::InternalError);
    EndCurrentPart();
    WritePendingParts();
    return *FPackage;
}

void TOpenXmlWriter::Flush() {
    if (FXml) FXml->Flush();
}

// ---- parts ----

bool TOpenXmlWriter::IsPartNameUsed(std::u16string_view partName) const {
    // FUsedNames holds upper-case names, so the lookup needs the same form.
    const std::u16string key = ToUpperInv(partName);
    if (FUsedNames.count(key) != 0) return true;
    // The document properties are written on the package itself.
    if (FPackage && FPackage->HasPart(partName)) return true;
    // A queued part holds its name already.
    for (const TPendingPart& p : FPending)
        if (ToUpperInv(p.PartName) == key) return true;
    return false;
}

void TOpenXmlWriter::RegisterPartName(std::u16string_view partName) {
    // Part names compare without regard to case in a package.
    if (!FUsedNames.insert(ToUpperInv(partName)).second) Raise(TEngineError::InternalError);
}

// Only suggests a name and does not reserve it: two calls in a row can return the same text unless
// the part is created or queued in between. A free name comes back unchanged. With
// "/xl/media/image3.png" taken, the head is "/xl/media/image", the number 3 and the tail ".png",
// so "image4.png" is tried next, then "image5.png".
std::u16string TOpenXmlWriter::MakeUniquePartName(std::u16string_view partName) const {
    if (!IsPartNameUsed(partName)) return std::u16string(partName);
    const std::size_t slash = partName.rfind(u'/');
    std::size_t dot = partName.rfind(u'.');
    // A dot before the last slash belongs to a folder, not to an extension; the number then goes
    // at the very end of the name.
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) dot = partName.size();
    std::size_t digits = dot;
    // At most five trailing digits count as the number, which keeps it small; digits further left
    // stay in the head. Without digits the number is 0 and the first try appends 1.
    while (digits > 0 && dot - digits < 5 && partName[digits - 1] >= u'0' && partName[digits - 1] <= u'9')
        --digits;
    std::int64_t number = 0;
    for (std::size_t i = digits; i < dot; ++i)
        number = number * 10 + (partName[i] - u'0');
    const std::u16string_view head = partName.substr(0, digits);
    const std::u16string_view tail = partName.substr(dot);
    for (std::int64_t n = number + 1;; ++n) {
        std::u16string candidate = std::u16string(head) + IntText(n) + std::u16string(tail);
        if (!IsPartNameUsed(candidate)) return candidate;
    }
}

// The number comes from the counter of this stem alone and not from the names in use, so a clash
// with a name chosen elsewhere shows only as InternalError when the part is registered.
std::u16string TOpenXmlWriter::NextPartName(std::u16string_view stem) {
    // A stem seen for the first time gets a zero counter from the map, which the increment turns
    // into 1.
    std::int32_t& n = FNextNumbers[std::u16string(stem)];
    ++n;
    return std::u16string(stem) + IntText(n) + u".xml";
}

// Uses up a part number on each call, so call it once per sheet and keep the result. It creates no
// part and no relationship. Each folder counts by itself: the first worksheet and the first chart
// sheet are both "sheet1.xml". The international flag matters for kind 3 alone.
TSheetPartInfo TOpenXmlWriter::SetSheetPartInfo(std::int32_t sheetKind, bool international) {
    TSheetPartInfo info;
    switch (sheetKind) {
    case 0:
        info = {NextPartName(u"/xl/worksheets/sheet"),
                u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", u"worksheet",
                Namespaces->WorksheetRel};
        break;
    case 1:
        info = {NextPartName(u"/xl/chartsheets/sheet"),
                u"application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml", u"chartsheet",
                Namespaces->ChartsheetRel};
        break;
    case 2:
        info = {NextPartName(u"/xl/dialogsheets/sheet"),
                u"application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml", u"dialogsheet",
                Namespaces->DialogsheetRel};
        break;
    case 3:
        // The two macro sheet forms differ in file stem, content type and relationship type but
        // share the root element. Their relationship types are constants, not taken from
        // Namespaces as for the other kinds.
        if (international)
            info = {NextPartName(u"/xl/macrosheets/intlsheet"), u"application/vnd.ms-excel.intlmacrosheet+xml",
                    u"macrosheet", std::u16string(IntlMacrosheetRel)};
        else
            info = {NextPartName(u"/xl/macrosheets/sheet"), u"application/vnd.ms-excel.macrosheet+xml", u"macrosheet",
                    std::u16string(MacrosheetRel)};
        break;
    default:
        Raise(TEngineError::InternalError);
    }
    return info;
}

// The stream belongs to FPart and is valid only until the part is ended, which opening another
// part, writing a binary part or Finish will do.
TStream& TOpenXmlWriter::OpenPartStream(std::u16string_view partName, std::u16string_view contentType) {
    if (!FPackage) Raise(TEngineError::InternalError);
    EndCurrentPart();
    // Queued parts go out between two parts, after the old one is released and before the new one
    // is created.
    WritePendingParts();
    RegisterPartName(partName);
    FPart = FPackage->CreatePart(partName, contentType);
    FCurrentPartName = std::u16string(partName);
    return FPart->Stream();
}

// Puts an XML writer on the new part with a byte order mark; OpenPartStream alone leaves FXml
// empty, so the element methods would raise.
void TOpenXmlWriter::CreatePart(std::u16string_view partName, std::u16string_view contentType) {
    TStream& stream = OpenPartStream(partName, contentType);
    FXml = std::make_unique<TXmlWriter>(stream, nullptr, true);
}

// Expects that no part is open; its callers end the current one first. The part is local and is
// released on return, so the next can follow directly. A null data pointer is fine when size is 0.
void TOpenXmlWriter::WriteBinary(std::u16string_view partName, std::u16string_view contentType,
                                 const std::uint8_t* data, std::size_t size) {
    if (!FPackage) Raise(TEngineError::InternalError);
    RegisterPartName(partName);
    auto part = FPackage->CreatePart(partName, contentType);
    if (size > 0) part->Stream().WriteBuffer(data, size);
}

void TOpenXmlWriter::WriteBinaryPart(std::u16string_view partName, std::u16string_view contentType,
                                     const std::vector<std::uint8_t>& bytes) {
    WriteBinaryPartFrom(partName, contentType, 0, bytes);
}

// Writes the bytes from offset to the end: 10 bytes with offset 4 give a part of 6. An empty
// vector gives an empty part whatever the offset is. This ends the current part, so use
// QueueBinaryPart while XML is still being written.
void TOpenXmlWriter::WriteBinaryPartFrom(std::u16string_view partName, std::u16string_view contentType,
                                         std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    // An offset equal to the size is refused too. The check comes first, so a failed call leaves
    // the current part open.
    if (!bytes.empty() && offset >= bytes.size()) throw EDevuRerException(TEngineError::RangeCheck);
    EndCurrentPart();
    WritePendingParts();
    WriteBinary(partName, contentType, bytes.empty() ? nullptr : bytes.data() + offset,
                bytes.empty() ? 0 : bytes.size() - offset);
}

// The name counts as used for IsPartNameUsed from now on, but it is registered only when the part
// is written, so a duplicate raises then and not here.
void TOpenXmlWriter::QueueBinaryPart(std::u16string partName, std::u16string contentType,
                                     std::vector<std::uint8_t> bytes) {
    FPending.push_back(TPendingPart{std::move(partName), std::move(contentType), std::move(bytes)});
}

// Must run with no part open. The list is moved out before writing, so a later call does not write
// a part again if one of them throws.
void TOpenXmlWriter::WritePendingParts() {
    std::vector<TPendingPart> pending = std::move(FPending);
    FPending.clear();
    for (const TPendingPart& p : pending)
        WriteBinary(p.PartName, p.ContentType, p.Bytes.data(), p.Bytes.size());
}

// Writes a part, its relationship from sourcePart and then its children, depth first. Ids are kept
// as they were, because the kept XML refers to its related parts by them. Unless a picture is
// reused, the current part is ended, so XML being written must be finished before the call.
void TOpenXmlWriter::WriteKeptPartTree(std::u16string_view id, std::u16string_view sourcePart,
                                       const TPartsAndRelationships& tree) {
    // Only an internal image without children may be shared: two equal parts with children could
    // still differ in what those children hold.
    const bool picture = tree.Data && tree.ChildCount() == 0 && !tree.Relationship.IsExternal &&
                         tree.Relationship.RelationshipType.ends_with(u"/image");
    if (picture) {
        // Pictures are looked up by byte count, so full contents are compared only for equal
        // sizes. The same shared pointer settles the match without comparing bytes.
        const auto [first, last] = FKeptPictures.equal_range(tree.Data->size());
        for (auto it = first; it != last; ++it)
            if (it->second.ContentType == tree.ContentType &&
                (it->second.Data == tree.Data || *it->second.Data == *tree.Data)) {
                AddRelationship(sourcePart, it->second.PartName, id, tree.Relationship.RelationshipType,
                                TTargetMode::Internal);
                return;
            }
    }
    // The original target may be taken already, so the part can get a new name. Its children are
    // resolved and related against that name.
    const std::u16string target = MakeUniquePartName(ResolveRelativePartName(sourcePart, tree.Relationship.Target));
    AddRelationship(sourcePart, target, id, tree.Relationship.RelationshipType,
                    tree.Relationship.IsExternal ? TTargetMode::External : TTargetMode::Internal);
    // Stands in for a null Data, which gives an empty part.
    static const std::vector<std::uint8_t> none;
    WriteBinaryPart(target, tree.ContentType, tree.Data ? *tree.Data : none);
    if (picture) FKeptPictures.emplace(tree.Data->size(), TKeptPicture{tree.ContentType, tree.Data, target});
    for (std::int32_t i = 0; i < tree.ChildCount(); ++i) {
        const TPartsAndRelationships& child = tree.Children(i);
        WriteKeptPartTree(child.Relationship.Id, target, child);
    }
}

// ---- relationships ----

std::u16string TOpenXmlWriter::GetRelationshipId(std::int32_t n) const {
    return FIdPrefix + IntText(n);
}

void TOpenXmlWriter::AddRelationshipToCurrentPart(std::u16string_view sourcePart, std::u16string_view type,
                                                  std::int32_t n) {
    AddRelationshipTo(sourcePart, type, GetRelationshipId(n));
}

// Here the current part is the target of the relationship, so call this while it is open; its name
// is cleared when it ends.
void TOpenXmlWriter::AddRelationshipTo(std::u16string_view sourcePart, std::u16string_view type,
                                       std::u16string_view id) {
    const std::u16string target = MakeRelativePath(StripLeadingSlash(sourcePart), StripLeadingSlash(FCurrentPartName));
    AddRelationship(sourcePart, target, id, type, TTargetMode::Internal);
}

// The reverse direction: the current part is the source, and the target is passed on as given.
void TOpenXmlWriter::AddRelationshipFromCurrentPart(std::u16string_view target, TTargetMode mode,
                                                    std::u16string_view id, std::u16string_view type) {
    AddRelationship(FCurrentPartName, target, id, type, mode);
}

void TOpenXmlWriter::AddRelationship(std::u16string_view source, std::u16string_view target, std::u16string_view id,
                                     std::u16string_view type, TTargetMode mode) {
    if (!FPackage) Raise(TEngineError::InternalError);
    FPackage->AddRelationship(source, target, id, type, mode);
}

// Builds the Id with the same function as AddRelationshipToCurrentPart, so equal n values match:
// with the "rId" prefix, n = 3 and attribute name "id" give r:id="rId3".
void TOpenXmlWriter::WriteRelationshipIdAttribute(std::u16string_view attributeName, std::int32_t n) {
    WriteAttributePrefixed(u"r", attributeName, GetRelationshipId(n), Namespaces->RelationshipsNs);
}

// ---- documents ----

TXmlWriter& TOpenXmlWriter::Xml(bool flush) {
    if (!FXml) Raise(TEngineError::ContainerXmlWriterInternal);
    if (flush) FlushIfDeferred();
    return *FXml;
}

void TOpenXmlWriter::WriteStartDocument(bool standalone) {
    Xml(false).WriteStartDocument(standalone, u"utf-8");
}

// The root goes straight to the XML writer and not onto the tag stack. WriteEndElement therefore
// cannot close it; only WriteEndPartRoot does. Declaring the relationships namespace here binds
// the r prefix for the whole part.
void TOpenXmlWriter::WriteStartPartRoot(std::u16string_view rootName, bool declareRelationships) {
    WriteStartDocument(true);
    FXml->WriteStartElementNs(rootName, Namespaces->MainNs);
    if (declareRelationships) FXml->WriteAttributeStringFull(u"xmlns", u"r", Namespaces->RelationshipsNs, u"");
}

void TOpenXmlWriter::WriteStartPartRootNs(std::u16string_view rootName, std::u16string_view prefix,
                                          std::u16string_view namespaceUri) {
    WriteStartDocument(true);
    FXml->WriteStartElementFull(prefix, rootName, namespaceUri);
}

// An empty stack proves that each element opened through this class has been ended, so the element
// closed here is the root.
void TOpenXmlWriter::WriteEndPartRoot() {
    if (!FTags.empty()) Raise(TEngineError::ContainerXmlWriterInternal);
    Xml(false).WriteEndElement();
    FXml->WriteEndDocument();
}

// ---- elements ----

void TOpenXmlWriter::FlushPendingTags() {
    for (TTagDef& tag : FTags) {
        if (!tag.Deferred) continue;
        if (!tag.Prefix.empty() || !tag.NamespaceUri.empty())
            FXml->WriteStartElementFull(tag.Prefix, tag.LocalName, tag.NamespaceUri);
        else
            FXml->WriteStartElement(tag.LocalName);
        tag.Deferred = false;
    }
}

void TOpenXmlWriter::FlushIfDeferred() {
    // Looking at the innermost tag is enough: if it has been written, so have its parents.
    if (!FTags.empty() && FTags.back().Deferred) FlushPendingTags();
}

// The tag is stacked as waiting in either case. When deferred is false, it is written at once
// together with any parents that still wait, so the element appears even if it stays empty.
void TOpenXmlWriter::WriteStartElementNs(std::u16string_view localName, std::u16string_view prefix,
                                         std::u16string_view namespaceUri, bool deferred) {
    Xml(false);
    FTags.push_back(TTagDef{std::u16string(prefix), std::u16string(localName), std::u16string(namespaceUri), true});
    if (!deferred) FlushPendingTags();
}

void TOpenXmlWriter::WriteEndElement() {
    if (FTags.empty()) Raise(TEngineError::ContainerXmlWriterInternal);
    // A tag that still waits has put nothing into the output, so taking it off the stack makes the
    // element vanish and no end tag may be written.
    const bool written = !FTags.back().Deferred;
    FTags.pop_back();
    if (written) FXml->WriteEndElement();
}

// Writes a complete element past the tag stack, after its waiting parents. Empty text still gives
// an element, unlike an empty attribute, which is left out.
void TOpenXmlWriter::WriteElementStringEx(std::u16string_view name, std::u16string_view text, bool allowPreserve) {
    TXmlWriter& xml = Xml(true);
    xml.WriteStartElementFull(FDefaultPrefix, name, u"");
    if (!text.empty()) xml.WriteString(text, allowPreserve);
    xml.WriteEndElement();
}

void TOpenXmlWriter::WriteElementStringNs(std::u16string_view name, std::u16string_view text,
                                          std::u16string_view namespaceUri, std::u16string_view prefix,
                                          bool allowPreserve) {
    TXmlWriter& xml = Xml(true);
    xml.WriteStartElementFull(prefix, name, namespaceUri);
    if (!text.empty()) xml.WriteString(text, allowPreserve);
    xml.WriteEndElement();
}

void TOpenXmlWriter::WriteElementInt(std::u16string_view name, std::int32_t value) {
    WriteElementStringEx(name, IntText(value), false);
}

// The value is widened to 64 bits first, so 4294967295 does not turn negative.
void TOpenXmlWriter::WriteElementUInt(std::u16string_view name, std::uint32_t value) {
    WriteElementStringEx(name, IntText(value), false);
}

void TOpenXmlWriter::WriteElementBool(std::u16string_view name, bool value) {
    WriteElementStringEx(name, value ? u"1" : u"0", false);
}

void TOpenXmlWriter::WriteElementDouble(std::u16string_view name, double value) {
    WriteElementStringEx(name, XlsxDoubleText(value), false);
}

// True is an element without attributes, false is val="0" or nothing at all. The start tag is not
// deferred, because a true element has no attribute to bring it out.
void TOpenXmlWriter::WriteBoolElement(std::u16string_view name, bool writeWhenFalse, bool value) {
    if (!value && !writeWhenFalse) return;
    WriteStartElementEx(name, false);
    if (!value) WriteAttribute(u"val", u"0");
    WriteEndElement();
}

// Unlike WriteBoolElement this writes an element for false in all cases; omitTrue drops only the
// val attribute of a true value.
void TOpenXmlWriter::WriteValElement(std::u16string_view name, bool value, bool omitTrue) {
    WriteStartElementEx(name, false);
    if (!(value && omitTrue)) WriteAttribute(u"val", value ? u"1" : u"0");
    WriteEndElement();
}

// Waiting tags are written even for empty text, so this call is enough to make an otherwise empty
// element appear.
void TOpenXmlWriter::WriteTextEx(std::u16string_view text, bool allowPreserve) {
    TXmlWriter& xml = Xml(false);
    FlushPendingTags();
    if (!text.empty()) xml.WriteString(text, allowPreserve);
}

// Elements opened through the returned writer are unknown to the tag stack. The caller must close
// them there before using this class again.
TXmlWriter& TOpenXmlWriter::ElementWriter() {
    Xml(false);
    FlushPendingTags();
    return *FXml;
}

void TOpenXmlWriter::WriteRaw(std::u16string_view xml) {
    Xml(false);
    // Raw text bypasses the stack, so the start tags must be out for it to land inside the current
    // element.
    FlushPendingTags();
    FXml->WriteRaw(xml);
}

void TOpenXmlWriter::WriteRawUtf8(std::string_view xml) {
    Xml(false);
    FlushPendingTags();
    FXml->WriteRawUtf8(xml);
}

// ---- attributes ----

void TOpenXmlWriter::WriteAttributeEx(std::u16string_view name, std::u16string_view value, bool skipEmpty) {
    if (value.empty() && skipEmpty) return;
    Xml(true).WriteAttributeString(name, value);
}

void TOpenXmlWriter::WriteAttributeNs(std::u16string_view name, std::u16string_view namespaceUri,
                                      std::u16string_view value) {
    if (value.empty()) return;
    Xml(true).WriteAttributeStringNs(name, namespaceUri, value);
}

void TOpenXmlWriter::WriteAttributePrefixed(std::u16string_view prefix, std::u16string_view name,
                                            std::u16string_view value, std::u16string_view namespaceUri) {
    if (value.empty()) return;
    WriteAttributeFull(prefix, namespaceUri, value, name);
}

// Takes the value before the name, while the XML writer takes the name first. All four are
// strings, so the compiler does not catch a swap. Empty values are written here;
// WriteAttributePrefixed filters them out.
void TOpenXmlWriter::WriteAttributeFull(std::u16string_view prefix, std::u16string_view namespaceUri,
                                        std::u16string_view value, std::u16string_view name) {
    Xml(true).WriteAttributeStringFull(prefix, name, value, namespaceUri);
}

void TOpenXmlWriter::WriteAttributeBool(std::u16string_view name, bool value) {
    WriteAttribute(name, value ? u"1" : u"0");
}

// An attribute equal to its default is left out, and it does not bring out a waiting element
// either.
void TOpenXmlWriter::WriteAttributeBoolDef(std::u16string_view name, bool value, bool defaultValue) {
    if (value != defaultValue) WriteAttributeBool(name, value);
}

void TOpenXmlWriter::WriteAttributeBoolDefOrForced(std::u16string_view name, bool value, bool forced,
                                                   bool defaultValue) {
    if (forced || value != defaultValue) WriteAttributeBool(name, value);
}

void TOpenXmlWriter::WriteAttributeTrueFalse(std::u16string_view name, bool value) {
    WriteAttribute(name, value ? u"true" : u"false");
}

void TOpenXmlWriter::WriteAttributeInt(std::u16string_view name, std::int32_t value) {
    WriteAttribute(name, IntText(value));
}

void TOpenXmlWriter::WriteAttributeUInt(std::u16string_view name, std::uint32_t value) {
    WriteAttribute(name, IntText(value));
}

void TOpenXmlWriter::WriteAttributeInt64(std::u16string_view name, std::int64_t value) {
    WriteAttribute(name, IntText(value));
}

void TOpenXmlWriter::WriteAttributeIntDef(std::u16string_view name, std::int32_t value, std::int32_t defaultValue) {
    if (value != defaultValue) WriteAttributeInt(name, value);
}

void TOpenXmlWriter::WriteAttributeInt64Def(std::u16string_view name, std::int64_t value, std::int64_t defaultValue) {
    if (value != defaultValue) WriteAttributeInt64(name, value);
}

void TOpenXmlWriter::WriteAttributeDouble(std::u16string_view name, double value) {
    WriteAttribute(name, FormatDoubleText(value));
}

void TOpenXmlWriter::WriteAttributeHex(std::u16string_view name, std::int32_t digits, std::uint64_t value) {
    WriteAttribute(name, Hex(value, digits));
}

// Without argb the top byte is masked off and six digits are written. With it, a value whose top
// byte is zero gets FF in front: 0x00123456 becomes "FF123456". A small nonzero top byte is padded
// instead, so 0x01123456 goes from "1123456" to "01123456".
void TOpenXmlWriter::WriteAttributeRgb(std::u16string_view name, bool argb, std::uint32_t value) {
    std::u16string text = Hex(argb ? value : (value & 0xFFFFFFu), 6);
    if (argb) {
        if (text.size() == 6)
            text = u"FF" + text;
        else
            while (text.size() < 8)
                text.insert(text.begin(), u'0');
    }
    WriteAttribute(name, text);
}

// The fraction is counted in 1/100000 and rounded to the nearest integer: 0.5 gives 50000.
void TOpenXmlWriter::WriteAttributePercent(std::u16string_view name, double fraction) {
    WriteAttributeInt64(name, std::llround(fraction * 100000.0));
}

// Degrees are counted in 1/60000 and rounded to the nearest integer: 90 gives 5400000.
void TOpenXmlWriter::WriteAttributeAngle(std::u16string_view name, double degrees) {
    WriteAttributeInt64(name, std::llround(degrees * 60000.0));
}

// The default comes before the value here, the other way round from WriteAttributeIntDef. The
// comparison is exact and made before rounding.
void TOpenXmlWriter::WriteAttributeAngleDef(std::u16string_view name, double defaultDegrees, double degrees) {
    if (degrees != defaultDegrees) WriteAttributeAngle(name, degrees);
}

// Column and row are taken as one-based with no shift, so Col 3 and Row 5 give "C5". A null
// address writes nothing.
void TOpenXmlWriter::WriteAttributeCellRef(std::u16string_view name, const TCellAddress& address) {
    if (address.IsNull()) return;
    WriteAttribute(name, TCellAddress::EncodeColumn(address.Col) + IntText(address.Row));
}

// An invalid range turns into empty text, and so the attribute is left out.
void TOpenXmlWriter::WriteAttributeRange(std::u16string_view name, const TXlsCellRange& range, bool oneBased) {
    WriteAttribute(name, XlsxRangeToText(range, oneBased));
}

void TOpenXmlWriter::WriteAttributeRangeList(std::u16string_view name, const std::vector<TXlsCellRange>& ranges,
                                             bool oneBased) {
    WriteAttribute(name, XlsxRangeListToText(ranges, oneBased));
}

// ---- kept content ----

bool TOpenXmlWriter::NameInList(const std::vector<std::u16string>& names, std::u16string_view name) {
    const std::u16string upper = ToUpperInv(name);
    for (const std::u16string& n : names)
        if (ToUpperInv(n) == upper) return true;
    return false;
}

// Copies stored records in order as raw XML into the current element. A null storage does nothing,
// but any other writes the waiting start tags even if no record passes the filters. Exclusion
// applies to the only key as well.
void TOpenXmlWriter::WriteFutureStorageFiltered(const TFutureStorage* storage, std::u16string_view onlyKey,
                                                const std::vector<std::u16string>& excludedKeys) {
    if (!storage) return;
    Xml(false);
    FlushPendingTags();
    const std::u16string only = ToUpperInv(onlyKey);
    for (std::size_t i = 0; i < storage->Count(); ++i) {
        const TFutureStorageRecord& record = storage->Item(i);
        const std::u16string key = GetRecordKey(record);
        if (!onlyKey.empty() && ToUpperInv(key) != only) continue;
        if (!excludedKeys.empty() && NameInList(excludedKeys, key)) continue;
        const TParentTag parent = GetRecordParentTag(record);
        // A record may name a parent element, which is rebuilt with its attributes around that
        // record alone.
        if (!parent.IsEmpty()) {
            FXml->WriteStartElementFull(parent.Prefix, parent.Name, parent.NamespaceUri);
            for (const TXlsxAttribute& a : parent.Attributes)
                FXml->WriteAttributeStringFull(a.Prefix, a.LocalName, a.Value, a.NamespaceUri);
        }
        FXml->WriteRaw(record.Xml);
        if (!parent.IsEmpty()) FXml->WriteEndElement();
        if (!onlyKey.empty()) break;
    }
}

// ---- markup compatibility ----

void TOpenXmlWriter::WriteStartAlternateContent() {
    Xml(false);
    FlushPendingTags();
    FXml->WriteStartElementFull(u"mc", u"AlternateContent", mc_namespaces::MarkupCompatibility);
    FTags.push_back(TTagDef{u"mc", u"AlternateContent", std::u16string(mc_namespaces::MarkupCompatibility), false});
}

void TOpenXmlWriter::WriteStartChoiceOrFallback(std::int32_t kind, bool drawing) {
    switch (kind) {
    case 0:
    case 1:
        Xml(false);
        FlushPendingTags();
        FXml->WriteStartElementFull(u"mc", u"Fallback", mc_namespaces::MarkupCompatibility);
        FTags.push_back(TTagDef{u"mc", u"Fallback", std::u16string(mc_namespaces::MarkupCompatibility), false});
        break;
    case 2:
        if (drawing)
            WriteStartChoice(u"a14", mc_namespaces::DrawingA14);
        else
            WriteStartChoice(u"x14", mc_namespaces::SpreadsheetX14);
        break;
    default:
        Raise(TEngineError::AdapterInternalError);
    }
}

// Requires names a prefix, so that prefix is declared on the same element; content inside can then
// use it. Close it with WriteEndElement, as the tag is on the stack.
void TOpenXmlWriter::WriteStartChoice(std::u16string_view prefix, std::u16string_view namespaceUri) {
    TXmlWriter& xml = Xml(false);
    FlushPendingTags();
    xml.WriteStartElementFull(u"mc", u"Choice", mc_namespaces::MarkupCompatibility);
    FTags.push_back(TTagDef{u"mc", u"Choice", std::u16string(mc_namespaces::MarkupCompatibility), false});
    xml.WriteAttributeStringFull(u"xmlns", prefix, namespaceUri, u"");
    xml.WriteAttributeString(u"Requires", prefix);
}

} // namespace sorvelin::engine
