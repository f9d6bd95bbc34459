/*
 * Reads the core, extended and custom property parts of a package into a TFileProps bundle and
 * writes them back. When reading, OpenRoot follows a package relationship to the part and stops on
 * its root start tag; ForEachChild then hands each child to a callback that has to consume it
 * whole, which keeps the reader in step. When writing, StartPart creates the part, its
 * relationship and the XML writer, the element writers fill in the content and FinishPart closes
 * the root. Core is read before extended because both fill the same core object.
 */
#include "engine/xlsx/DocPropsParts.h"

#include <chrono>

#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XmlReader.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

// ---- reading helpers: each leaves the reader on the tag after what it read ----

void NextTagInside(TXmlReader& xml) {
    // The end of the input inside an element counts as a broken file. Raising here is also what
    // ends the loops of the helpers below on truncated XML.
    if (!xml.Read()) RaiseFileInvalid();
}

// Passes over the rest of an element whose start tag has been read.
void SkipRest(TXmlReader& xml) {
    // Counts open elements, starting with the one already entered. An empty element has no end tag
    // to come, so it must not raise the count. With an empty b and a filled c inside a, the depth
    // runs 1, 1, 2, 1, 0 and the reader stops on the end tag of a.
    int depth = 1;
    while (depth > 0) {
        NextTagInside(xml);
        if (xml.IsEndElement())
            --depth;
        else if (!xml.IsEmptyElement())
            ++depth;
    }
}

// On a child start tag: the element and the tag after it.
void SkipElement(TXmlReader& xml) {
    // SkipRest stops on the element's own end tag and an empty element is its own end, so in both
    // cases one more step reaches the following tag.
    if (!xml.IsEmptyElement()) SkipRest(xml);
    NextTagInside(xml);
}

// On a child start tag: its text, then the tag after it. An element holding
// child elements has no text of its own: false, and it is passed over.
bool ReadText(TXmlReader& xml, std::u16string& text) {
    // Cleared first, so an empty element yields true with empty text, which callers store like
    // other text; false tells them to keep what they had.
    text.clear();
    if (xml.IsEmptyElement()) {
        NextTagInside(xml);
        return true;
    }
    // After plain text one step is enough to get past the element, the same final position as on
    // the other two paths.
    if (xml.ReadSimpleText(text)) {
        NextTagInside(xml);
        return true;
    }
    text.clear();
    NextTagInside(xml); // the first child
    // The first child is passed over by itself, since its start tag is already read. If it is
    // empty there is no end tag to look for, and a SkipRest for it would take the parent's end tag
    // instead. The second SkipRest then covers the remaining siblings up to the parent's end tag.
    if (!xml.IsEmptyElement()) SkipRest(xml);
    SkipRest(xml); // the rest of this element
    NextTagInside(xml);
    return false;
}

// Calls child once per child element of the element whose start tag the
// reader stands on; child must consume its element. Afterwards the reader is
// on the tag after the end tag; only a root may be followed by none.
template <class F> void ForEachChild(TXmlReader& xml, bool root, F child) {
    // An empty element has neither children nor an end tag, so the loop is left out and the reader
    // just moves on. In the loop, child leaves the reader on the next sibling or on the parent's
    // end tag; a child that did not advance would make it run forever.
    if (!xml.IsEmptyElement()) {
        NextTagInside(xml);
        while (!xml.IsEndElement())
            child();
    }
    // The result is ignored for a root because the document may rightly end there. Inside a root
    // another tag has to follow, so a missing one is an error.
    if (root)
        xml.Read();
    else
        NextTagInside(xml);
}

// Opens the part a package relationship points at and moves to its root start
// tag; false when the package has no such part or it holds no element.
bool OpenRoot(TPackageReader& package, std::u16string_view relationshipType, std::unique_ptr<TPackagePartReader>& part,
              std::unique_ptr<TXmlReader>& xml, std::u16string_view olderType = {},
              std::u16string_view otherOlderType = {}) {
    // The relationship types are tried in the order given, and an older one is asked for when
    // those before it gave no target. A target that names a part the package does not hold is
    // treated like no target at all.
    std::u16string target = package.GetPackageRelationshipTarget(relationshipType);
    if (target.empty() && !olderType.empty()) target = package.GetPackageRelationshipTarget(olderType);
    if (target.empty() && !otherOlderType.empty()) target = package.GetPackageRelationshipTarget(otherOlderType);
    if (target.empty() || !package.HasPart(target)) return false;
    // The XML reader works on the stream of the part, so both are handed to the caller. Callers
    // declare part before xml, which destroys the reader first.
    part = package.OpenPart(target);
    xml = std::make_unique<TXmlReader>(part->Stream());
    while (xml->Read())
        if (!xml->IsEndElement()) return true;
    return false;
}

