/*
 * Reads the XML parts of an Office Open XML package through a cursor that moves from tag to tag.
 * The package relationships lead to the workbook part, and its relationships lead by type or id to
 * the other parts. Opening a child part stacks the current one until PopState. NextTag hides
 * markup-compatibility blocks: it enters the first branch whose namespaces are understood and
 * passes over the rest, with FMcDepth counting the open branches. Attribute methods look at the
 * element under the cursor, so they have to be called before moving on. Parts can also be read
 * whole, as bytes or as trees of related parts.
 */
#include "engine/xlsx/OpenXmlReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DrawingGradientStop.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// Most branches of nested markup-compatibility blocks open at once.
constexpr std::int32_t MaxMcDepth = 100;
// Deepest chain of related parts a kept part tree follows.
constexpr std::int32_t MaxPartTreeDepth = 64;

// Both types are spelled out because the start part is looked up before the dialect is known. They
// have to equal the OfficeDocumentRel of the two namespace sets.
constexpr std::u16string_view OfficeDocumentTransitional =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::u16string_view OfficeDocumentStrict =
    u"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// The four characters XML counts as white space; a no-break space is not among them.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

// Simple numbers take a short path, the rest goes through from_chars after blanks are trimmed.
// When the result is false, value may still have been overwritten.
bool TryParseXmlDouble(std::u16string_view text, double& value) {
    // Whole numbers and decimals of up to 15 digits, the usual cases, need no conversion routine:
    // the digits and the power of ten are both exact doubles, so one division rounds right.
    if (!text.empty() && text.size() <= 17) {
        // Indexed by the number of decimals, which cannot pass 15 because the digit count is held
        // to 15.
        static constexpr double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const bool negative = text[0] == u'-';
        std::size_t i = negative ? 1 : 0;
        const std::size_t first = i;
        std::int64_t digits = 0;
        int count = 0;
        int decimals = -1; // no point
        // "-12.5" leaves digits 125, count 3 and decimals 1, so the result is 125 / 10 with the
        // sign put back. At most 17 characters get here, so digits cannot overflow 64 bits.
        for (; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c >= u'0' && c <= u'9') {
                digits = digits * 10 + (c - u'0');
                ++count;
                if (decimals >= 0) ++decimals;
            } else if (c == u'.' && decimals < 0 && i > first) {
                decimals = 0;
            } else {
                break;
            }
        }
        // Text the loop did not finish, such as "1e5" or " 7", goes on to the general path, and so
        // does a number ending in its point ("5."), where decimals is still 0.
        if (i == text.size() && count > 0 && count <= 15 && decimals != 0) {
            double v = static_cast<double>(digits);
            if (decimals > 0) v /= PowersOfTen[decimals];
            value = negative ? -v : v;
            return true;
        }
    }
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    // The limit keeps the copy within the 401 bytes of the buffer.
    if (text.empty() || text.size() > 400) return false;
    char buffer[401];
    std::size_t n = 0;
    for (char16_t c : text) {
        // Checked before narrowing, or a wide character could turn into a digit when cut to one
        // byte.
        if (c > 0x7F) return false;
        buffer[n++] = static_cast<char>(c);
    }
    const char* first = buffer;
    const char* last = buffer + n;
    // from_chars accepts a leading minus but no leading plus.
    if (*first == '+') ++first;
    // Only decimal forms: no "inf", "nan" or hexadecimal.
    for (const char* p = first; p < last; ++p) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return false;
    }
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Text left over after the number, as in "1.2.3", makes the whole value unreadable.
    if (result.ptr != last) return false;
    if (result.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0, overflow is no number.
        value = 0;
        // The sign of the exponent tells the two cases apart: "1e-400" gives 0 and true, "1e400"
        // gives false.
        for (const char* p = first; p < last; ++p)
            if (*p == 'e' || *p == 'E') return p + 1 < last && p[1] == '-';
        return false;
    }
    return result.ec == std::errc();
}

// The raising form of TryParseXmlDouble; the message quotes the text as it came, blanks included.
double ParseXmlDouble(std::u16string_view text) {
    double value = 0;
    if (!TryParseXmlDouble(text, value))
        throw EDevuRerException(TEngineError::NotAFloat,
                                FormatMessage(TEngineError::NotAFloat, {std::u16string(text)}));
    return value;
}

// Gives a length in EMU. Text with a unit suffix is converted, "1in" being 914400, and text
// without one is read as a whole number of EMU already.
std::int64_t ParseUniversalMeasure(std::u16string_view text) {
    // The shortest measure is one digit and a two-letter unit; a bare "in" falls through to the
    // integer conversion.
    if (text.size() >= 3) {
        static constexpr std::pair<std::u16string_view, TDrawingUnit> Units[] = {
            {u"cm", TDrawingUnit::Cm},     {u"mm", TDrawingUnit::Mm}, {u"in", TDrawingUnit::Inches},
            {u"pt", TDrawingUnit::Points}, {u"pc", TDrawingUnit::Pc}, {u"pi", TDrawingUnit::Pi}};
        const std::u16string_view suffix = text.substr(text.size() - 2);
        for (const auto& [name, unit] : Units) {
            if (suffix != name) continue;
            const double value = ParseXmlDouble(text.substr(0, text.size() - 2));
            // A length no 64-bit EMU count holds is text that is no length.
            if (!(std::fabs(value) < 1e12))
                throw EDevuRerException(TEngineError::NumberOutOfRange,
                                        FormatMessage(TEngineError::NumberOutOfRange, {std::u16string(text)}));
            return TDrawingCoordinate::FromUnit(unit, value).Emu;
        }
    }
    return StrToInt64Inv(TrimText(text));
}

// The text counts rows and columns from 1. With oneBased false "B3:D5" becomes Top 2, Left 1,
// Bottom 4, Right 3. A range that is not valid is returned unshifted, so its fields carry no
// meaning.
TXlsCellRange ParseXlsxRange(std::u16string_view text, bool oneBased) {
    TXlsCellRange range = TXlsCellRange::CreateFromText(text);
    if (!oneBased && range.Valid) {
        range.Top -= 1;
        range.Left -= 1;
        range.Bottom -= 1;
        range.Right -= 1;
    }
    return range;
}

