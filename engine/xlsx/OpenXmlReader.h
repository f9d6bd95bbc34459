#pragma once
// The one object every xlsx loader reads a package through: it opens parts by
// relationship, keeps a stack of reading states so that a loader can descend
// into a related part and come back, and walks the current part's tags with
// markup-compatibility blocks (mc:AlternateContent) resolved by the file-format
// level. It can also stand over a bare XML stream without a package.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/ExcelFileFormat.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XmlReader.h"

namespace sorvelin::engine {

struct TXlsxAttribute {
    std::u16string NamespaceUri;
    std::u16string LocalName;
    std::u16string Value;
    std::u16string Prefix;
};

// Told the local name of every node passed over when the rest of a
// markup-compatibility block is skipped.
class IAlternateContentListener {
public:
    virtual ~IAlternateContentListener() = default;
    virtual void NodeSkipped(std::u16string_view localName) = 0;
};

// What a loader reports about a part that a relationship names but the
// package lacks: raise it, or let loading go on.
struct TMissingPartOptions {
    bool RaiseOnMissing = false;
    bool Suppress = false;
};

namespace mc_namespaces {
inline constexpr std::u16string_view MarkupCompatibility =
    u"http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr std::u16string_view DrawingA14 = u"http://schemas.microsoft.com/office/drawing/2010/main";
inline constexpr std::u16string_view SpreadsheetX14 = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
inline constexpr std::u16string_view SpreadsheetX15 = u"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
inline constexpr std::u16string_view TimelineDrawing = u"http://schemas.microsoft.com/office/drawing/2012/timeslicer";
inline constexpr std::u16string_view WebExtension =
    u"http://schemas.microsoft.com/office/webextensions/webextension/2010/11";
inline constexpr std::u16string_view SlicerDrawing = u"http://schemas.microsoft.com/office/drawing/2012/slicer";
} // namespace mc_namespaces

class TOpenXmlReader : public TOpenXmlManager {
public:
    // Over a bare XML stream: no package and no default namespace, so every
    // namespaced element's key is URI + ":" + local name. The stream must
    // outlive the reader.
    TOpenXmlReader(TStream& stream, bool strict);
    // Opens a package (the zip errors surface here). With checkSignature a
    // stream not starting with a zip local header only sets NotAPackage. With
    // findStartPart the officeDocument relationship is looked up, transitional
    // first, then strict (which switches the namespace set); neither raises
    // the file-invalid error. When recovering, a part whose CRC-32 does not
    // match is read as it is and traced.
    static std::unique_ptr<TOpenXmlReader> CreateFromPackage(TStream& stream, bool findStartPart,
                                                             TMissingPartOptions missing, std::u16string fileName,
                                                             bool checkSignature, bool recovering = false);
    ~TOpenXmlReader() override;
    TOpenXmlReader(const TOpenXmlReader&) = delete;
    TOpenXmlReader& operator=(const TOpenXmlReader&) = delete;

    bool NotAPackage() const { return FNotAPackage; }
    bool IsStrict() const { return Namespaces->IsStrict; }
    TPackageReader* Package() const { return FPackage.get(); }
    const std::u16string& WorkbookPartName() const { return FWorkbookPart; }

    // ---- opening parts ----
    void OpenWorkbookPart(bool& macroEnabled, bool& isTemplate);
    // The first relationship of the type from the workbook part; nothing open when none.
    void OpenWorkbookRelatedPart(std::u16string_view relationshipType, std::u16string_view defaultNamespace);
    void OpenSharedStringsPart();
    void OpenStylesPart();
    // A missing connections part is traced, never raised.
    void OpenConnectionsPart();
    void OpenXmlMapsPart();
    void OpenThemePart();
    bool HasThemePart();
    bool HasWorkbookRelatedPart(std::u16string_view relationshipType);
    void OpenWorkbookPartById(std::u16string_view id) { OpenWorkbookPartByIdNs(id, Namespaces->MainNs); }
    void OpenWorkbookPartByIdNs(std::u16string_view id, std::u16string_view defaultNamespace);
    // As OpenWorkbookPartByIdNs when the id names a part the package has; a missing part is reported
    // and nothing is opened (false).
    bool OpenWorkbookPartByIdIfPresent(std::u16string_view id, std::u16string_view defaultNamespace);
    void OpenPackageRelatedPart(std::u16string_view relationshipType, std::u16string_view defaultNamespace);
    // By absolute name; an empty name leaves nothing open.
    void OpenPart(std::u16string_view partName, std::u16string_view defaultNamespace);
    // Saves the current state and opens the related part; PopState comes back.
    void OpenChildPartById(std::u16string_view id, std::u16string_view defaultNamespace);
    // OpenChildPartById when the id names a part the package has; a missing part is reported and
    // nothing is opened (false).
    bool OpenChildPartIfPresent(std::u16string_view id, std::u16string_view defaultNamespace);
    void PopState();
    void ClosePart();
    const std::u16string& CurrentPartName() const;
    std::u16string CurrentContentType() const;