// Compares the namespace URI and not the prefix, so a file may bind whatever prefix it likes to
// the namespace.
bool Is(TXmlReader& xml, std::u16string_view ns, std::u16string_view localName) {
    return xml.LocalName() == localName && xml.GetNamespaceUri() == ns;
}

// ---- writing helpers ----

struct TPartOutput {
    // The order of the two fields matters: members are destroyed in reverse, so the XML writer
    // goes before the part whose stream it writes to.
    std::unique_ptr<TPackagePartWriter> Part;
    std::unique_ptr<TXmlWriter> Xml;
};

// Creates the part and relates it to the package itself, which is what the empty source name
// stands for. The target is written without its leading slash, and the id joins prefix and number:
// "rId" and 2 give "rId2". The caller must write the root element next and end with FinishPart.
TPartOutput StartPart(TPackageWriter& package, const TDocPropsSaveInfo& info, const TUri& name,
                      std::u16string_view contentType, int relationshipNumber, std::u16string_view relationshipType) {
    TPartOutput out;
    const std::u16string partName = name.ToString();
    out.Part = package.CreatePart(partName, contentType);
    package.AddRelationship(u"", StripLeadingSlash(partName),
                            info.RelationshipIdPrefix + IntToStrInv(relationshipNumber), relationshipType,
                            TTargetMode::Internal);
    out.Xml = std::make_unique<TXmlWriter>(out.Part->Stream(), nullptr, false);
    out.Xml->WriteStartDocument(true, u"UTF-8");
    return out;
}

// Closes one element, the root, so whatever was opened inside it must be closed by then. The flush
// comes last, while the part's stream still exists.
void FinishPart(TPartOutput& out) {
    out.Xml->WriteEndElement();
    out.Xml->WriteEndDocument();
    out.Xml->Flush();
}

// Empty text writes no element, so a property that is unset and one set to an empty string look
// the same in the saved file.
void WriteTextElement(TXmlWriter& xml, std::u16string_view prefix, std::u16string_view localName,
                      std::u16string_view ns, std::u16string_view text) {
    if (text.empty()) return;
    xml.WriteStartElementFull(prefix, localName, ns);
    xml.WriteString(text, false);
    xml.WriteEndElement();
}

// Writes the element even for empty text, so callers pass a fallback date. The type value
// "dcterms:W3CDTF" is a qualified name inside plain text: it is right only while the root binds
// the prefix dcterms to DcTermsNs.
void WriteDateElement(TXmlWriter& xml, std::u16string_view localName, std::u16string_view text) {
    xml.WriteStartElementFull(u"dcterms", localName, docprops_ns::DcTermsNs);
    xml.WriteAttributeStringFull(u"xsi", u"type", u"dcterms:W3CDTF", docprops_ns::XsiNs);
    xml.WriteString(text, false);
    xml.WriteEndElement();
}

// Keeps the element when the text is empty, unlike WriteTextElement: a typed value or a vector
// entry has to be present even if it is blank.
void WriteVtElement(TXmlWriter& xml, std::u16string_view vtNs, std::u16string_view type, std::u16string_view text) {
    xml.WriteStartElementFull(u"vt", type, vtNs);
    xml.WriteString(text, false);
    xml.WriteEndElement();
}

// The receiver that TCustomFileProps::WriteXml gets for the real output: it turns a property into
// a "property" element with a single typed value inside. WriteCustomProperties first runs the same
// list through a receiver that does nothing.
class TCustomPropertyXml final : public ICustomPropertyWriter {
public:
    TCustomPropertyXml(TXmlWriter& xml, std::u16string_view vtNs) : FXml(xml), FVtNs(vtNs) {}