// Splits at runs of blanks, so "A1:B2  C3" gives two ranges and blank text gives an empty list.
// Items are not filtered by Valid here; that check is left to the caller.
std::vector<TXlsCellRange> ParseXlsxRangeList(std::u16string_view text, bool oneBased) {
    std::vector<TXlsCellRange> result;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        std::size_t j = i;
        while (j < text.size() && !IsBlank(text[j]))
            ++j;
        // Trailing blanks leave i and j both at the end, and the test keeps an empty item out of
        // the list.
        if (j > i) result.push_back(ParseXlsxRange(text.substr(i, j - i), oneBased));
        i = j;
    }
    return result;
}

// ---------------------------------------------------------------------------

TOpenXmlReader::TOpenXmlReader(const TOpenXmlNamespaces& namespaces) : TOpenXmlManager(namespaces) {}

// Reads one XML stream with no package behind it, so there is no current part and relationship
// lookups by id raise. The stream is not owned and has to outlive the reader.
TOpenXmlReader::TOpenXmlReader(TStream& stream, bool strict) : TOpenXmlManager(GetOpenXmlNamespaces(strict)) {
    FBareStream = &stream;
    FXml = std::make_unique<TXmlReader>(stream);
}

TOpenXmlReader::~TOpenXmlReader() {
    // Readers before the parts and package they read from.
    FXml.reset();
    FPart.reset();
    // Goes from the innermost stacked part outwards, dropping the XML reader before the part whose
    // stream it reads.
    while (!FStates.empty()) {
        FStates.back().Xml.reset();
        FStates.back().Part.reset();
        FStates.pop_back();
    }
    FPackage.reset();
}

// Checks the signature if asked, opens the package and finds the workbook part, which also decides
// the dialect. With findStartPart false the workbook part name stays empty and OpenWorkbookPart
// raises.
std::unique_ptr<TOpenXmlReader> TOpenXmlReader::CreateFromPackage(TStream& stream, bool findStartPart,
                                                                  TMissingPartOptions missing, std::u16string fileName,
                                                                  bool checkSignature, bool recovering) {
    std::unique_ptr<TOpenXmlReader> reader(new TOpenXmlReader(GetOpenXmlNamespaces(false)));
    reader->FFileName = std::move(fileName);
    reader->FMissing = missing;
    if (checkSignature) {
        std::uint8_t head[4] = {0, 0, 0, 0};
        // The probe puts the stream back where it was, as the package reader is built on the same
        // stream.
        const std::int64_t start = stream.GetPosition();
        const std::size_t got = stream.Read(head, 4);
        stream.SetPosition(start);
        // The bytes every ZIP local file header starts with, "PK" and then 3 and 4. A stream
        // without them gives a reader with FNotAPackage set and no package, so the caller can try
        // another format.
        if (got < 4 || head[0] != 0x50 || head[1] != 0x4B || head[2] != 0x03 || head[3] != 0x04) {
            reader->FNotAPackage = true;
            return reader;
        }
    }
    reader->FPackage = std::make_unique<TPackageReader>(stream);
    reader->FPackage->Zip().SetRecovering(recovering, reader->FFileName);
    if (findStartPart) {
        // The transitional type is tried first, matching the set the reader was created with. If
        // the strict one is found instead, Namespaces is switched before a part is opened, since
        // the later lookups take their types from it.
        std::u16string start = reader->FPackage->GetPackageRelationshipTarget(OfficeDocumentTransitional);
        if (start.empty()) {
            start = reader->FPackage->GetPackageRelationshipTarget(OfficeDocumentStrict);
            if (start.empty()) RaiseFileInvalid();
            reader->Namespaces = &GetOpenXmlNamespaces(true);
        }
        reader->FWorkbookPart = EnsureLeadingSlash(start);
    }
    return reader;
}

// Raises when the caller allows it, RaiseOnMissing is set and Suppress is not. Otherwise the
// missing part goes to the trace if tracing is on, and the method returns, so callers still need a
// path for going on without the part.
void TOpenXmlReader::ReportMissingPart(std::u16string_view partName, bool mayRaise) const {
    if (mayRaise && FMissing.RaiseOnMissing && !FMissing.Suppress)
        Raise(TEngineError::PartMissing, {TMessageArg(FFileName), TMessageArg(std::u16string(partName))});
    if (TraceOn()) {
        TraceError(std::make_unique<TXlsxMissingPartError>(
            FormatMessage(TEngineError::PartMissing, {TMessageArg(FFileName), TMessageArg(std::u16string(partName))}),
            FFileName, std::u16string(partName)));
    }
}

// ---- parts ----

void TOpenXmlReader::ClosePart() {
    // The XML reader reads from the part's stream and has to go first.
    FXml.reset();
    FPart.reset();
}

// Expects FXml to be closed or moved away already: the assignment to FPart destroys the old part,
// and a live XML reader would be left on its stream. The default namespace is the one whose
// elements GetNsTag names without a URI.
void TOpenXmlReader::OpenPartReader(std::unique_ptr<TPackagePartReader> part, std::u16string_view defaultNamespace) {
    FPart = std::move(part);
    FXml = std::make_unique<TXmlReader>(FPart->Stream());
    FDefaultNamespace = std::u16string(defaultNamespace);
}

// The reference points into the open part, so it is good until that part is closed; with no part
// open it is to a static empty string.
const std::u16string& TOpenXmlReader::CurrentPartName() const {
    static const std::u16string none;
    return FPart ? FPart->PartName : none;
}

std::u16string TOpenXmlReader::CurrentContentType() const {
    return FPart ? FPart->ContentType : std::u16string();
}

// The content type of the part, not the file name, decides both flags. A macro-enabled template
// sets both, a plain workbook neither.
void TOpenXmlReader::OpenWorkbookPart(bool& macroEnabled, bool& isTemplate) {
    ClosePart();
    if (!FPackage || FWorkbookPart.empty()) RaiseFileInvalid();
    OpenPartReader(FPackage->OpenPart(FWorkbookPart), Namespaces->MainNs);
    const std::u16string& type = FPart->ContentType;
    macroEnabled = type == content_types::WorkbookMacroEnabled || type == content_types::WorkbookTemplateMacroEnabled;
    isTemplate = type == content_types::WorkbookTemplate || type == content_types::WorkbookTemplateMacroEnabled;
}

