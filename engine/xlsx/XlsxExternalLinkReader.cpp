/*
 * Reads one external-link part into supporting-book records appended to the reference table.
 * ReadXlsxExternalLink opens the part and hands the root to TExternalLinkReader, whose
 * ReadLinkElement picks the book, DDE or OLE branch by element name. Each branch first adds its
 * record to the table and then fills it while the reader walks the children in document order. The
 * sheet names of the current book are shared state: defined names are resolved against them, so
 * they have to be read first. Unknown children of the root are kept as raw XML with the last
 * record made.
 */
#include "engine/xlsx/XlsxExternalLinkReader.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/Uri.h"
#include "engine/model/References.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxSheetReader.h"

namespace sorvelin::engine {

namespace {

// The type of a link relationship to a book whose file was missing.
constexpr std::u16string_view PathMissingSuffix = u"/xlPathMissing";

class TExternalLinkReader {
public:
    TExternalLinkReader(TOpenXmlReader& reader, TReferences& references, bool dates1904)
        : FReader(reader), FReferences(references), FDates1904(dates1904) {}

    // `last` starts null and is replaced by each link element read, so foreign children go to the
    // nearest link before them.
    void ReadLinkElement() {
        TSupBookRecord* last = nullptr;
        FReader.ForEachChild([&] {
            if (!FReader.InDefaultNamespace()) {
                Keep(last);
                return;
            }
            const std::u16string& local = FReader.GetLocalName();
            if (local == u"externalBook")
                last = ReadBook();
            else if (local == u"ddeLink")
                last = ReadDdeLink();
            else if (local == u"oleLink")
                last = ReadOleLink();
            else
                Keep(last);
        });
    }

private:
    // Children the model has no place for go with the last book made, to be written back.
    void Keep(TSupBookRecord* last) {
        // Before the first link element there is no record to hold the XML, so the element is
        // passed over; the reader still has to move past it.
        if (!last) {
            FReader.SkipTag();
            return;
        }
        last->AddFutureStorage(std::make_unique<TFutureStorageRecord>(FReader.ReadOuterXml()));
    }

    // The table takes ownership; the reference returned is to the record inside it, looked up by
    // the index AddSupBook gives, because the moved pointer is empty by then.
    TSupBookRecord& Add(std::unique_ptr<TSupBookRecord> record) {
        return *FReferences.SupBooks().GetItem(FReferences.AddSupBook(std::move(record)));
    }

    // The path a link relationship points to: "file:///" dropped, "%XX" decoded.
    std::u16string LinkTarget() const {
        const std::u16string id = FReader.GetRelAttribute(u"id");
        if (id.empty()) return {};
        std::u16string target = FReader.GetRelationshipTarget(id);
        if (StartsWithCmp(target, u"file:///", 1)) target.erase(0, 8);
        return UnescapeUriText(target);
    }

    TSupBookRecord* ReadBook() {
        TSupBookRecord& book = Add(TSupBookRecord::CreateExternal(LinkTarget(), std::u16string()));
        // Without this a book that has no sheetNames element would have its defined names resolved
        // against the sheets of the book before it.
        FSheetNames.clear();
        const std::u16string id = FReader.GetRelAttribute(u"id");
        // Only the end of the type is compared, so the namespace in front of it does not matter. A
        // book element without an id is not marked as missing.
        book.SetPathMissing(!id.empty() && FReader.GetRelationshipType(id).ends_with(PathMissingSuffix));
        FReader.ForEachChild([&] {
            const std::u16string& local = FReader.GetLocalName();
            if (!FReader.InDefaultNamespace())
                FReader.SkipTag();
            else if (local == u"sheetNames")
                ReadSheetNames(book);
            else if (local == u"definedNames")
                ReadDefinedNames(book);
            else if (local == u"sheetDataSet")
                ReadSheetDataSet(book);
            else
                FReader.SkipTag();
        });
        return &book;
    }

    void ReadSheetNames(TSupBookRecord& book) {
        std::vector<std::u16string> names;
        FReader.ForEachChild([&] {
            if (FReader.IsTag(u"sheetName")) names.push_back(FReader.GetAttribute(u"val"));
            FReader.SkipTag();
        });
        // The copy for the book comes first, since the move below empties the vector. The order of
        // the names is kept: sheetId attributes and DefinitionSheet are places in this list.
        book.AddSheetNames(names);
        FSheetNames = std::move(names);
    }