    void WriteProperty(const TDocumentCustomProperty& p, std::u16string_view typeName) override {
        FXml.WriteStartElement(u"property");
        // Name, format id and link target are left out when empty; the id is written in any case.
        if (!p.Name.empty()) FXml.WriteAttributeString(u"name", p.Name);
        FXml.WriteAttributeString(u"pid", IntToStrInv(p.PropId));
        if (!p.FmtId.empty()) FXml.WriteAttributeString(u"fmtid", p.FmtId);
        if (!p.LinkTarget.empty()) FXml.WriteAttributeString(u"linkTarget", p.LinkTarget);
        // A value of another type set without a type name is kept as text rather
        // than written as an element without a name.
        WriteVtElement(FXml, FVtNs, typeName.empty() ? std::u16string_view(u"lpwstr") : typeName, p.Value);
        FXml.WriteEndElement();
    }

private:
    // Borrowed: the XML writer must outlive this object. The namespace below is a copy and has no
    // such tie.
    TXmlWriter& FXml;
    std::u16string FVtNs;
};

// Must be called directly after the root's start tag is begun and before any content, as it adds
// an attribute. Declared on the root, the prefix holds for all vt elements below it.
void DeclareVt(TXmlWriter& xml, const TOpenXmlNamespaces& ns) {
    xml.WriteAttributeStringFull(u"xmlns", u"vt", ns.DocPropsVTypesNs, u"");
}

} // namespace

// ---- reading ----

void ReadCoreProperties(TPackageReader& package, TFileProps& bundle) {
    // Created before the part is looked for, so the bundle has a core object even when the part is
    // missing or its root has another name.
    bundle.Core = std::make_unique<TCoreFileProps>();
    std::unique_ptr<TPackagePartReader> part;
    std::unique_ptr<TXmlReader> xml;
    // LibreOffice and some other writers relate the core part under older spellings of the type.
    if (!OpenRoot(package, docprops_ns::CorePropertiesRel, part, xml, docprops_ns::OlderCorePropertiesRel,
                  docprops_ns::OfficeDocumentCorePropertiesRel))
        return;
    if (Is(*xml, docprops_ns::CorePropertiesNs, u"coreProperties")) ReadCorePropertiesElement(*xml, *bundle.Core);
}

// Matches children against a table of namespace, name and target field, so a new text property
// needs just one more row. The order of elements in the file does not matter, and if one occurs
// twice the later text wins.
void ReadCorePropertiesElement(TXmlReader& xml, TCoreFileProps& core) {
    using namespace docprops_ns;
    struct TField {
        std::u16string_view Ns;
        std::u16string_view Name;
        // A pointer to a member rather than to an object: the table is static and shared by all
        // calls, and each call applies it to its own core.
        std::u16string TCoreFileProps::*Member;
    };
    static const TField fields[] = {
        {CorePropertiesNs, u"category", &TCoreFileProps::Category},
        {CorePropertiesNs, u"contentStatus", &TCoreFileProps::ContentStatus},
        {DcElementsNs, u"creator", &TCoreFileProps::Creator},
        {CorePropertiesNs, u"lastModifiedBy", &TCoreFileProps::LastModifiedBy},
        {DcElementsNs, u"description", &TCoreFileProps::Description},
        {DcElementsNs, u"identifier", &TCoreFileProps::Identifier},
        {CorePropertiesNs, u"keywords", &TCoreFileProps::Keywords},
        {DcElementsNs, u"language", &TCoreFileProps::Language},
        {CorePropertiesNs, u"revision", &TCoreFileProps::Revision},
        {DcElementsNs, u"subject", &TCoreFileProps::Subject},
        {DcElementsNs, u"title", &TCoreFileProps::Title},
        {DcTermsNs, u"created", &TCoreFileProps::Created},
        {DcTermsNs, u"modified", &TCoreFileProps::Modified},
        {CorePropertiesNs, u"lastPrinted", &TCoreFileProps::LastPrinted},
        {CorePropertiesNs, u"version", &TCoreFileProps::Version},
    };
    ForEachChild(xml, true, [&] {
        for (const TField& f : fields) {
            if (!Is(xml, f.Ns, f.Name)) continue;
            std::u16string text;
            // Text goes to the matching field; an element that holds child elements leaves the
            // field as it was. Either way ReadText has consumed the element, so the lambda has to
            // return here and not reach SkipElement, which would swallow the next sibling.
            if (ReadText(xml, text)) core.*f.Member = std::move(text);
            return;
        }
        SkipElement(xml);
    });
}

