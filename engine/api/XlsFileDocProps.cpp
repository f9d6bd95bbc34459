// Document properties: standard ones by id, custom ones by name. The property
// sets kept beside an opened xls workbook are read on first use; every change
// goes to the file properties, whose parts are first filled from those sets
// so that nothing an xls file held is lost on the next save.
#include <array>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/api/XlsFileUpkeep.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DateParser.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/Workbook.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Ole2Properties.h"

namespace sorvelin::engine {

namespace {

namespace ids = property_ids;

// The member of the core or extended part a standard property id stands for.
struct TPropertyMember {
    TPropertyId Id;
    // Tells which of the two pointers below applies; the other one is null and must not be used.
    bool Extended;
    std::u16string TCoreFileProps::*Core;
    std::u16string TExtendedFileProps::*Ext;
};

// In the order the ids are listed when asked.
const std::array<TPropertyMember, 17> PropertyMembers = {{
    {ids::Category, false, &TCoreFileProps::Category, nullptr},
    {ids::ContentStatus, false, &TCoreFileProps::ContentStatus, nullptr},
    {ids::Author, false, &TCoreFileProps::Creator, nullptr},
    {ids::LastAuthor, false, &TCoreFileProps::LastModifiedBy, nullptr},
    {ids::Comments, false, &TCoreFileProps::Description, nullptr},
    {ids::Keywords, false, &TCoreFileProps::Keywords, nullptr},
    {ids::RevisionNumber, false, &TCoreFileProps::Revision, nullptr},
    {ids::DocumentVersion, false, &TCoreFileProps::Version, nullptr},
    {ids::Subject, false, &TCoreFileProps::Subject, nullptr},
    {ids::Title, false, &TCoreFileProps::Title, nullptr},
    {ids::Created, false, &TCoreFileProps::Created, nullptr},
    {ids::LastSaved, false, &TCoreFileProps::Modified, nullptr},
    {ids::LastPrinted, false, &TCoreFileProps::LastPrinted, nullptr},
    {ids::ApplicationName, false, &TCoreFileProps::Application, nullptr},
    {ids::Manager, true, nullptr, &TExtendedFileProps::Manager},
    {ids::Company, true, nullptr, &TExtendedFileProps::Company},
    {ids::Template, true, nullptr, &TExtendedFileProps::Template},
}};

// Null means the id has no place in either part: GetDocumentCoreProperty then asks the kept sets,
// and SetDocumentCoreProperty changes no property.
const TPropertyMember* FindMember(TPropertyId id) {
    for (const TPropertyMember& member : PropertyMembers)
        if (member.Id == id) return &member;
    return nullptr;
}

// The ids a caller may set: the kept ones when only core ids are asked for.
bool IsSettableId(TPropertyId id) {
    // The first test is a plain number range, so an id lying between Title and LastAuthor passes
    // without being named here. GetDocumentPropertyIds applies this filter when coreOnly is set.
    return (id >= ids::Title && id <= ids::LastAuthor) || id == ids::Created || id == ids::Category ||
           id == ids::Manager || id == ids::Company || id == ids::ContentStatus || id == ids::DocumentVersion;
}

// Points into the part itself, so writing through the result changes the property. It is null
// while the part has not been made, which callers must check unless EnsureStandardPropertyParts
// has run.
std::u16string* MemberText(TFileProps& props, const TPropertyMember& member) {
    if (member.Extended) return props.Extended ? &((*props.Extended).*member.Ext) : nullptr;
    return props.Core ? &((*props.Core).*member.Core) : nullptr;
}

// A value counts as empty without elements, or with one empty element or one empty string.
bool IsEmptyValue(const TOleValAndType& value) {
    if (value.Values.empty()) return true;
    // Two or more elements count as a value even if each is empty.
    if (value.Values.size() != 1) return false;
    const TOleProperty& only = value.Values[0];
    // A number counts as a value even when it is zero.
    return only.Kind == TOlePropertyKind::Empty || (only.Kind == TOlePropertyKind::String && only.Text.empty());
}

// The workbook's own property set is the stream of that name at the top of the file; storages of
// embedded documents below hold sets of their own.
bool SelectTopLevelStream(TOle2File& ole, std::u16string_view name) {
    for (const std::u16string& path : ole.GetStreamPaths()) {
        // Path names are separated by a null character. Writing it as "|", "Root|Name" has its
        // first and last separator at 4 and is taken; "Root|Sub|Name" has them at 4 and 8 and is
        // passed over. The search starts at 1 so that a leading separator does not count as a
        // level.
        const std::size_t last = path.rfind(u'\0');
        if (last != std::u16string::npos && last > 0 && path.find(u'\0', 1) == last &&
            ToUpperInv(std::u16string_view(path).substr(last + 1)) == ToUpperInv(name))
            return ole.SelectStreamEx(path, true);
    }
    return false;
}

// The bytes of the workbook's own property set stream of that name; empty when there is none.
std::vector<std::uint8_t> TopLevelStreamBytes(const std::vector<std::uint8_t>& storage, std::u16string_view name) {
    TMemoryStream source(storage);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
    // The selection also decides which stream Size and Read below refer to, so it has to come
    // first.
    if (!SelectTopLevelStream(*ole, name)) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(ole->Size()));
    ole->Read(bytes.data(), ole->Size());
    return bytes;
}

// A text property to set, or to remove when empty.
TPropertySetValue TextProperty(std::uint32_t id, const std::u16string& text, std::int32_t codePage) {
    return {id, text.empty() ? std::vector<std::uint8_t>() : OleTextValue(text, codePage)};
}

// A date kept as its ISO text, when it reads as one.
void AddDateProperty(std::vector<TPropertySetValue>& values, std::uint32_t id, const std::u16string& text) {
    // An empty date adds no entry at all, unlike an empty text in TextProperty, so it does not ask
    // for the removal of the date in the set.
    if (text.empty()) return;
    try {
        // A text that does not parse throws here, before anything is appended. The catch keeps one
        // bad date from stopping the whole save.
        values.push_back({id, OleFileTimeValue(ParseIso8601Date(text))});
    } catch (const Exception& e) {
        TraceDropped(u"document date property", u"", e);
        // A date no program could have meant stays as the set holds it.
    }
}

// Lets the functions that build the core and extended parts read their values from the kept sets.
// It goes through GetDocumentPropertyById, which looks at the sets alone, and not through
// GetDocumentCoreProperty, which would look at the very parts being built.
class TKeptSetsSource : public IStandardPropertySource {
public:
    explicit TKeptSetsSource(TXlsFile& file) : FFile(file) {}
    std::u16string GetStandardPropertyText(TPropertyId id) const override { return FFile.GetDocumentPropertyById(id); }

private:
    // A plain reference: the source must not outlive the file. EnsureStandardPropertyParts keeps
    // it on the stack for this reason.
    TXlsFile& FFile;
};

} // namespace