    // "='Sheet 1'!$A$1:$B$2": the sheet among the book's and the cells there; nothing for any
    // other text (a constant, a formula, a sheet the book does not list).
    void ReadNameDefinition(std::u16string_view text, TExternNameRecord& name) const {
        if (text.starts_with(u'=')) text.remove_prefix(1);
        // The last '!' is the separator, because a quoted sheet name may hold one itself:
        // 'A!B'!$C$1 splits into 'A!B' and $C$1.
        const std::size_t bang = text.rfind(u'!');
        if (bang == std::u16string_view::npos) return;
        std::u16string_view quoted = text.substr(0, bang);
        std::u16string sheet;
        if (quoted.size() >= 2 && quoted.front() == u'\'' && quoted.back() == u'\'') {
            quoted = quoted.substr(1, quoted.size() - 2);
            // A doubled apostrophe inside the quotes stands for one: for It''s the first is
            // appended and the second skipped, giving It's.
            for (std::size_t i = 0; i < quoted.size(); ++i) {
                sheet += quoted[i];
                if (quoted[i] == u'\'' && i + 1 < quoted.size() && quoted[i + 1] == u'\'') ++i;
            }
        } else {
            sheet = quoted;
        }
        const auto found = std::find_if(FSheetNames.begin(), FSheetNames.end(),
                                        [&](const std::u16string& s) { return GetOrdinalComparer().Equals(s, sheet); });
        if (found == FSheetNames.end()) return;
        std::u16string cells;
        // The range is parsed without its absolute marks: $A$1:$B$2 becomes A1:B2.
        for (char16_t c : text.substr(bang + 1))
            if (c != u'$') cells += c;
        TXlsCellRange range;
        try {
            // Text that does not parse costs only the range; the exception stops here, and the
            // caller still adds the name.
            range = ParseXlsxRange(cells, false);
        } catch (const Exception& e) {
            TraceDropped(u"external link range", u"", e);
            return;
        }
        // The bounds are zero-based: 1048576 rows and 16384 columns, so the last cell allowed is
        // row 1048575, column 16383.
        if (!range.Valid || range.Top < 0 || range.Left < 0 || range.Bottom > 1048575 || range.Right > 16383) return;
        // Both fields are set only after every check has passed, so a definition is either
        // complete or left untouched.
        name.DefinitionSheet = static_cast<std::int32_t>(found - FSheetNames.begin());
        name.DefinitionRange = range;
    }

    void ReadDefinedNames(TSupBookRecord& book) {
        FReader.ForEachChild([&] {
            if (FReader.IsTag(u"definedName")) {
                const std::u16string* sheet = FReader.FindAttribute(u"sheetId");
                // The file counts sheets from 0 and the record from 1, with 0 for a name of the
                // whole book: sheetId="0" gives 1, no sheetId gives 0. Hence the attribute is
                // looked up first, to tell absent from zero.
                const std::int32_t index = sheet ? FReader.GetAttributeInt(u"sheetId", 0) + 1 : 0;
                auto name = TExternNameRecord::CreateExternalName(index, FReader.GetAttribute(u"name"));
                ReadNameDefinition(FReader.GetAttribute(u"refersTo"), *name);
                book.AddExternName(std::move(name));
            }
            FReader.SkipTag();
        });
    }

    void ReadSheetDataSet(TSupBookRecord& book) {
        FReader.ForEachChild([&] {
            if (!FReader.IsTag(u"sheetData")) {
                FReader.SkipTag();
                return;
            }
            // A cache past the book's sheets is passed over.
            const std::int32_t sheet = FReader.GetAttributeInt(u"sheetId", -1);
            // A missing sheetId reads as -1 and fails the test, so GetSheetData is asked only for
            // sheets inside the book's count.
            TExternalSheetData* data =
                sheet >= 0 && sheet < book.GetSheetCountWord() ? book.GetSheetData(sheet) : nullptr;
            if (!data) {
                FReader.SkipTag();
                return;
            }
            data->RefreshError = FReader.GetAttributeBool(u"refreshError", false);
            FReader.ForEachChild([&] {
                if (FReader.IsTag(u"row"))
                    ReadRow(*data);
                else
                    FReader.SkipTag();
            });
        });
    }