void ReadExtendedProperties(TPackageReader& package, const TOpenXmlNamespaces& namespaces, TFileProps& bundle) {
    bundle.Extended = std::make_unique<TExtendedFileProps>();
    // The application name is stored in the core object, so one must exist. It is created only
    // when absent, because replacing it would lose what ReadCoreProperties has read.
    if (!bundle.Core) bundle.Core = std::make_unique<TCoreFileProps>();
    std::unique_ptr<TPackagePartReader> part;
    std::unique_ptr<TXmlReader> xml;
    if (!OpenRoot(package, namespaces.ExtendedPropertiesRel, part, xml)) return;
    if (Is(*xml, namespaces.ExtendedPropertiesNs, u"Properties"))
        ReadExtendedPropertiesElement(*xml, namespaces, bundle);
}

void ReadExtendedPropertiesElement(TXmlReader& xml, const TOpenXmlNamespaces& namespaces, TFileProps& bundle) {
    // Repeated here because this function can be called without ReadExtendedProperties, and the
    // lambda below dereferences both objects.
    if (!bundle.Core) bundle.Core = std::make_unique<TCoreFileProps>();
    if (!bundle.Extended) bundle.Extended = std::make_unique<TExtendedFileProps>();
    const std::u16string& ns = namespaces.ExtendedPropertiesNs;
    ForEachChild(xml, true, [&] {
        // Stays null for elements that are not kept, such as the security value, the sheet titles
        // and the version. Those are passed over here and worked out afresh on saving.
        std::u16string* target = nullptr;
        if (Is(xml, ns, u"Application"))
            target = &bundle.Core->Application;
        else if (Is(xml, ns, u"Company"))
            target = &bundle.Extended->Company;
        else if (Is(xml, ns, u"Manager"))
            target = &bundle.Extended->Manager;
        else if (Is(xml, ns, u"Template"))
            target = &bundle.Extended->Template;
        if (!target) {
            SkipElement(xml);
            return;
        }
        std::u16string text;
        if (ReadText(xml, text)) *target = std::move(text);
    });
}

void ReadCustomProperties(TPackageReader& package, const TOpenXmlNamespaces& namespaces, TFileProps& bundle) {
    // A fresh, empty list replaces the old one first, so properties of an earlier load do not mix
    // with those of this package.
    bundle.Custom = std::make_unique<TCustomFileProps>();
    std::unique_ptr<TPackagePartReader> part;
    std::unique_ptr<TXmlReader> xml;
    if (!OpenRoot(package, namespaces.CustomPropertiesRel, part, xml)) return;
    if (Is(*xml, namespaces.CustomPropertiesNs, u"Properties"))
        ReadCustomPropertiesElement(*xml, namespaces, *bundle.Custom);
}

void ReadCustomPropertiesElement(TXmlReader& xml, const TOpenXmlNamespaces& namespaces, TCustomFileProps& custom) {
    ForEachChild(xml, true, [&] {
        if (Is(xml, namespaces.CustomPropertiesNs, u"property"))
            ReadCustomProperty(xml, custom);
        else
            SkipElement(xml);
    });
}