// The first relationship of the type that stays inside the package wins. Its target is resolved
// against the workbook part, so "styles.xml" beside "/xl/workbook.xml" becomes "/xl/styles.xml".
// An empty result means there is none.
std::u16string TOpenXmlReader::ResolveWorkbookTarget(std::u16string_view relationshipType) const {
    if (!FPackage || FWorkbookPart.empty()) return {};
    const auto relationships = FPackage->GetRelationshipsOfType(FWorkbookPart, relationshipType);
    for (const TRelationship& r : relationships) {
        if (r.IsExternal) continue;
        return ResolveRelativePartName(FWorkbookPart, r.Target);
    }
    return {};
}

// When the workbook has no such relationship, or the part is missing and that did not raise, no
// part is left open. Eof is then true, and a caller's read loop ends at once.
void TOpenXmlReader::OpenWorkbookRelatedPart(std::u16string_view relationshipType,
                                             std::u16string_view defaultNamespace) {
    ClosePart();
    const std::u16string target = ResolveWorkbookTarget(relationshipType);
    if (target.empty()) return;
    if (!FPackage->HasPart(target)) {
        ReportMissingPart(target);
        return;
    }
    OpenPartReader(FPackage->OpenPart(target), defaultNamespace);
}

void TOpenXmlReader::OpenSharedStringsPart() {
    OpenWorkbookRelatedPart(Namespaces->SharedStringsRel, Namespaces->MainNs);
}
void TOpenXmlReader::OpenStylesPart() {
    OpenWorkbookRelatedPart(Namespaces->StylesRel, Namespaces->MainNs);
}
void TOpenXmlReader::OpenConnectionsPart() {
    ClosePart();
    const std::u16string target = ResolveWorkbookTarget(Namespaces->ConnectionsRel);
    if (target.empty()) return;
    // Only kept for the writer: a workbook relating a part it lacks still opens, and saves without it.
    if (!FPackage->HasPart(target)) {
        // The false keeps this from raising even when RaiseOnMissing is set; it is at most traced.
        ReportMissingPart(target, false);
        return;
    }
    OpenPartReader(FPackage->OpenPart(target), Namespaces->MainNs);
}
void TOpenXmlReader::OpenXmlMapsPart() {
    OpenWorkbookRelatedPart(Namespaces->XmlMapsRel, Namespaces->MainNs);
}
// The theme is DrawingML, so its default namespace differs from that of the spreadsheet parts.
void TOpenXmlReader::OpenThemePart() {
    OpenWorkbookRelatedPart(Namespaces->ThemeRel, Namespaces->DrawingMlNs);
}
bool TOpenXmlReader::HasThemePart() {
    return HasWorkbookRelatedPart(Namespaces->ThemeRel);
}

bool TOpenXmlReader::HasWorkbookRelatedPart(std::u16string_view relationshipType) {
    const std::u16string target = ResolveWorkbookTarget(relationshipType);
    return !target.empty() && FPackage->HasPart(target);
}

// Opens the target without testing for it first. OpenWorkbookPartByIdIfPresent is the form for ids
// that may lead outside the package or to a missing part.
void TOpenXmlReader::OpenWorkbookPartByIdNs(std::u16string_view id, std::u16string_view defaultNamespace) {
    ClosePart();
    if (!FPackage) RaiseFileInvalid();
    const TRelationship& r = FPackage->GetRelationship(FWorkbookPart, id);
    const std::u16string target = ResolveRelativePartName(FWorkbookPart, r.Target);
    OpenPartReader(FPackage->OpenPart(target), defaultNamespace);
}

// False leaves no part open, because the previous one is closed before the test.
bool TOpenXmlReader::OpenWorkbookPartByIdIfPresent(std::u16string_view id, std::u16string_view defaultNamespace) {
    ClosePart();
    if (!FPackage) RaiseFileInvalid();
    const TRelationship& r = FPackage->GetRelationship(FWorkbookPart, id);
    if (r.IsExternal) return false;
    const std::u16string target = ResolveRelativePartName(FWorkbookPart, r.Target);
    if (!FPackage->HasPart(target)) {
        ReportMissingPart(target);
        return false;
    }
    OpenPartReader(FPackage->OpenPart(target), defaultNamespace);
    return true;
}

// Starts from the relationships of the package itself, not from those of the workbook, and leaves
// no part open when there is nothing to open.
void TOpenXmlReader::OpenPackageRelatedPart(std::u16string_view relationshipType,
                                            std::u16string_view defaultNamespace) {
    ClosePart();
    if (!FPackage) return;
    const std::u16string target = FPackage->GetPackageRelationshipTarget(relationshipType);
    if (target.empty()) return;
    if (!FPackage->HasPart(target)) {
        ReportMissingPart(target);
        return;
    }
    OpenPartReader(FPackage->OpenPart(target), defaultNamespace);
}

void TOpenXmlReader::OpenPart(std::u16string_view partName, std::u16string_view defaultNamespace) {
    ClosePart();
    if (partName.empty() || !FPackage) return;
    OpenPartReader(FPackage->OpenPart(partName), defaultNamespace);
}

// Suspends the current part and makes the child current; PopState returns to the very tag the
// parent was left on.
void TOpenXmlReader::OpenChildPartById(std::u16string_view id, std::u16string_view defaultNamespace) {
    if (!FPart || !FPackage) RaiseFileInvalid();
    const TRelationship& r = FPart->GetRelationship(id);
    const std::u16string target = ResolveRelativePartName(FPart->PartName, r.Target);
    // Opened before the state is pushed, so if this raises the parent is still the current part.
    // The relationship r belongs to FPart and is not used after the move below.
    auto child = FPackage->OpenPart(target);
    FStates.push_back(TState{std::move(FXml), std::move(FPart), FDefaultNamespace});
    OpenPartReader(std::move(child), defaultNamespace);
}

