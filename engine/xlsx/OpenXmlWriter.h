#pragma once
// The one object every xlsx writer produces a package through: parts with
// unique names and content types, relationships with generated Ids, and XML
// through a tag stack whose start tags are deferred, so that an optional
// element that ends up with no attribute, text or child is not written at all.
// Finish ends the last part and the package; nothing is written on destruction.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

class TTagDef {
public:
    std::u16string Prefix;
    std::u16string LocalName;
    std::u16string NamespaceUri;
    bool Deferred = true;
};

struct TSheetPartInfo {
    std::u16string PartName;
    std::u16string ContentType;
    std::u16string RootElement;
    std::u16string RelationshipType;
};

class TOpenXmlWriter : public TOpenXmlManager {
public:
    // With a stream, a package is written on it; relationship Ids are "rId" + n,
    // or "flId" + n when useRId is off.
    TOpenXmlWriter(TStream* output, const TOpenXmlNamespaces& namespaces, bool useRId);
    ~TOpenXmlWriter() override;
    TOpenXmlWriter(const TOpenXmlWriter&) = delete;
    TOpenXmlWriter& operator=(const TOpenXmlWriter&) = delete;

    // XML into a caller's stream instead of a part (built in memory).
    void CreateWriterOnStream(TStream& stream, bool writeBom);
    // Ends the current part, writes pending binary parts and finishes the package.
    void Finish();

    // ---- parts ----
    void CreatePart(std::u16string_view partName, std::u16string_view contentType);
    TStream& OpenPartStream(std::u16string_view partName, std::u16string_view contentType);
    // InternalError for a name used twice.
    void RegisterPartName(std::u16string_view partName);
    bool IsPartNameUsed(std::u16string_view partName) const;
    std::u16string MakeUniquePartName(std::u16string_view partName) const;
    // stem + N + ".xml", N counting from 1 per stem.
    std::u16string NextPartName(std::u16string_view stem);
    // Kinds 0 worksheet, 1 chart sheet, 2 dialog sheet, 3 macro sheet; others raise InternalError.
    TSheetPartInfo SetSheetPartInfo(std::int32_t sheetKind, bool international);
    void WriteBinaryPart(std::u16string_view partName, std::u16string_view contentType,
                         const std::vector<std::uint8_t>& bytes);
    void WriteBinaryPartFrom(std::u16string_view partName, std::u16string_view contentType, std::size_t offset,
                             const std::vector<std::uint8_t>& bytes);
    // Written once the current part is finished.
    void QueueBinaryPart(std::u16string partName, std::u16string contentType, std::vector<std::uint8_t> bytes);
    // A kept picture with the bytes and content type of one written before is related again, not
    // written twice (an object's preview shown by its properties and by its legacy shape).
    void WriteKeptPartTree(std::u16string_view id, std::u16string_view sourcePart, const TPartsAndRelationships& tree);
    const std::u16string& GetCurrentPartName() const { return FCurrentPartName; }
    // The package, for code that writes whole parts on it itself; the current
    // part is ended first.
    TPackageWriter& PackageForWholeParts();
    void Flush();

    // ---- relationships ----
    std::u16string GetRelationshipId(std::int32_t n) const;
    void AddRelationshipToCurrentPart(std::u16string_view sourcePart, std::u16string_view type, std::int32_t n);
    void AddRelationshipTo(std::u16string_view sourcePart, std::u16string_view type, std::u16string_view id);
    void AddRelationshipFromCurrentPart(std::u16string_view target, TTargetMode mode, std::u16string_view id,
                                        std::u16string_view type);
    void AddRelationship(std::u16string_view source, std::u16string_view target, std::u16string_view id,
                         std::u16string_view type, TTargetMode mode);
    void WriteRelationshipIdAttribute(std::u16string_view attributeName, std::int32_t n);

    // ---- documents ----
    void WriteStartDocument(bool standalone);
    void WriteStartPartRoot(std::u16string_view rootName, bool declareRelationships);
    void WriteStartPartRootNs(std::u16string_view rootName, std::u16string_view prefix,
                              std::u16string_view namespaceUri);
    // "Internal error in xml writer." when an element is still open.
    void WriteEndPartRoot();

    // ---- elements ----
    void WriteStartElement(std::u16string_view localName) { WriteStartElementNs(localName, FDefaultPrefix, u"", true); }
    void WriteStartElementEx(std::u16string_view localName, bool deferred) {
        WriteStartElementNs(localName, FDefaultPrefix, u"", deferred);
    }
    void WriteStartElementPrefix(std::u16string_view localName, std::u16string_view prefix, bool deferred) {
        WriteStartElementNs(localName, prefix, u"", deferred);
    }
    void WriteStartElementNs(std::u16string_view localName, std::u16string_view prefix,
                             std::u16string_view namespaceUri, bool deferred);
    void WriteEndElement();
    void WriteElementString(std::u16string_view name, std::u16string_view text) {
        WriteElementStringEx(name, text, true);
    }
    void WriteElementStringEx(std::u16string_view name, std::u16string_view text, bool allowPreserve);
    void WriteElementStringNs(std::u16string_view name, std::u16string_view text, std::u16string_view namespaceUri,
                              std::u16string_view prefix, bool allowPreserve);
    void WriteElementInt(std::u16string_view name, std::int32_t value);
    void WriteElementUInt(std::u16string_view name, std::uint32_t value);
    void WriteElementBool(std::u16string_view name, bool value);
    void WriteElementDouble(std::u16string_view name, double value);
    void WriteBoolElement(std::u16string_view name, bool writeWhenFalse, bool value);
    void WriteValElement(std::u16string_view name, bool value, bool omitTrue);
    void WriteText(std::u16string_view text) { WriteTextEx(text, true); }
    void WriteTextEx(std::u16string_view text, bool allowPreserve);
    void WriteRaw(std::u16string_view xml);
    // Pre-built XML already in UTF-8.
    void WriteRawUtf8(std::string_view xml);