void ReadCustomProperty(TXmlReader& xml, TCustomFileProps& custom) {
    // The attributes belong to the "property" start tag and must be copied now: ForEachChild moves
    // the reader on to the value element.
    const std::u16string name = xml.GetAttribute(u"name");
    const std::u16string fmtId = xml.GetAttribute(u"fmtid");
    const std::u16string pidText = xml.GetAttribute(u"pid");
    // A missing id becomes 0, and blanks around the number are tolerated.
    const std::int32_t pid = pidText.empty() ? 0 : StrToIntInv(TrimText(pidText));
    const std::u16string linkTarget = xml.GetAttribute(u"linkTarget");
    // Both forms of the value namespace are accepted, whichever form the rest of the workbook
    // uses.
    const std::u16string& vtTransitional = GetOpenXmlNamespaces(false).DocPropsVTypesNs;
    const std::u16string& vtStrict = GetOpenXmlNamespaces(true).DocPropsVTypesNs;
    // Not a root: the property sits inside "Properties", so a tag has to follow it. A property is
    // added per value element that has text, so one without a value element adds nothing.
    ForEachChild(xml, false, [&] {
        // Name and namespace are taken before ReadText, which leaves the reader on the next tag.
        const std::u16string typeName = xml.LocalName();
        const std::u16string ns = xml.GetNamespaceUri();
        // A type beyond the five known ones, or one from a foreign namespace, stays Other. Its
        // element name is still passed on as typeName, so the type is not lost.
        TCustomPropertyKind kind = TCustomPropertyKind::Other;
        if (ns == vtTransitional || ns == vtStrict) {
            if (typeName == u"lpwstr")
                kind = TCustomPropertyKind::LpwStr;
            else if (typeName == u"r8")
                kind = TCustomPropertyKind::R8;
            else if (typeName == u"i4")
                kind = TCustomPropertyKind::I4;
            else if (typeName == u"bool")
                kind = TCustomPropertyKind::Bool;
            else if (typeName == u"filetime")
                kind = TCustomPropertyKind::FileTime;
        }
        std::u16string text;
        // A value made of elements (a vector, say) has no text to keep.
        if (!ReadText(xml, text)) return;
        custom.AddPropertyWithType(name, fmtId, text, kind, linkTarget, pid, typeName);
    });
}

// ---- writing ----

TDateTime NowUtc() {
    using namespace std::chrono;
    // The system clock counts from the start of 1970, so that date is encoded as a TDateTime and
    // the elapsed milliseconds are added to it. Integer division drops the fraction of a second:
    // 12345 ms becomes 12000.
    const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    TDateTime epoch = 0;
    TryEncodeDate(1970, 1, 1, epoch);
    // Whole seconds: the text written has no finer unit.
    return LinearMSecsToDateTime(DateTimeToLinearMSecs(epoch) + ms / 1000 * 1000);
}

// Each flag has its own bit, so a sum can be taken apart again: a workbook password together with
// a shared-workbook password gives 9, all three flags give 11, none gives 0.
std::u16string DocSecurityText(const TDocPropsSaveInfo& info) {
    return IntToStrInv((info.HasWorkbookPassword ? 1 : 0) + (info.ReadOnlyRecommended ? 2 : 0) +
                       (info.SharedWorkbookPassword ? 8 : 0));
}

// Splits at the first point and brings both halves to a fixed width. Text without a point gives
// "00.0000".
std::u16string AppVersionText(std::u16string_view version) {
    const std::size_t dot = version.find(u'.');
    if (dot == std::u16string_view::npos) return u"00.0000";
    // Short parts get zeros in front, long ones lose their tail: "6" becomes "06" at width 2, and
    // "34567" becomes "3456" at width 4.
    auto fit = [](std::u16string_view part, std::size_t width) {
        std::u16string text(part);
        if (text.size() < width) text.insert(0, width - text.size(), u'0');
        return text.substr(0, width);
    };
    return fit(version.substr(0, dot), 2) + u"." + fit(version.substr(dot + 1), 4);
}