    void ReadRow(TExternalSheetData& data) {
        // Rows are one-based in the file and zero-based in the cache: r="5" is stored as row 4.
        const std::int32_t row = FReader.GetAttributeInt(u"r", 0) - 1;
        std::int32_t col = -1;
        FReader.ForEachChild([&] {
            if (!FReader.IsTag(u"cell")) {
                FReader.SkipTag();
                return;
            }
            const std::u16string* ref = FReader.FindAttribute(u"r");
            // A cell without a reference stands right after the one before it, and the start at -1
            // makes the first such cell column 0. After C5 (column 2), a cell with no r gets
            // column 3.
            col = ref ? XlsxColumnOfReference(*ref) : col + 1;
            const std::u16string type = FReader.GetAttribute(u"t");
            std::u16string text;
            bool hasValue = false;
            FReader.ForEachChild([&] {
                if (FReader.IsTag(u"v")) {
                    text = FReader.ReadElementText();
                    hasValue = true;
                } else {
                    FReader.SkipTag();
                }
            });
            TCellValue value;
            // A second cell at the same place replaces the first.
            if (CellValue(type, hasValue ? text : std::u16string(), value)) data.Cells[{row, col}] = std::move(value);
        });
    }

    // False for a type that stores nothing.
    bool CellValue(const std::u16string& type, const std::u16string& text, TCellValue& value) const {
        // No text gives an empty value whatever the type, inlineStr excepted, so a cell listed
        // without a value keeps its place in the cache and is written back.
        if (text.empty()) {
            if (type == u"inlineStr") return false;
            value = TCellValue();
            return true;
        }
        // No type means a number, as with "n". A boolean is true for "1" or for a four-character
        // TRUE; the length test keeps longer words with that beginning out, and other text is
        // false. Dates need the workbook's date system to become the right serial number.
        if (type.empty() || type == u"n")
            value = TCellValue(ParseXmlDouble(text));
        else if (type == u"str")
            value = TCellValue(text);
        else if (type == u"b")
            value = TCellValue(text == u"1" || (text.size() == 4 && StartsWithCmp(text, u"TRUE", 1)));
        else if (type == u"d")
            value = TCellValue(DvrDateTime::FromText(text, FDates1904));
        else if (type == u"e")
            value = TCellValue::CreateError(XlsxErrorCodeOfText(text));
        else
            return false;
        return true;
    }

    // A DDE link names its service and topic in attributes and needs no relationship, unlike an
    // OLE link, whose second half is the relationship's target.
    TSupBookRecord* ReadDdeLink() {
        TSupBookRecord& book =
            Add(TSupBookRecord::CreateLink(FReader.GetAttribute(u"ddeService"), FReader.GetAttribute(u"ddeTopic")));
        ReadItems(u"ddeItems", u"ddeItem", [&] {
            book.AddExternName(TExternNameRecord::CreateDdeItem(
                FReader.GetAttribute(u"name"), FReader.GetAttributeBool(u"ole", false),
                FReader.GetAttributeBool(u"advise", false), FReader.GetAttributeBool(u"preferPic", false)));
        });
        return &book;
    }

    TSupBookRecord* ReadOleLink() {
        TSupBookRecord& book = Add(TSupBookRecord::CreateLink(FReader.GetAttribute(u"progId"), LinkTarget()));
        ReadItems(u"oleItems", u"oleItem", [&] {
            book.AddExternName(TExternNameRecord::CreateOleItem(
                FReader.GetAttribute(u"name"), FReader.GetAttributeBool(u"icon", false),
                FReader.GetAttributeBool(u"advise", false), FReader.GetAttributeBool(u"preferPic", false)));
        });
        return &book;
    }

    // The items of a DDE or OLE link; their cached values are not read.
    template <class F> void ReadItems(std::u16string_view list, std::u16string_view item, F&& add) {
        FReader.ForEachChild([&] {
            if (!FReader.IsTag(list)) {
                FReader.SkipTag();
                return;
            }
            FReader.ForEachChild([&] {
                // `add` may only read attributes: the reader has to be still on the item when
                // SkipTag moves past it.
                if (FReader.IsTag(item)) add();
                FReader.SkipTag();
            });
        });
    }

    TOpenXmlReader& FReader;
    TReferences& FReferences;
    bool FDates1904;
    // The sheet names of the book being read.
    std::vector<std::u16string> FSheetNames;
};

} // namespace

void ReadXlsxExternalLink(TOpenXmlReader& reader, std::u16string_view id, TReferences& references, bool dates1904) {
    // The part opened here stays the reader's current part until ClosePart below, so everything
    // the link reader asks for, relationship targets included, is looked up in it. A root other
    // than externalLink appends nothing.
    reader.OpenWorkbookPartById(id);
    TExternalLinkReader link(reader, references, dates1904);
    reader.ForEachRootElement([&] {
        if (reader.IsTag(u"externalLink"))
            link.ReadLinkElement();
        else
            reader.SkipTag();
    });
    reader.ClosePart();
}

} // namespace sorvelin::engine