// The parent stays current and untouched on false. A matching PopState is due only after true.
bool TOpenXmlReader::OpenChildPartIfPresent(std::u16string_view id, std::u16string_view defaultNamespace) {
    if (!FPart || !FPackage) RaiseFileInvalid();
    const TRelationship& r = FPart->GetRelationship(id);
    if (r.IsExternal) return false;
    const std::u16string target = ResolveRelativePartName(FPart->PartName, r.Target);
    if (!FPackage->HasPart(target)) {
        ReportMissingPart(target);
        return false;
    }
    OpenChildPartById(id, defaultNamespace);
    return true;
}

// Closes the current part and takes up the one below it. With nothing stacked it just closes,
// leaving the reader without a part.
void TOpenXmlReader::PopState() {
    ClosePart();
    if (FStates.empty()) return;
    TState state = std::move(FStates.back());
    FStates.pop_back();
    FPart = std::move(state.Part);
    FXml = std::move(state.Xml);
    FDefaultNamespace = std::move(state.DefaultNamespace);
}

// ---- relationships ----

std::vector<std::u16string> TOpenXmlReader::GetRelatedPartNames(std::u16string_view relationshipType) const {
    std::vector<std::u16string> result;
    if (!FPart) return result;
    for (const TRelationship& r : FPart->GetRelationshipsOfType(relationshipType))
        result.push_back(ResolveRelativePartName(FPart->PartName, r.Target));
    return result;
}

std::vector<std::u16string> TOpenXmlReader::GetRelationshipIds(std::u16string_view relationshipType) const {
    std::vector<std::u16string> result;
    if (!FPart) return result;
    for (const TRelationship& r : FPart->GetRelationshipsOfType(relationshipType))
        result.push_back(r.Id);
    return result;
}

std::u16string TOpenXmlReader::GetRelationshipTarget(std::u16string_view id) const {
    if (!FPart) Raise(TEngineError::DictionaryKeyNotFound);
    return FPart->GetRelationshipTarget(id);
}

std::u16string TOpenXmlReader::GetRelationshipType(std::u16string_view id) const {
    if (!FPart) Raise(TEngineError::DictionaryKeyNotFound);
    return FPart->GetRelationship(id).RelationshipType;
}

TRelationship TOpenXmlReader::GetRelationship(std::u16string_view id) const {
    if (!FPart) Raise(TEngineError::DictionaryKeyNotFound);
    return FPart->GetRelationship(id);
}

// Gives the type of a workbook relationship, or an empty string when the id is blank, unknown or
// leads outside the package, so nothing has to be caught for a bad id.
std::u16string TOpenXmlReader::FindWorkbookRelationshipType(std::u16string_view id) {
    // Blanks after the id are the writer's slip; an outside target is no part of this package.
    while (!id.empty() && (id.back() == u' ' || id.back() == u'\t'))
        id.remove_suffix(1);
    const auto relationships = FPackage && !id.empty() ? FPackage->GetPartRelationships(FWorkbookPart) : nullptr;
    const auto r = relationships ? relationships->Find(id) : std::nullopt;
    return r && !r->IsExternal ? std::u16string(r->RelationshipType) : std::u16string();
}

std::u16string TOpenXmlReader::GetPackageRelationshipTarget(std::u16string_view relationshipType) {
    return FPackage ? FPackage->GetPackageRelationshipTarget(relationshipType) : std::u16string();
}

// ---- navigation ----

void TOpenXmlReader::RequireXml() const {
    if (!FXml) RaiseFileInvalid();
}

// A reader without a part counts as at its end, which lets loops run straight after an open that
// found nothing.
bool TOpenXmlReader::Eof() {
    return !FXml || AtDataEnd();
}

// True without an XML reader as well, so that loops waiting for an end tag stop.
bool TOpenXmlReader::AtEndTag() const {
    return !FXml || FXml->IsEndElement();
}

// Moves to the next tag the caller should see. In
// <AlternateContent><Choice><a/></Choice><Fallback>...</Fallback></AlternateContent><b/>, with the
// Choice understood, one call goes to <a/> and the next to <b/>; the wrapper tags are not shown.
bool TOpenXmlReader::NextTag() {
    if (!FXml) return false;
    if (!FXml->Read()) return false;
    if (!FXml->IsEndElement() && FXml->LocalName() == u"AlternateContent") {
        if (FMcDepth > MaxMcDepth) RaiseFileInvalid();
        return EnterAlternateContent();
    }
    // With no branch open an end tag cannot close one, so the check is skipped.
    return FMcDepth > 0 ? LeaveAlternateContent(true) : true;
}

// The XML reader can report Eof while it still stands on the last end tag or empty element. The
// data ends once that tag has been passed.
bool TOpenXmlReader::AtDataEnd() {
    return FXml->Eof() && !FXml->IsEndElement() && !FXml->IsEmptyElement();
}

// Called on the start tag of a block. Takes the first Choice whose required namespaces are all
// understood, or a Fallback if it comes first, and stops at the first tag inside it. If no branch
// fits, it goes on to the tag after the block.
bool TOpenXmlReader::EnterAlternateContent() {
    if (FXml->IsEmptyElement()) return NextTag();
    // Copied, since the reader's own name changes with the next move. The prefix is part of it and
    // has to match at the end tag.
    const std::u16string blockName = FXml->Name();
    if (!NextTag()) RaiseFileInvalid();
    for (;;) {
        if (FXml->IsEndElement()) {
            if (FXml->Name() != blockName) RaiseFileInvalid();
            // No branch was taken: the block is consumed.
            return NextTag();
        }
        const std::u16string* uri = FXml->Namespaces().Find(FXml->Prefix());
        const bool mc = uri != nullptr && *uri == mc_namespaces::MarkupCompatibility;
        const bool choice = mc && FXml->LocalName() == u"Choice";
        std::u16string required;
        if ((choice && RequiresSupported(FXml->GetAttribute(u"Requires"), required)) ||
            (mc && FXml->LocalName() == u"Fallback")) {
            ++FMcDepth;
            // Pushed together with the depth, so LeaveAlternateContent can take both back. A
            // Fallback pushes an empty string, as it requires nothing.
            FRequiredNamespaces.push_back(std::move(required));
            // An empty branch stands for nothing: go on after the block.
            if (FXml->IsEmptyElement()) return LeaveAlternateContent(true);
            return NextTag();
        }
        // A branch not taken is passed over raw, without entering blocks nested in it.
        FXml->Skip();
        if (AtDataEnd()) RaiseFileInvalid();
    }
}