void WriteCorePropertyElements(TXmlWriter& xml, const TCoreFileProps& core, TDateTime now) {
    using namespace docprops_ns;
    // Formatted once, so created and modified carry the same text when both fall back to the save
    // time.
    const std::u16string nowText = DateTimeToIsoUtcText(now);
    WriteTextElement(xml, u"dc", u"title", DcElementsNs, core.Title);
    WriteTextElement(xml, u"dc", u"subject", DcElementsNs, core.Subject);
    WriteTextElement(xml, u"dc", u"creator", DcElementsNs, core.Creator);
    WriteTextElement(xml, u"cp", u"keywords", CorePropertiesNs, core.Keywords);
    WriteTextElement(xml, u"dc", u"description", DcElementsNs, core.Description);
    WriteTextElement(xml, u"dc", u"identifier", DcElementsNs, core.Identifier);
    WriteTextElement(xml, u"dc", u"language", DcElementsNs, core.Language);
    // Unless the stored name is to be kept, the creator is written as the last editor. If the
    // chosen name is empty, the element is left out.
    WriteTextElement(xml, u"cp", u"lastModifiedBy", CorePropertiesNs,
                     core.KeepLastModifiedBy ? core.LastModifiedBy : core.Creator);
    WriteTextElement(xml, u"cp", u"lastPrinted", CorePropertiesNs, core.LastPrinted);
    WriteTextElement(xml, u"cp", u"revision", CorePropertiesNs, core.Revision);
    // A stored date is written when its keep flag is set and it is not empty; in the other cases
    // the save time takes its place, so both date elements are always present.
    WriteDateElement(xml, u"created", core.KeepCreated && !core.Created.empty() ? core.Created : nowText);
    WriteDateElement(xml, u"modified", core.KeepModified && !core.Modified.empty() ? core.Modified : nowText);
    WriteTextElement(xml, u"cp", u"version", CorePropertiesNs, core.Version);
    WriteTextElement(xml, u"cp", u"category", CorePropertiesNs, core.Category);
    WriteTextElement(xml, u"cp", u"contentStatus", CorePropertiesNs, core.ContentStatus);
}

void WriteCoreProperties(TPackageWriter& package, const TFileProps& bundle, const TDocPropsSaveInfo& info) {
    std::unique_ptr<TCoreFileProps> built;
    const TCoreFileProps* core = bundle.Core.get();
    if (!core) {
        built = info.StandardProperties ? CoreFilePropsFromWorkbook(*info.StandardProperties)
                                        : std::make_unique<TCoreFileProps>();
        core = built.get();
    }
    TPartOutput out = StartPart(package, info, GetDefaultPartNames().CoreProperties, content_types::CoreProperties, 2,
                                docprops_ns::CorePropertiesRel);
    TXmlWriter& xml = *out.Xml;
    // The prefixes are bound on the root because the child elements, and the type attribute of the
    // dates, rely on them.
    xml.WriteStartElementFull(u"cp", u"coreProperties", docprops_ns::CorePropertiesNs);
    xml.WriteAttributeStringFull(u"xmlns", u"dc", docprops_ns::DcElementsNs, u"");
    xml.WriteAttributeStringFull(u"xmlns", u"dcmitype", docprops_ns::DcmiTypeNs, u"");
    xml.WriteAttributeStringFull(u"xmlns", u"dcterms", docprops_ns::DcTermsNs, u"");
    xml.WriteAttributeStringFull(u"xmlns", u"xsi", docprops_ns::XsiNs, u"");
    // A caller that sets Now decides the written dates; otherwise the clock is read.
    WriteCorePropertyElements(xml, *core, info.Now.value_or(NowUtc()));
    FinishPart(out);
}

void WriteExtendedPropertyElements(TXmlWriter& xml, const TCoreFileProps& core, const TExtendedFileProps& extended,
                                   const TDocPropsSaveInfo& info) {
    const std::u16string& vt = info.Namespaces->DocPropsVTypesNs;
    // Writes the element even when the value is empty, so the optional properties further down are
    // tested before the call.
    auto text = [&](std::u16string_view name, std::u16string_view value) {
        xml.WriteStartElement(name);
        xml.WriteString(value, false);
        xml.WriteEndElement();
    };
    text(u"Application", core.KeepApplication && !core.Application.empty() ? std::u16string_view(core.Application)
                                                                           : EngineApplicationName);
    text(u"DocSecurity", DocSecurityText(info));

    // Views into info.Sheets, valid as long as info is unchanged. The count comes from this
    // filtered list: of three sheets with one hidden, both the heading pair and the title vector
    // say 2, and two titles follow.
    std::vector<std::u16string_view> titles;
    for (const TDocPropsSheet& sheet : info.Sheets)
        if (sheet.Visible) titles.push_back(sheet.Name);
    const std::u16string count = IntToStrInv(static_cast<std::int64_t>(titles.size()));

    // The size of 2 counts the variants, a heading and its number, and not the sheets. It has to
    // change if another pair is added.
    xml.WriteStartElement(u"HeadingPairs");
    xml.WriteStartElementFull(u"vt", u"vector", vt);
    xml.WriteAttributeString(u"baseType", u"variant");
    xml.WriteAttributeString(u"size", u"2");
    xml.WriteStartElementFull(u"vt", u"variant", vt);
    WriteVtElement(xml, vt, u"lpstr", u"Worksheets");
    xml.WriteEndElement();
    xml.WriteStartElementFull(u"vt", u"variant", vt);
    WriteVtElement(xml, vt, u"i4", count);
    xml.WriteEndElement();
    xml.WriteEndElement();
    xml.WriteEndElement();

    xml.WriteStartElement(u"TitlesOfParts");
    xml.WriteStartElementFull(u"vt", u"vector", vt);
    xml.WriteAttributeString(u"baseType", u"lpstr");
    // Must equal the number of entries written by the loop; with no visible sheet it is "0" and
    // the vector stays empty.
    xml.WriteAttributeString(u"size", count);
    for (std::u16string_view title : titles)
        WriteVtElement(xml, vt, u"lpstr", title);
    xml.WriteEndElement();
    xml.WriteEndElement();

    if (!extended.Manager.empty()) text(u"Manager", extended.Manager);
    if (!extended.Company.empty()) text(u"Company", extended.Company);
    if (!extended.Template.empty()) text(u"Template", extended.Template);
    text(u"AppVersion", AppVersionText(EngineVersionText));
}