// Frees both cached sets, so pointers handed out by KeptPropertySet are invalid afterwards. The
// next request reads FKeptStorage again.
void TXlsFile::TImpl::ForgetKeptPropertySets() {
    FSummaryInformation.reset();
    FDocumentSummaryInformation.reset();
}

// Reads a set on first use and keeps ownership of it. Null means there is no storage, no such
// stream or a damaged set. Such a result is not cached, so the next call tries again.
const TOle2Properties* TXlsFile::TImpl::KeptPropertySet(bool documentSummary) {
    std::unique_ptr<TOle2Properties>& cache = documentSummary ? FDocumentSummaryInformation : FSummaryInformation;
    if (cache || FKeptStorage.empty()) return cache.get();
    TMemoryStream kept(FKeptStorage);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(kept);
    if (!SelectTopLevelStream(*ole, documentSummary ? DocumentSummaryInformationStream : SummaryInformationStream))
        return nullptr;
    auto set = std::make_unique<TOle2Properties>();
    try {
        // Section 0 holds the standard properties; LoadCustomProperties reads section 1 of the
        // document summary stream for the custom ones.
        set->Load(*ole, documentSummary, 0);
    } catch (const Exception& e) {
        TraceDropped(u"document property set",
                     documentSummary ? DocumentSummaryInformationStream : SummaryInformationStream, e);
        // A damaged property set reads as none: the workbook it describes still saves (an xls
        // save copies the set's stream as it is).
        return nullptr;
    }
    // The cache is filled after Load has succeeded, so a half-read set is not handed out later.
    cache = std::move(set);
    return cache.get();
}