// Closes the innermost branch when the cursor stands on its end, then goes on after the whole
// block. In other positions it changes nothing and hands back the result passed in, so callers can
// use it after a move without testing first.
bool TOpenXmlReader::LeaveAlternateContent(bool result) {
    if (FMcDepth <= 0) return result;
    // An empty branch element counts as its own end.
    const bool onEnd = FXml->IsEndElement() ||
                       (FXml->IsEmptyElement() && (FXml->LocalName() == u"Choice" || FXml->LocalName() == u"Fallback"));
    if (!onEnd) return result;
    const std::u16string* uri = FXml->Namespaces().Find(FXml->Prefix());
    // The name alone is not enough: a Choice of some other vocabulary must not close the branch.
    if (uri == nullptr || *uri != mc_namespaces::MarkupCompatibility) return result;
    const std::u16string& local = FXml->LocalName();
    if (local != u"Fallback" && local != u"Choice" && local != u"AlternateContent") return result;
    --FMcDepth;
    if (!FRequiredNamespaces.empty()) FRequiredNamespaces.pop_back();
    // The branches behind the one taken are read past up to the end of the block, and the listener
    // is told of each node on the way, starting with the branch's own end tag.
    while (!(FXml->IsEndElement() && FXml->LocalName() == u"AlternateContent")) {
        if (FListener) FListener->NodeSkipped(FXml->LocalName());
        if (!FXml->Read()) RaiseFileInvalid();
    }
    // Another block may follow directly, or an outer branch may end here; NextTag deals with both.
    return NextTag();
}

// The file format in force decides which extensions may be used. For 2003 and 2007 no namespace is
// understood, so a Choice that requires one gives way to the Fallback; 2010 knows two, later
// formats six.
bool TOpenXmlReader::NamespaceUnderstood(std::u16string_view ns) const {
    switch (FFileFormat) {
    case TExcelFileFormat::v2003:
    case TExcelFileFormat::v2007:
        return false;
    case TExcelFileFormat::v2010:
        return ns == mc_namespaces::DrawingA14 || ns == mc_namespaces::SpreadsheetX14;
    default:
        return ns == mc_namespaces::DrawingA14 || ns == mc_namespaces::SpreadsheetX14 ||
               ns == mc_namespaces::SpreadsheetX15 || ns == mc_namespaces::TimelineDrawing ||
               ns == mc_namespaces::WebExtension || ns == mc_namespaces::SlicerDrawing;
    }
}

// Each prefix in the list has to be understood. With "x14 a14" under the 2010 format both are, and
// the namespace of x14 is reported; under 2007 the first prefix already gives false. Empty text
// requires nothing and is supported.
bool TOpenXmlReader::RequiresSupported(std::u16string_view requiresText, std::u16string& requiredNamespace) const {
    requiredNamespace.clear();
    std::size_t i = 0;
    std::int32_t count = 0;
    while (i < requiresText.size()) {
        while (i < requiresText.size() && IsBlank(requiresText[i]))
            ++i;
        std::size_t j = i;
        while (j < requiresText.size() && !IsBlank(requiresText[j]))
            ++j;
        if (j > i) {
            const std::u16string_view prefix = requiresText.substr(i, j - i);
            const std::u16string* uri = FXml->Namespaces().Find(prefix);
            // A prefix with no declaration in scope is an error in the document, not a namespace
            // that is merely unknown.
            if (uri == nullptr) Raise(TEngineError::ContainerNamespaceNotFound);
            if (!NamespaceUnderstood(*uri)) return false;
            // Several prefixes: the first one's namespace stands for the branch.
            if (count++ == 0) requiredNamespace = *uri;
        }
        i = j;
    }
    return true;
}

// Goes to the first child. An element without children is passed entirely, so <a/> and <a></a>
// leave the cursor at the same tag.
void TOpenXmlReader::NextTagInside() {
    RequireXml();
    const std::u16string name = FXml->Name();
    const bool empty = FXml->IsEmptyElement();
    if (!NextTag()) RaiseFileInvalid();
    // The empty test matters when an empty element sits last in a parent of the same name: after
    // <a/> the end tag </a> is the parent's and has to stay for the parent's own loop.
    if (!empty && FXml->IsEndElement() && FXml->Name() == name) {
        if (!NextTag() && !FXml->Eof()) RaiseFileInvalid();
    }
}

// Passes the current element with its content and stops at the tag behind it. On an empty element
// or an end tag that is a single step.
void TOpenXmlReader::SkipTag() {
    RequireXml();
    if (FXml->IsEmptyElement() || FXml->IsEndElement()) {
        NextTag();
        return;
    }
    const std::u16string name = FXml->Name();
    if (FMcDepth == 0) {
        // No block is open, so the raw skip cannot leave one half read; only
        // a block starting right after the element needs entering.
        FXml->Skip();
        if (AtDataEnd()) return;
        if (!FXml->IsEndElement() && FXml->LocalName() == u"AlternateContent") EnterAlternateContent();
        return;
    }
    // Inside a branch the content is walked with NextTag, so that blocks in it are entered and
    // left in step with FMcDepth and an end of the open branch behind it is noticed.
    for (;;) {
        if (!NextTag()) RaiseFileInvalid();
        if (FXml->IsEndElement() && FXml->Name() == name) break;
    }
    NextTag();
}

// The condition for a child loop: false while there are children to read, true once the end tag is
// reached, which is then consumed. Each pass of the loop has to move the cursor, or it will not
// end.
bool TOpenXmlReader::EndOfTag(std::u16string_view qualifiedName) {
    if (!AtEndOf(qualifiedName)) return false;
    if (FXml) NextTag();
    return true;
}