void WriteExtendedProperties(TPackageWriter& package, const TFileProps& bundle, const TDocPropsSaveInfo& info) {
    // Core and extended objects are replaced independently, so a bundle that has just one of them
    // keeps it and gets a built partner for the other.
    std::unique_ptr<TCoreFileProps> builtCore;
    std::unique_ptr<TExtendedFileProps> builtExtended;
    const TCoreFileProps* core = bundle.Core.get();
    const TExtendedFileProps* extended = bundle.Extended.get();
    if (!core) {
        builtCore = info.StandardProperties ? CoreFilePropsFromWorkbook(*info.StandardProperties)
                                            : std::make_unique<TCoreFileProps>();
        core = builtCore.get();
    }
    if (!extended) {
        builtExtended = info.StandardProperties ? ExtendedFilePropsFromWorkbook(*info.StandardProperties)
                                                : std::make_unique<TExtendedFileProps>();
        extended = builtExtended.get();
    }
    // Namespaces is a plain pointer that is null by default; the caller must set it before the
    // extended or custom part is written.
    const TOpenXmlNamespaces& ns = *info.Namespaces;
    TPartOutput out = StartPart(package, info, GetDefaultPartNames().ExtendedProperties,
                                content_types::ExtendedProperties, 3, ns.ExtendedPropertiesRel);
    out.Xml->WriteStartElementNs(u"Properties", ns.ExtendedPropertiesNs);
    DeclareVt(*out.Xml, ns);
    WriteExtendedPropertyElements(*out.Xml, *core, *extended, info);
    FinishPart(out);
}

void WriteCustomProperties(TPackageWriter& package, const TFileProps& bundle, const TDocPropsSaveInfo& info) {
    // Without custom properties neither the part nor its relationship is created.
    if (!bundle.Custom || !bundle.Custom->HasProperties()) return;
    const TOpenXmlNamespaces& ns = *info.Namespaces;
    // The checks come first so that a failing list leaves no half-written part.
    struct TCheckOnly final : ICustomPropertyWriter {
        void WriteProperty(const TDocumentCustomProperty&, std::u16string_view) override {}
    } check;
    // A trial run over a receiver that writes nothing: WriteXml raises its errors here, before
    // StartPart has added the part and its relationship to the package. The second run below
    // produces the output.
    bundle.Custom->WriteXml(check);
    TPartOutput out = StartPart(package, info, GetDefaultPartNames().CustomProperties, content_types::CustomProperties,
                                4, ns.CustomPropertiesRel);
    out.Xml->WriteStartElementNs(u"Properties", ns.CustomPropertiesNs);
    DeclareVt(*out.Xml, ns);
    TCustomPropertyXml writer(*out.Xml, ns.DocPropsVTypesNs);
    bundle.Custom->WriteXml(writer);
    FinishPart(out);
}

} // namespace sorvelin::engine