std::u16string TXlsFile::GetDocumentPropertyById(TPropertyId id) {
    // Both sets share one range of ids: those from DocumentSummaryBase up belong to the document
    // summary set and are stored there less the base. Id 2 reads entry 2 of the summary set, id
    // base + 2 reads entry 2 of the other.
    const bool documentSummary = id >= ids::DocumentSummaryBase;
    const TOle2Properties* set = FImpl->KeptPropertySet(documentSummary);
    if (!set) return {};
    return set->GetText(documentSummary ? id - ids::DocumentSummaryBase : id);
}

std::u16string TXlsFile::GetDocumentCoreProperty(TPropertyId id) {
    // The file properties come first. Once the part exists its text is the answer even when empty,
    // so a property cleared by the caller does not reappear from the kept set. Reading does not
    // create the parts.
    if (const TPropertyMember* member = FindMember(id))
        if (const std::u16string* text = MemberText(FImpl->FileProps(), *member)) return *text;
    return GetDocumentPropertyById(id);
}

std::vector<TPropertyId> TXlsFile::GetDocumentPropertyIds(bool coreOnly) {
    std::vector<TPropertyId> result;
    // As soon as one part exists the list comes from the parts alone, in table order. Before that
    // it comes from the kept sets below, in their own order.
    if (FImpl->FileProps().Core || FImpl->FileProps().Extended) {
        for (const TPropertyMember& member : PropertyMembers) {
            const std::u16string* text = MemberText(FImpl->FileProps(), member);
            if (!text || text->empty()) continue;
            if (coreOnly && !IsSettableId(member.Id)) continue;
            result.push_back(member.Id);
        }
        return result;
    }
    for (const bool documentSummary : {false, true}) {
        const TOle2Properties* set = FImpl->KeptPropertySet(documentSummary);
        if (!set) continue;
        for (const auto& [setId, value] : set->Properties().Items()) {
            // The reverse of the shift in GetDocumentPropertyById, so a listed id can be passed
            // straight back to it.
            const TPropertyId id = documentSummary ? setId + ids::DocumentSummaryBase : setId;
            // Id 0 names the dictionary, or is a stray value; neither is a document property.
            if (setId == 0 || IsEmptyValue(value) || (coreOnly && !IsSettableId(id))) continue;
            result.push_back(id);
        }
    }
    return result;
}

// Makes whichever part is absent and leaves an existing one, with its edits, alone. Without the
// filling, setting just the title would hide the kept author, since GetDocumentCoreProperty stops
// asking the sets once the core part exists.
void TXlsFile::TImpl::EnsureStandardPropertyParts() {
    const TKeptSetsSource source(File);
    if (!FFileProps->Core) FFileProps->Core = CoreFilePropsFromWorkbook(source);
    if (!FFileProps->Extended) FFileProps->Extended = ExtendedFilePropsFromWorkbook(source);
}