    // ---- relationships of the current part ----
    std::vector<std::u16string> GetRelatedPartNames(std::u16string_view relationshipType) const;
    // The ids of the current part's relationships of the type, in document order.
    std::vector<std::u16string> GetRelationshipIds(std::u16string_view relationshipType) const;
    std::u16string GetRelationshipTarget(std::u16string_view id) const;
    std::u16string GetRelationshipType(std::u16string_view id) const;
    // The whole relationship with the id ("key not found" without one).
    TRelationship GetRelationship(std::u16string_view id) const;
    std::u16string GetPackageRelationshipTarget(std::u16string_view relationshipType);
    // The type of the workbook part's relationship with the id; empty when there is none.
    std::u16string FindWorkbookRelationshipType(std::u16string_view id);

    // ---- element navigation ----
    // Walks the top-level elements of the current part: the handler gets each
    // start tag and must move past its element.
    template <class F> void ForEachRootElement(F&& handler) {
        if (!NextTag()) return;
        while (!Eof()) {
            if (AtEndTag()) {
                if (!NextTag()) return;
                continue;
            }
            handler();
        }
    }
    // Walks the children of the current element: the handler gets each child's
    // start tag and must move past it. Leaves the reader after the element.
    template <class F> void ForEachChild(F&& handler) {
        if (IsEmptyElement()) {
            NextTag();
            return;
        }
        const std::u16string name = GetTagName();
        NextTag();
        while (!EndOfTag(name))
            handler();
    }
    bool NextTag();
    // From a start tag to the tag after it, passing its own end tag.
    void NextTagInside();
    void SkipTag();
    // The loop test of element readers: on the end tag of qualifiedName, moves past it.
    bool EndOfTag(std::u16string_view qualifiedName);
    // The same test, but the reader stays on the end tag.
    bool AtEndOf(std::u16string_view qualifiedName);
    bool EndOfTagPopFormat(std::u16string_view qualifiedName);
    void ConsumeEndTag(std::u16string_view qualifiedName);
    bool AtEndTag() const;
    bool IsEmptyElement() const { return FXml && FXml->IsEmptyElement(); }
    bool Eof();

    const std::u16string& GetTagName() const { return FXml->Name(); }
    const std::u16string& GetLocalName() const { return FXml->LocalName(); }
    const std::u16string& GetPrefix() const { return FXml->Prefix(); }
    std::u16string GetNamespaceUri() const { return FXml->GetNamespaceUri(); }
    // The dispatch key: the local name in the default namespace, else URI + ":" + local name.
    std::u16string GetNsTag() const;
    // True when the element is in the default namespace; no copy is made.
    bool InDefaultNamespace() const;
    // True for the element localName of the default namespace.
    bool IsTag(std::u16string_view localName) const { return GetLocalName() == localName && InDefaultNamespace(); }
    char16_t GetOneCharTag() const { return FXml->GetOneCharLocalName(); }
    const std::u16string& DefaultNamespace() const { return FDefaultNamespace; }
    void SetDefaultNamespace(std::u16string ns) { FDefaultNamespace = std::move(ns); }

    // ---- element content ----
    // The XML reader under the current part, for streaming loops; null when no part is open.
    TXmlReader* Xml() const { return FXml.get(); }
    // The current element's text into a reused buffer, then on to the next tag.
    void ReadElementTextTo(std::u16string& text);
    std::u16string ReadElementText();
    std::int32_t ReadElementInt();
    double ReadElementDouble();
    bool ReadNonEmptyText(std::u16string& text);
    std::u16string ReadOuterXml();
    std::u16string ReadInnerXml();
    bool ReadInnerXmlAndNext(std::u16string& inner);

    // ---- attributes (by local name, no namespace) ----
    std::u16string GetAttribute(std::u16string_view name) const;
    std::u16string GetAttributeNs(std::u16string_view name, std::u16string_view namespaceUri) const;
    std::u16string GetRelAttribute(std::u16string_view name) const;
    // Null when absent; valid until the reader moves.
    const std::u16string* FindAttribute(std::u16string_view name) const;
    bool HasAttribute(std::u16string_view name) const;
    bool GetAttributeBool(std::u16string_view name, bool defaultValue) const;
    double GetAttributeDouble(std::u16string_view name, double defaultValue) const;
    std::int32_t GetAttributeInt(std::u16string_view name, std::int32_t defaultValue) const;
    std::int64_t GetAttributeInt64(std::u16string_view name, std::int64_t defaultValue) const;
    std::int64_t GetAttributeHex(std::u16string_view name, std::int64_t defaultValue) const;
    double GetAttributeAngle(std::u16string_view name, std::int64_t defaultValue) const;
    double GetAttributePercent(std::u16string_view name) const;
    std::int64_t GetAttributeCoordinate(std::u16string_view name, std::int64_t defaultValue) const;
    TCellAddress GetAttributeCellRef(std::u16string_view name) const;
    TXlsCellRange GetAttributeRange(std::u16string_view name, bool oneBased) const;
    std::vector<TXlsCellRange> GetAttributeRangeList(std::u16string_view name, bool oneBased) const;
    std::vector<TXlsxAttribute> GetAttributes() const;