bool TOpenXmlReader::AtEndOf(std::u16string_view qualifiedName) {
    if (!FXml) return true;
    // A raw read may have stopped on the end of a branch, which has to be left before the tag is
    // compared.
    if (FMcDepth > 0) LeaveAlternateContent(true);
    if (AtDataEnd()) RaiseFileInvalid();
    if (!FXml->IsEndElement()) return false;
    // An end tag with another name means a handler read too far or too little, or that the
    // document is broken. Raising here stops the loop from running on in the wrong element.
    if (FXml->Name() != qualifiedName) RaiseFileInvalid();
    return true;
}

bool TOpenXmlReader::EndOfTagPopFormat(std::u16string_view qualifiedName) {
    if (!FXml) return true;
    // Popped before the end tag is consumed, because that step may enter a block after it, whose
    // Requires has to be judged by the outer format.
    if (FXml->IsEndElement() && FXml->Name() == qualifiedName) PopFileFormat();
    return EndOfTag(qualifiedName);
}

// For places where the end tag has to come now; unlike EndOfTag it raises when a child is found
// instead.
void TOpenXmlReader::ConsumeEndTag(std::u16string_view qualifiedName) {
    RequireXml();
    if (!FXml->IsEndElement() || FXml->Name() != qualifiedName) RaiseFileInvalid();
    NextTag();
}

// Gives a key for comparing tags whatever prefix the document uses: the bare local name in the
// part's default namespace, otherwise the URI, a colon and the local name. An XML reader has to be
// open.
std::u16string TOpenXmlReader::GetNsTag() const {
    if (InDefaultNamespace()) return FXml->LocalName();
    const std::u16string* uri = FXml->Namespaces().Find(FXml->Prefix());
    if (uri == nullptr) Raise(TEngineError::ContainerNamespaceNotFound);
    return *uri + u":" + FXml->LocalName();
}

bool TOpenXmlReader::InDefaultNamespace() const {
    const std::u16string* uri = FXml->Namespaces().Find(FXml->Prefix());
    if (uri == nullptr) {
        // No prefix and no binding means no namespace, which matches only if the part was opened
        // with an empty default.
        if (FXml->Prefix().empty()) return FDefaultNamespace.empty();
        Raise(TEngineError::ContainerNamespaceNotFound);
    }
    return *uri == FDefaultNamespace;
}

// ---- content ----

std::u16string TOpenXmlReader::ReadElementText() {
    RequireXml();
    std::u16string text;
    if (FXml->IsEmptyElement() || FXml->IsEndElement()) {
        NextTag();
        return text;
    }
    // The element may hold nothing but text here; content ReadSimpleText refuses raises.
    if (!FXml->ReadSimpleText(text)) Raise(TEngineError::ContainerXmlInvalid);
    NextTag();
    return text;
}

// As ReadElementText, but it refills the caller's string, whose storage can be reused over many
// cells.
void TOpenXmlReader::ReadElementTextTo(std::u16string& text) {
    RequireXml();
    text.clear();
    if (FXml->IsEmptyElement() || FXml->IsEndElement()) {
        NextTag();
        return;
    }
    if (!FXml->ReadSimpleText(text)) Raise(TEngineError::ContainerXmlInvalid);
    NextTag();
}

std::int32_t TOpenXmlReader::ReadElementInt() {
    const std::u16string text = ReadElementText();
    return StrToIntInv(TrimText(text));
}

// An empty element raises, as empty text is not a number.
double TOpenXmlReader::ReadElementDouble() {
    return ParseXmlDouble(ReadElementText());
}

// Unlike ReadElementText it does not step on after reading text, so the caller still has the end
// tag to consume. An element without readable text is no error: text stays empty and the cursor
// moves on.
bool TOpenXmlReader::ReadNonEmptyText(std::u16string& text) {
    RequireXml();
    text.clear();
    if (FXml->IsEmptyElement()) return NextTag();
    if (FXml->ReadSimpleText(text)) return true;
    return NextTag();
}

// Returns the element with its own tags and moves to the tag behind it, which gets the same block
// handling as after NextTag.
std::u16string TOpenXmlReader::ReadOuterXml() {
    RequireXml();
    std::u16string xml = FXml->ReadOuterXml();
    if (xml.empty()) RaiseFileInvalid();
    if (AtDataEnd()) return xml;
    // ReadOuterXml moved on with a plain read; a block there must be entered.
    if (!FXml->IsEndElement() && FXml->LocalName() == u"AlternateContent") {
        if (FMcDepth > MaxMcDepth) RaiseFileInvalid();
        EnterAlternateContent();
    } else {
        LeaveAlternateContent(true);
    }
    return xml;
}

// The step after the content is a plain read, without the block handling of NextTag.
std::u16string TOpenXmlReader::ReadInnerXml() {
    RequireXml();
    std::u16string inner = FXml->ReadInnerXml();
    FXml->Read();
    return inner;
}

// As ReadInnerXml, but tells whether there was another node to move to.
bool TOpenXmlReader::ReadInnerXmlAndNext(std::u16string& inner) {
    RequireXml();
    inner = FXml->ReadInnerXml();
    return FXml->Read();
}

// ---- attributes ----

const std::u16string* TOpenXmlReader::FindAttribute(std::u16string_view name) const {
    if (!FXml) return nullptr;
    // The empty namespace selects attributes without a prefix. An empty value counts as absent, so
    // the getters built on this give their default for it and HasAttribute gives false.
    const std::u16string* value = FXml->FindAttributeNs(name, u"");
    return value != nullptr && !value->empty() ? value : nullptr;
}

std::u16string TOpenXmlReader::GetAttribute(std::u16string_view name) const {
    const std::u16string* value = FindAttribute(name);
    return value ? *value : std::u16string();
}

std::u16string TOpenXmlReader::GetAttributeNs(std::u16string_view name, std::u16string_view namespaceUri) const {
    if (!FXml) return {};
    const std::u16string* value = FXml->FindAttributeNs(name, namespaceUri);
    return value ? *value : std::u16string();
}