// Returns the kept storage with the current file properties written over its two property set
// streams. If there is nothing to write, nothing to write into, or the storage fails to read or
// rewrite, the bytes come back unchanged.
std::vector<std::uint8_t> WithStandardProperties(const TFileProps& props, const std::vector<std::uint8_t>& kept) {
    const TCoreFileProps* core = props.Core.get();
    const TExtendedFileProps* extended = props.Extended.get();
    if ((!core && !extended) || kept.empty()) return kept;
    std::vector<TCompoundStream> sets;
    std::vector<std::uint8_t> summary, document;
    try {
        summary = TopLevelStreamBytes(kept, SummaryInformationStream);
        document = TopLevelStreamBytes(kept, DocumentSummaryInformationStream);
    } catch (const Exception& e) {
        TraceDropped(u"document property set", u"", e);
        return kept; // a storage that cannot be read again is saved as it came (also below)
    }
    // Text is encoded in the code page of the set it goes into. The two sets may differ, so the
    // document summary set gets its own below.
    const std::int32_t summaryCodePage = PropertySetCodePage(summary);
    std::vector<TPropertySetValue> values;
    if (core) {
        // Texts are passed on even when empty, because an empty one is the request to remove the
        // entry. Skipping it would let a cleared title survive in the saved set.
        values.push_back(TextProperty(ids::Title, core->Title, summaryCodePage));
        values.push_back(TextProperty(ids::Subject, core->Subject, summaryCodePage));
        values.push_back(TextProperty(ids::Author, core->Creator, summaryCodePage));
        values.push_back(TextProperty(ids::Keywords, core->Keywords, summaryCodePage));
        values.push_back(TextProperty(ids::Comments, core->Description, summaryCodePage));
        values.push_back(TextProperty(ids::LastAuthor, core->LastModifiedBy, summaryCodePage));
        values.push_back(TextProperty(ids::RevisionNumber, core->Revision, summaryCodePage));
        AddDateProperty(values, ids::LastPrinted, core->LastPrinted);
        AddDateProperty(values, ids::Created, core->Created);
        AddDateProperty(values, ids::LastSaved, core->Modified);
        // The flag is set when a caller gives the name through SetDocumentCoreProperty. Without
        // it, or with an empty name, no entry is passed, so this text is not removed the way the
        // others are.
        if (core->KeepApplication && !core->Application.empty())
            values.push_back(TextProperty(ids::ApplicationName, core->Application, summaryCodePage));
    }
    // The template is a member of the extended part, but its id belongs to the summary set, so it
    // has to join this list and not the one below.
    if (extended) values.push_back(TextProperty(ids::Template, extended->Template, summaryCodePage));
    sets.push_back(
        {{std::u16string(SummaryInformationStream)}, RewritePropertySet(summary, SummaryInformationFormatId, values)});

    const std::int32_t documentCodePage = PropertySetCodePage(document);
    // Turns a public id into the number used inside the document summary set; valid for ids from
    // DocumentSummaryBase up.
    const auto shifted = [](TPropertyId id) { return static_cast<std::uint32_t>(id - ids::DocumentSummaryBase); };
    // The list is reused. Entries left from the summary set would land in the other set, where the
    // same numbers mean other properties.
    values.clear();
    if (core) {
        values.push_back(TextProperty(shifted(ids::Category), core->Category, documentCodePage));
        values.push_back(TextProperty(shifted(ids::ContentStatus), core->ContentStatus, documentCodePage));
        values.push_back(TextProperty(shifted(ids::DocumentVersion), core->Version, documentCodePage));
    }
    if (extended) {
        values.push_back(TextProperty(shifted(ids::Manager), extended->Manager, documentCodePage));
        values.push_back(TextProperty(shifted(ids::Company), extended->Company, documentCodePage));
    }
    sets.push_back({{std::u16string(DocumentSummaryInformationStream)},
                    RewritePropertySet(document, DocumentSummaryInformationFormatId, values)});
    try {
        return WithStreamsReplaced(kept, sets);
    } catch (const Exception& e) {
        TraceDropped(u"document property set", u"", e);
        return kept;
    }
}

void TXlsFile::SetDocumentCoreProperty(TPropertyId id, const std::u16string& text) {
    CheckActiveSheet();
    // Has to run before the member is written: MemberText returns null for a part that does not
    // exist, and its result is dereferenced unchecked below.
    FImpl->EnsureStandardPropertyParts();
    const TPropertyMember* member = FindMember(id);
    if (!member) return;
    *MemberText(FImpl->FileProps(), *member) = text;
    // The core part exists here even when the id belongs to the extended one, such as Company,
    // because both are made together above.
    TCoreFileProps& core = *FImpl->FileProps().Core;
    // The flags mark values the caller gave explicitly. WithStandardProperties checks
    // KeepApplication before it writes the application name.
    if (id == ids::LastAuthor) core.KeepLastModifiedBy = true;
    if (id == ids::Created) core.KeepCreated = true;
    if (id == ids::LastSaved) core.KeepModified = true;
    if (id == ids::ApplicationName) core.KeepApplication = true;
}