    // ---- part bytes and kept part trees ----
    // A missing part is reported and gives empty bytes and content type.
    void ReadPartBytes(std::u16string_view partName, std::u16string& contentType, std::vector<std::uint8_t>& bytes);
    // The same bytes, shared with the reader while it holds the part (null for a missing part): the
    // pictures that show one image part share one copy of it.
    std::shared_ptr<const std::vector<std::uint8_t>> ReadSharedPartBytes(std::u16string_view partName,
                                                                         std::u16string& contentType);
    // The part related by the Id in the attribute (relationships namespace) of
    // the current element; empty bytes for no Id or a "NULL" target.
    void ReadLinkedPartBytes(std::u16string_view attributeName, std::vector<std::uint8_t>& bytes,
                             std::u16string& target, std::u16string& contentType);
    std::unique_ptr<TPartsAndRelationships> LoadPartTreeById(std::u16string_view id);
    std::vector<std::unique_ptr<TPartsAndRelationships>> ReadRelatedPartTrees(std::u16string_view partName,
                                                                              std::u16string_view relationshipType);
    std::vector<std::unique_ptr<TPartsAndRelationships>>
    ReadOtherPartTrees(std::u16string_view partName, const std::vector<std::u16string>& excludedTypes);
    std::unique_ptr<TPartsAndRelationships> LoadPartTree(const TRelationship& relationship);
    std::unique_ptr<TPartsAndRelationships> LoadPartTreeFrom(TPackagePartReader& part,
                                                             const TRelationship& relationship, bool dontReportMissing,
                                                             std::int32_t depth = 0);

    // ---- file-format level and markup compatibility ----
    TExcelFileFormat FileFormat() const { return FFileFormat; }
    void SetFileFormat(TExcelFileFormat level) { FFileFormat = level; }
    void PushFileFormat(TExcelFileFormat level);
    void PopFileFormat();
    std::u16string GetRequiredNamespace() const;
    void SetListener(IAlternateContentListener* listener) { FListener = listener; }
    // True inside a markup-compatibility branch taken.
    bool InAlternateContent() const { return FMcDepth > 0; }

    // Reports a part a relationship names but the package lacks; mayRaise false only traces it.
    void ReportMissingPart(std::u16string_view partName, bool mayRaise = true) const;

private:
    struct TState {
        std::unique_ptr<TXmlReader> Xml;
        std::unique_ptr<TPackagePartReader> Part;
        std::u16string DefaultNamespace;
    };

    TOpenXmlReader(const TOpenXmlNamespaces& namespaces);
    void RequireXml() const;
    void OpenPartReader(std::unique_ptr<TPackagePartReader> part, std::u16string_view defaultNamespace);
    bool EnterAlternateContent();
    bool AtDataEnd();
    bool LeaveAlternateContent(bool result);
    bool RequiresSupported(std::u16string_view requiresText, std::u16string& requiredNamespace) const;
    bool NamespaceUnderstood(std::u16string_view ns) const;
    std::u16string ResolveWorkbookTarget(std::u16string_view relationshipType) const;

    std::unique_ptr<TPackagePartReader> FPart;
    std::unique_ptr<TPackageReader> FPackage;
    std::u16string FFileName;
    TMissingPartOptions FMissing;
    std::u16string FWorkbookPart;
    std::unique_ptr<TXmlReader> FXml;
    std::vector<TState> FStates;
    std::vector<TExcelFileFormat> FFileFormats;
    TExcelFileFormat FFileFormat = TExcelFileFormat::v2007;
    std::int32_t FMcDepth = 0;
    std::vector<std::u16string> FRequiredNamespaces;
    bool FNotAPackage = false;
    std::u16string FDefaultNamespace;
    IAlternateContentListener* FListener = nullptr;
    TStream* FBareStream = nullptr;
    // The bytes of each zip entry read as a whole part, by the entry's offset in the archive: many
    // pictures may show one image part, and many part names may lead to one entry.
    std::unordered_map<std::int64_t, std::shared_ptr<const std::vector<std::uint8_t>>> FEntryBytes;
};

// A DrawingML length: "2.54cm", "1in", "12pt" and the like, or a whole number of EMU.
std::int64_t ParseUniversalMeasure(std::u16string_view text);
// "A1" or "A1:B2"; zero-based unless oneBased. InvalidCell or InvalidRange on bad text.
TXlsCellRange ParseXlsxRange(std::u16string_view text, bool oneBased);
std::vector<TXlsCellRange> ParseXlsxRangeList(std::u16string_view text, bool oneBased);
// Invariant number text ("." separator, exponent allowed, blanks around
// allowed); false for anything else.
bool TryParseXmlDouble(std::u16string_view text, double& value);
// Raises the platform's conversion error for text that is no number.
double ParseXmlDouble(std::u16string_view text);

} // namespace sorvelin::engine