// For ids such as r:id. The namespace comes from the set in force, as it differs between the
// transitional and the strict dialect.
std::u16string TOpenXmlReader::GetRelAttribute(std::u16string_view name) const {
    return GetAttributeNs(name, Namespaces->RelationshipsNs);
}

bool TOpenXmlReader::HasAttribute(std::u16string_view name) const {
    return FindAttribute(name) != nullptr;
}

bool TOpenXmlReader::GetAttributeBool(std::u16string_view name, bool defaultValue) const {
    const std::u16string* value = FindAttribute(name);
    return value ? TextToBool(*value) : defaultValue;
}

double TOpenXmlReader::GetAttributeDouble(std::u16string_view name, double defaultValue) const {
    const std::u16string* value = FindAttribute(name);
    return value ? ParseXmlDouble(*value) : defaultValue;
}

// The default stands in for an absent or empty attribute, not for text that fails to convert.
// AttributeIntOr is the lenient form.
std::int32_t TOpenXmlReader::GetAttributeInt(std::u16string_view name, std::int32_t defaultValue) const {
    const std::u16string* value = FindAttribute(name);
    return value ? StrToIntInv(TrimText(*value)) : defaultValue;
}

std::int64_t TOpenXmlReader::GetAttributeInt64(std::u16string_view name, std::int64_t defaultValue) const {
    const std::u16string* value = FindAttribute(name);
    return value ? StrToInt64Inv(TrimText(*value)) : defaultValue;
}

std::int64_t TOpenXmlReader::GetAttributeHex(std::u16string_view name, std::int64_t defaultValue) const {
    const std::u16string* value = FindAttribute(name);
    if (!value) return defaultValue;
    const std::u16string_view text = TrimText(*value);
    // Sixteen digits fill the 64 bits, so a longer text could not be held.
    if (text.empty() || text.size() > 16)
        throw EDevuRerException(TEngineError::NotAnInteger, FormatMessage(TEngineError::NotAnInteger, {*value}));
    std::uint64_t result = 0;
    for (char16_t c : text) {
        std::uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            throw EDevuRerException(TEngineError::NotAnInteger, FormatMessage(TEngineError::NotAnInteger, {*value}));
        // Four bits per digit: "1F" gives 1, then 16 + 15 = 31.
        result = (result << 4) | digit;
    }
    // With the top bit set the result is negative: sixteen F digits read as -1.
    return static_cast<std::int64_t>(result);
}

// DrawingML stores angles in 60000ths of a degree, so 5400000 gives 90. The default is in the
// stored unit too, not in degrees.
double TOpenXmlReader::GetAttributeAngle(std::u16string_view name, std::int64_t defaultValue) const {
    return static_cast<double>(GetAttributeInt64(name, defaultValue)) / 60000.0;
}

// Gives a fraction from either notation: "50%" and "50000" both become 0.5. An absent attribute
// gives 0.
double TOpenXmlReader::GetAttributePercent(std::u16string_view name) const {
    const std::u16string* value = FindAttribute(name);
    if (!value) return 0;
    // back() needs a character to look at, and FindAttribute does not return an empty value.
    if (value->back() == u'%') return ParseXmlDouble(std::u16string_view(*value).substr(0, value->size() - 1)) / 100.0;
    return ParseXmlDouble(*value) / 100000.0;
}

std::int64_t TOpenXmlReader::GetAttributeCoordinate(std::u16string_view name, std::int64_t defaultValue) const {
    const std::u16string* value = FindAttribute(name);
    return value ? ParseUniversalMeasure(*value) : defaultValue;
}

TCellAddress TOpenXmlReader::GetAttributeCellRef(std::u16string_view name) const {
    const std::u16string* value = FindAttribute(name);
    if (!value) return TCellAddress{};
    return TCellAddress::CreateFromText(*value);
}

TXlsCellRange TOpenXmlReader::GetAttributeRange(std::u16string_view name, bool oneBased) const {
    const std::u16string* value = FindAttribute(name);
    if (!value) return TXlsCellRange{};
    return ParseXlsxRange(*value, oneBased);
}

std::vector<TXlsCellRange> TOpenXmlReader::GetAttributeRangeList(std::u16string_view name, bool oneBased) const {
    const std::u16string* value = FindAttribute(name);
    if (!value) return {};
    return ParseXlsxRangeList(*value, oneBased);
}

// Copies the attributes out with their namespaces resolved, so the list stays usable after the
// cursor has moved.
std::vector<TXlsxAttribute> TOpenXmlReader::GetAttributes() const {
    std::vector<TXlsxAttribute> result;
    if (!FXml) return result;
    for (TXmlAtt& a : FXml->GetAttributes()) {
        TXlsxAttribute att;
        // Looked up before the prefix is moved out below. An attribute without a prefix gets no
        // URI, as the default namespace does not apply to attributes.
        if (!a.Prefix.empty()) att.NamespaceUri = FXml->LookupNamespace(a.Prefix);
        att.LocalName = std::move(a.LocalName);
        att.Value = std::move(a.Value);
        att.Prefix = std::move(a.Prefix);
        result.push_back(std::move(att));
    }
    return result;
}

// ---- part bytes and trees ----

namespace {

// Reads in blocks until the stream gives nothing more; a short block is not taken for the end.
std::vector<std::uint8_t> ReadAll(TStream& stream) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const std::size_t n = stream.Read(buffer, sizeof(buffer));
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

} // namespace

void TOpenXmlReader::ReadPartBytes(std::u16string_view partName, std::u16string& contentType,
                                   std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // Copies the shared bytes, so the caller may change its own. For a missing part both outputs
    // are left empty.
    if (const auto shared = ReadSharedPartBytes(partName, contentType)) bytes = *shared;
}