    // ---- attributes ----
    void WriteAttribute(std::u16string_view name, std::u16string_view value) { WriteAttributeEx(name, value, true); }
    void WriteAttributeEx(std::u16string_view name, std::u16string_view value, bool skipEmpty);
    void WriteEmptyAttribute(std::u16string_view name) { WriteAttributeEx(name, u"", false); }
    void WriteAttributeNs(std::u16string_view name, std::u16string_view namespaceUri, std::u16string_view value);
    void WriteAttributePrefixed(std::u16string_view prefix, std::u16string_view name, std::u16string_view value,
                                std::u16string_view namespaceUri);
    void WriteAttributeFull(std::u16string_view prefix, std::u16string_view namespaceUri, std::u16string_view value,
                            std::u16string_view name);
    void WriteAttributeBool(std::u16string_view name, bool value);
    void WriteAttributeBoolDef(std::u16string_view name, bool value, bool defaultValue);
    void WriteAttributeBoolDefOrForced(std::u16string_view name, bool value, bool forced, bool defaultValue);
    void WriteAttributeTrueFalse(std::u16string_view name, bool value);
    void WriteAttributeInt(std::u16string_view name, std::int32_t value);
    void WriteAttributeUInt(std::u16string_view name, std::uint32_t value);
    void WriteAttributeInt64(std::u16string_view name, std::int64_t value);
    void WriteAttributeIntDef(std::u16string_view name, std::int32_t value, std::int32_t defaultValue);
    void WriteAttributeInt64Def(std::u16string_view name, std::int64_t value, std::int64_t defaultValue);
    void WriteAttributeDouble(std::u16string_view name, double value);
    void WriteAttributeHex(std::u16string_view name, std::int32_t digits, std::uint64_t value);
    void WriteAttributeRgb(std::u16string_view name, bool argb, std::uint32_t value);
    void WriteAttributePercent(std::u16string_view name, double fraction);
    void WriteAttributeAngle(std::u16string_view name, double degrees);
    void WriteAttributeAngleDef(std::u16string_view name, double defaultDegrees, double degrees);
    void WriteAttributeCellRef(std::u16string_view name, const TCellAddress& address);
    void WriteAttributeRange(std::u16string_view name, const TXlsCellRange& range, bool oneBased);
    void WriteAttributeRangeList(std::u16string_view name, const std::vector<TXlsCellRange>& ranges, bool oneBased);

    // ---- kept content ----
    void WriteFutureStorage(const TFutureStorage* storage) { WriteFutureStorageFiltered(storage, u"", {}); }
    // With an only key, just the first record of that key (ignoring case); records
    // whose key is excluded are passed over.
    void WriteFutureStorageFiltered(const TFutureStorage* storage, std::u16string_view onlyKey,
                                    const std::vector<std::u16string>& excludedKeys);
    static bool NameInList(const std::vector<std::u16string>& names, std::u16string_view name);

    // ---- markup compatibility ----
    void WriteStartAlternateContent();
    // 0 and 1 open mc:Fallback, 2 mc:Choice requiring a14 (drawing) or x14; others raise AdapterInternalError.
    void WriteStartChoiceOrFallback(std::int32_t kind, bool drawing);
    void WriteStartChoice(std::u16string_view prefix, std::u16string_view namespaceUri);

    std::u16string DefaultPrefix() const { return FDefaultPrefix; }
    void SetDefaultPrefix(std::u16string prefix) { FDefaultPrefix = std::move(prefix); }
    TXmlWriter* Xml() { return FXml.get(); }
    // The XML writer with the deferred start tags written: for code that writes whole elements through it.
    TXmlWriter& ElementWriter();

private:
    struct TPendingPart {
        std::u16string PartName;
        std::u16string ContentType;
        std::vector<std::uint8_t> Bytes;
    };

    void FlushPendingTags();
    void FlushIfDeferred();
    void EndCurrentPart();
    void WritePendingParts();
    void WriteBinary(std::u16string_view partName, std::u16string_view contentType, const std::uint8_t* data,
                     std::size_t size);
    TXmlWriter& Xml(bool flush);

    std::unique_ptr<TXmlWriter> FXml;
    std::unique_ptr<TPackageWriter> FPackage;
    std::unique_ptr<TPackagePartWriter> FPart;
    std::u16string FCurrentPartName;
    std::vector<TTagDef> FTags;
    std::vector<TPendingPart> FPending;
    std::unordered_set<std::u16string> FUsedNames;
    std::unordered_map<std::u16string, std::int32_t> FNextNumbers;
    struct TKeptPicture {
        std::u16string ContentType;
        std::shared_ptr<const std::vector<std::uint8_t>> Data;
        std::u16string PartName;
    };
    // By the size of their bytes.
    std::unordered_multimap<std::size_t, TKeptPicture> FKeptPictures;
    std::u16string FIdPrefix;
    std::u16string FDefaultPrefix;
    bool FFinished = false;
};

// "A1" or "A1:B2" of a range (made one-based first unless it already is).
std::u16string XlsxRangeToText(const TXlsCellRange& range, bool oneBased);
std::u16string XlsxRangeListToText(const std::vector<TXlsCellRange>& ranges, bool oneBased);
// The number text of a cell value: integers plainly, else round-trip invariant text.
std::u16string XlsxDoubleText(double value);

} // namespace sorvelin::engine