// Fills the custom properties from the kept storage once. An existing Custom is left as it is, so
// a later call cannot overwrite edits. If nothing usable is found Custom stays null.
void TXlsFile::TImpl::LoadCustomProperties() {
    if (FFileProps->Custom || FKeptStorage.empty()) return;
    TMemoryStream kept(FKeptStorage);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(kept);
    if (!SelectTopLevelStream(*ole, DocumentSummaryInformationStream)) return;
    TOle2Properties section;
    try {
        section.Load(*ole, false, 1);
    } catch (const Exception& e) {
        TraceDropped(u"custom document property set", DocumentSummaryInformationStream, e);
        return; // a damaged set holds no custom property to read
    }
    // Entry 0 is the dictionary that gives the other ids their names, so without it no property
    // could be found by name. A section holding the dictionary alone has one entry and is passed
    // over too.
    if (section.SectionCount() < 2 || section.Properties().Items().size() < 2 || !section.Find(0)) return;
    auto custom = std::make_unique<TCustomFileProps>();
    AddOle2CustomProperties(section, *custom);
    // Assigned after the properties have been added, so a failure while adding them does not leave
    // a partial set that would block the next load.
    FFileProps->Custom = std::move(custom);
}

TDocumentCustomProperty TXlsFile::GetCustomDocumentProperty(const std::u16string& name) {
    FImpl->LoadCustomProperties();
    // No custom properties at all gives a default-constructed result, not an exception.
    if (!FImpl->FileProps().Custom) return TDocumentCustomProperty{};
    return FImpl->FileProps().Custom->GetProperty(name);
}

void TXlsFile::SetCustomDocumentProperty(const std::u16string& name, TCustomPropertyKind kind,
                                         const std::u16string& value, std::int32_t propId) {
    // Must come before the empty set is created below. Once Custom exists LoadCustomProperties
    // returns at once, and the properties held in the xls storage would no longer be read.
    FImpl->LoadCustomProperties();
    if (!FImpl->FileProps().Custom) FImpl->FileProps().Custom = std::make_unique<TCustomFileProps>();
    FImpl->FileProps().Custom->SetProperty(name, kind, propId, value);
}

std::vector<std::u16string> TXlsFile::GetCustomDocumentPropertyNames() {
    FImpl->LoadCustomProperties();
    if (!FImpl->FileProps().Custom) return {};
    return FImpl->FileProps().Custom->GetNames();
}

// Clears the properties in all three places they can come from: the file properties, the cached
// sets and the kept storage. Leaving one out would let a later read or save bring them back.
void TXlsFile::RemoveDocumentProperties() {
    CheckActiveSheet();
    FImpl->FileProps().Clear();
    // Needed although the storage is replaced below, since KeptPropertySet returns a cached set
    // without looking at the storage.
    FImpl->ForgetKeptPropertySets();
    if (FImpl->KeptStorage().empty()) return;
    TMemoryStream source(FImpl->KeptStorage());
    TMemoryStream stripped;
    {
        std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
        // The document summary stream also carries the custom properties in its second section, so
        // dropping it removes those as well.
        const std::u16string removed[] = {std::u16string(SummaryInformationStream),
                                          std::u16string(DocumentSummaryInformationStream)};
        ole->PrepareForWrite(stripped, u"Workbook", removed);
        ole->FinishWrite();
    }
    // Done last, after the inner block has finished the new file and released its object. If the
    // copying throws, the old storage is still in place.
    FImpl->SetKeptStorage(stripped.Data());
}

} // namespace sorvelin::engine