// Gives null for a missing part that did not raise. The bytes are shared with the cache and later
// callers, hence const.
std::shared_ptr<const std::vector<std::uint8_t>> TOpenXmlReader::ReadSharedPartBytes(std::u16string_view partName,
                                                                                     std::u16string& contentType) {
    contentType.clear();
    if (!FPackage || !FPackage->HasPart(partName)) {
        ReportMissingPart(partName);
        return nullptr;
    }
    contentType = FPackage->GetContentType(partName);
    // Many pictures may show one image part, and many part names one zip entry: each entry is
    // inflated once.
    const TZipFileInfo* entry = FPackage->Zip().Entries().Find(StripLeadingSlash(partName));
    if (entry != nullptr) {
        // Keyed by the place of the entry in the ZIP, not by the part name, so that different
        // names for one entry meet in the same bytes.
        const auto found = FEntryBytes.find(entry->LocalHeaderOffset);
        if (found != FEntryBytes.end()) return found->second;
    }
    auto part = FPackage->OpenPart(partName);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(ReadAll(part->Stream()));
    if (entry != nullptr) FEntryBytes.emplace(entry->LocalHeaderOffset, bytes);
    return bytes;
}

// Follows the relationship id in an attribute of the current element to the bytes of its part.
// Without an id or an open part the outputs stay empty.
void TOpenXmlReader::ReadLinkedPartBytes(std::u16string_view attributeName, std::vector<std::uint8_t>& bytes,
                                         std::u16string& target, std::u16string& contentType) {
    bytes.clear();
    target.clear();
    contentType.clear();
    const std::u16string id = GetRelAttribute(attributeName);
    if (id.empty() || !FPart) return;
    const TRelationship& r = FPart->GetRelationship(id);
    // A target spelled "NULL" stands for no part, so it is not looked up or reported as missing.
    if (r.Target == u"NULL") return;
    target = ResolveRelativePartName(FPart->PartName, r.Target);
    ReadPartBytes(target, contentType, bytes);
}

// Reads the part's bytes and then, recursively, the parts it relates to. External and missing
// targets get no child; they are reported unless dontReportMissing is set.
std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::LoadPartTreeFrom(TPackagePartReader& part,
                                                                         const TRelationship& relationship,
                                                                         bool dontReportMissing, std::int32_t depth) {
    auto tree = std::make_unique<TPartsAndRelationships>();
    tree->Relationship = relationship;
    tree->ContentType = part.ContentType;
    tree->Data = std::make_shared<const std::vector<std::uint8_t>>(ReadAll(part.Stream()));
    // A chain of parts that relate back to each other is cut, not followed for ever.
    if (depth >= MaxPartTreeDepth) return tree;
    for (const TRelationship& r : part.GetAllRelationships()) {
        if (r.IsExternal) {
            if (!dontReportMissing) ReportMissingPart(r.Target);
            continue;
        }
        // Targets are relative to the part that names them, so each level resolves against its own
        // part name.
        const std::u16string target = ResolveRelativePartName(part.PartName, r.Target);
        if (FPackage->HasPart(target)) {
            auto child = FPackage->OpenPart(target);
            tree->AddChild(LoadPartTreeFrom(*child, r, dontReportMissing, depth + 1));
        } else if (!dontReportMissing) {
            ReportMissingPart(target);
        }
    }
    return tree;
}

// Starts from a relationship of the current part. If the target is missing and that did not raise,
// the tree is empty rather than null.
std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::LoadPartTreeById(std::u16string_view id) {
    if (!FPart || !FPackage) Raise(TEngineError::DictionaryKeyNotFound);
    const TRelationship r = FPart->GetRelationship(id);
    const std::u16string target = ResolveRelativePartName(FPart->PartName, r.Target);
    if (!FPackage->HasPart(target)) {
        ReportMissingPart(target);
        return std::make_unique<TPartsAndRelationships>();
    }
    auto part = FPackage->OpenPart(target);
    return LoadPartTreeFrom(*part, r, false);
}

// The quiet form: an outside or missing target gives an empty tree and nothing below it is
// reported.
std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::LoadPartTree(const TRelationship& relationship) {
    const std::u16string target = EnsureLeadingSlash(relationship.Target);
    if (!FPackage || relationship.IsExternal || !FPackage->HasPart(target))
        return std::make_unique<TPartsAndRelationships>();
    auto part = FPackage->OpenPart(target);
    return LoadPartTreeFrom(*part, relationship, true);
}

std::vector<std::unique_ptr<TPartsAndRelationships>>
TOpenXmlReader::ReadRelatedPartTrees(std::u16string_view partName, std::u16string_view relationshipType) {
    std::vector<std::unique_ptr<TPartsAndRelationships>> result;
    if (!FPackage) return result;
    const auto set = FPackage->GetPartRelationships(partName);
    if (!set) return result;
    // Keeps the order of the relationships. A match whose part is absent still adds an empty tree,
    // so the results correspond one to one to the matching relationships.
    for (std::size_t i = 0; i < set->Count(); ++i)
        if (const TRelationshipView r = set->Item(i); r.RelationshipType == relationshipType)
            result.push_back(LoadPartTree(r));
    return result;
}

// Collects what the caller does not handle itself: relationships whose type is in excludedTypes
// are left out, the rest are kept with their trees.
std::vector<std::unique_ptr<TPartsAndRelationships>>
TOpenXmlReader::ReadOtherPartTrees(std::u16string_view partName, const std::vector<std::u16string>& excludedTypes) {
    std::vector<std::unique_ptr<TPartsAndRelationships>> result;
    if (!FPackage) return result;
    const auto set = FPackage->GetPartRelationships(partName);
    if (!set) return result;
    for (std::size_t i = 0; i < set->Count(); ++i) {
        const TRelationshipView r = set->Item(i);
        if (std::find(excludedTypes.begin(), excludedTypes.end(), r.RelationshipType) == excludedTypes.end())
            result.push_back(LoadPartTree(r));
    }
    return result;
}

// ---- levels ----

void TOpenXmlReader::PushFileFormat(TExcelFileFormat level) {
    FFileFormats.push_back(FFileFormat);
    FFileFormat = level;
}

void TOpenXmlReader::PopFileFormat() {
    if (FFileFormats.empty()) return;
    FFileFormat = FFileFormats.back();
    FFileFormats.pop_back();
}

// The namespace the innermost open branch was chosen for. Empty outside a block and inside a
// Fallback.
std::u16string TOpenXmlReader::GetRequiredNamespace() const {
    return FRequiredNamespaces.empty() ? std::u16string() : FRequiredNamespaces.back();
}

} // namespace sorvelin::engine
