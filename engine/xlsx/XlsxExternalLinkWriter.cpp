// The external link parts: one part per supporting book that is another
// workbook, a DDE link or an OLE link, listed by the workbook part's
// externalReferences. Sheet names, defined names and the cached values of a
// book are written, so formulas into it show their values before an update.
#include <cstdio>
#include <string_view>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/NumberText.h"
#include "engine/model/References.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxRecordWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view ExternalLinkContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml";
// The relationship of a book whose path was lost ("#REF!").
constexpr std::u16string_view PathMissingRel =
    u"http://schemas.microsoft.com/office/2006/relationships/xlExternalLinkPath/xlPathMissing";

// A link text is the program or service, U+0003, then the topic or path.
void SplitLinkText(const std::u16string& text, std::u16string& first, std::u16string& second) {
    // Without the mark the whole text is the program and the topic is empty, since substr up to
    // npos takes everything.
    const std::size_t mark = text.find(u'\x03');
    first = text.substr(0, mark);
    second = mark == std::u16string::npos ? std::u16string() : text.substr(mark + 1);
}

// Codes are those of the binary file format. #N/A is the default, so it also stands in for a code
// not listed here.
std::u16string_view CachedErrorText(std::int32_t code) {
    switch (code) {
    case 0x00:
        return u"#NULL!";
    case 0x07:
        return u"#DIV/0!";
    case 0x0F:
        return u"#VALUE!";
    case 0x17:
        return u"#REF!";
    case 0x1D:
        return u"#NAME?";
    case 0x24:
        return u"#NUM!";
    default:
        return u"#N/A";
    }
}

// A link whose first item is not an OLE item (or that has none) is a DDE link.
bool IsOleLink(const TSupBookRecord& book) {
    const TExternNameRecordList& names = book.ExternNames();
    return names.GetCount() > 0 && !names.GetItem(0)->IsNotOleLink();
}

} // namespace

std::u16string XlsxExternalBookTarget(std::u16string_view bookName) {
    // Absolute means a network path (two leading backslashes) or a drive letter with its colon;
    // only these get the prefix and keep their backslashes.
    const bool absolute = (bookName.size() >= 2 && bookName[0] == u'\\' && bookName[1] == u'\\') ||
                          (bookName.size() >= 2 && bookName[1] == u':');
    std::u16string target = absolute ? u"file:///" : u"";
    for (char16_t c : bookName) {
        switch (c) {
        // The percent sign has to be among the escaped characters, or a name that really contains
        // "%20" would come back with a space: "a%20b" is written "a%2520b". Characters outside
        // this list, letters beyond ASCII included, pass unchanged.
        case u' ':
        case u'#':
        case u'%':
        case u'^':
        case u'`':
        case u'{':
        case u'}': {
            // Each escaped character is below 0x80, so the result is three characters, such as
            // "%7b" for '{', and the fourth place holds the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned>(c));
            target.append(hex, hex + 3);
            break;
        }
        case u'\\':
            target.push_back(absolute ? u'\\' : u'/');
            break;
        default:
            target.push_back(c);
        }
    }
    return target;
}

// The list in the workbook part and the loop that writes the parts both ask this one test; if they
// differed, a reference would point to a part that does not exist.
bool TXlsxRecordWriter::IsWrittenAsExternalLink(const TSupBookRecord& book) {
    return book.IsExternalBook();
}

// The relationship number comes from the book's place among all supporting books, not among those
// written, and WriteExternalLinkPart derives it from the same place.
void TXlsxRecordWriter::WriteExternalReferences() {
    const TSupBookRecordList& books = Globals().References().SupBooks();
    bool open = false;
    for (std::int32_t i = 0; i < books.GetCount(); ++i) {
        if (!IsWrittenAsExternalLink(*books.GetItem(i))) continue;
        // The list element is opened at the first book that qualifies, so a workbook without
        // external links gets no empty externalReferences.
        if (!open) Writer().WriteStartElementEx(u"externalReferences", false);
        open = true;
        Writer().WriteStartElementEx(u"externalReference", false);
        Writer().WriteRelationshipIdAttribute(u"id", ExternalLinkRelationship(i));
        Writer().WriteEndElement();
    }
    if (open) Writer().WriteEndElement();
}

void TXlsxRecordWriter::WriteExternalLinkParts() {
    const TSupBookRecordList& books = Globals().References().SupBooks();
    for (std::int32_t i = 0; i < books.GetCount(); ++i)
        if (IsWrittenAsExternalLink(*books.GetItem(i))) WriteExternalLinkPart(*books.GetItem(i), i);
}

// Part names follow the same places, so the numbers may have gaps: if the book at 0 is not
// written, the one at 1 still becomes externalLink2.xml.
void TXlsxRecordWriter::WriteExternalLinkPart(const TSupBookRecord& book, std::int32_t index) {
    TOpenXmlWriter& w = Writer();
    std::u16string name = u"/xl/externalLinks/externalLink";
    for (char c : std::to_string(index + 1))
        name.push_back(static_cast<char16_t>(c));
    name += u".xml";
    // The part has to be created first, because the relationship calls here and in the two
    // branches work on the current part.
    w.CreatePart(name, ExternalLinkContentType);
    w.AddRelationshipToCurrentPart(WorkbookPartName(), FNamespaces->ExternalLinkRel, ExternalLinkRelationship(index));
    w.WriteStartPartRoot(u"externalLink", true);
    // Link text is what sets a DDE or OLE link apart; a book that is a workbook has none.
    if (book.GetLinkText().empty())
        WriteExternalBook(book);
    else
        WriteDdeOrOleLink(book);
    // Elements the reader kept from the part go back after the link element and inside the root.
    w.WriteFutureStorage(book.FutureStorage());
    w.WriteEndPartRoot();
    // A DDE link refers to no part, and has no relationships part: an empty one is taken by readers for a link
    // whose target is missing.
}

void TXlsxRecordWriter::WriteExternalBook(const TSupBookRecord& book) {
    TOpenXmlWriter& w = Writer();
    const std::u16string bookName = book.GetBookName();
    const std::u16string id = w.GetRelationshipId(1);
    // A missing book's name is used as it stands, because escaping would turn "#REF!" into
    // "%23REF!". Its relationship type carries the missing state, which the reader recognises by
    // the type's ending.
    if (bookName == u"#REF!" || book.IsPathMissing())
        w.AddRelationshipFromCurrentPart(bookName, TTargetMode::External, id, PathMissingRel);
    else
        w.AddRelationshipFromCurrentPart(XlsxExternalBookTarget(bookName), TTargetMode::External, id,
                                         FNamespaces->ExternalLinkPathRel);
    w.WriteStartElementEx(u"externalBook", false);
    // This number has to match the one the relationship id above was made from.
    w.WriteRelationshipIdAttribute(u"id", 1);
    const std::int32_t sheets = book.GetSheetCountWord();
    if (sheets > 0) {
        w.WriteStartElementEx(u"sheetNames", false);
        for (std::int32_t s = 0; s < sheets; ++s) {
            w.WriteStartElementEx(u"sheetName", false);
            w.WriteAttributeEx(u"val", book.GetSheetName(s, nullptr), false);
            w.WriteEndElement();
        }
        w.WriteEndElement();
    }
    const TExternNameRecordList& names = book.ExternNames();
    if (names.GetCount() > 0) {
        w.WriteStartElementEx(u"definedNames", false);
        for (std::int32_t n = 0; n < names.GetCount(); ++n) {
            const TExternNameRecord& name = *names.GetItem(n);
            w.WriteStartElementEx(u"definedName", false);
            w.WriteAttributeEx(u"name", name.GetName(), false);
            // The reverse of the reader's shift: index 1 is written as sheetId 0, and a name of
            // the whole book (index 0) gets no sheetId.
            if (name.GetSheetIndex() > 0) w.WriteAttributeInt(u"sheetId", name.GetSheetIndex() - 1);
            w.WriteEndElement();
        }
        w.WriteEndElement();
    }
    // The cached values come last, as the schema fixes the order sheetNames, definedNames,
    // sheetDataSet.
    WriteExternalSheetDataSet(book);
    w.WriteEndElement();
}

void TXlsxRecordWriter::WriteExternalSheetDataSet(const TSupBookRecord& book) {
    const TSheetDataSet* dataSet = book.SheetDataSet();
    if (!dataSet) return;
    TOpenXmlWriter& w = Writer();
    bool open = false;
    for (std::int32_t sheet = 0; sheet < dataSet->Count(); ++sheet) {
        const TExternalSheetData* data = dataSet->SheetAt(sheet);
        // A sheet without a cache is left out without shifting the others, since each sheetData
        // carries its own sheet number.
        if (!data) continue;
        if (!open) w.WriteStartElementEx(u"sheetDataSet", false);
        open = true;
        w.WriteStartElementEx(u"sheetData", false);
        w.WriteAttributeInt(u"sheetId", sheet);
        if (data->RefreshError) w.WriteAttributeBool(u"refreshError", true);
        std::int32_t row = -1;
        // Grouping needs the cells ordered by row: a new row element starts whenever the row
        // changes. Cells at (0,0), (0,2) and (3,1) give row 1 with A1 and C1, then row 4 with B4.
        for (const auto& [place, value] : data->Cells) {
            if (place.first != row) {
                // The row before is closed only if there was one; -1 marks that none is open yet.
                if (row >= 0) w.WriteEndElement();
                row = place.first;
                w.WriteStartElementEx(u"row", false);
                w.WriteAttributeInt(u"r", row + 1);
            }
            w.WriteStartElementEx(u"cell", false);
            w.WriteAttributeEx(u"r", TCellAddress::EncodeColumn(place.second + 1) + IntToStrInv(row + 1), false);
            // A date is written as its serial number without a type, so it reads back as a plain
            // number.
            if (value.IsNumber() || value.IsDateTime()) {
                w.WriteElementStringEx(u"v", XlsxDoubleText(value.IsNumber() ? value.AsNumber() : value.AsDateTime()),
                                       false);
            } else if (value.IsString()) {
                // The type has to precede the value, as attributes can be added only while the
                // start tag is open. Text is stored in the cell itself, with no use of the shared
                // strings.
                w.WriteAttributeEx(u"t", u"str", false);
                w.WriteElementString(u"v", value.AsStringValue().Value());
            } else if (value.IsBoolean()) {
                w.WriteAttributeEx(u"t", u"b", false);
                w.WriteElementStringEx(u"v", value.AsBoolean() ? u"1" : u"0", false);
            } else if (value.IsError()) {
                w.WriteAttributeEx(u"t", u"e", false);
                w.WriteElementStringEx(u"v", CachedErrorText(value.AsError()), false);
            }
            // A value of none of these kinds, such as an empty one, leaves a cell with only its
            // reference, which the reader takes as an empty value.
            w.WriteEndElement();
        }
        // The loop closes a row only when the next begins, so the last one is closed here; a sheet
        // with no cells has none to close.
        if (row >= 0) w.WriteEndElement();
        w.WriteEndElement();
    }
    if (open) w.WriteEndElement();
}

void TXlsxRecordWriter::WriteDdeOrOleLink(const TSupBookRecord& book) {
    TOpenXmlWriter& w = Writer();
    std::u16string program, topic;
    SplitLinkText(book.GetLinkText(), program, topic);
    const TExternNameRecordList& names = book.ExternNames();
    const bool ole = IsOleLink(book);
    // Both kinds of link share this loop and the advise and preferPic bits; only the last
    // attribute differs. Options 0x06 give advise and preferPic, and 0x8000 marks an icon on an
    // OLE item. With no items the list element is left out.
    auto items = [&](std::u16string_view list, std::u16string_view item) {
        if (names.GetCount() == 0) return;
        w.WriteStartElementEx(list, false);
        for (std::int32_t n = 0; n < names.GetCount(); ++n) {
            const TExternNameRecord& name = *names.GetItem(n);
            const std::uint16_t options = name.GetOptions();
            w.WriteStartElementEx(item, false);
            w.WriteAttributeEx(u"name", name.GetName(), false);
            w.WriteAttributeBoolDef(u"advise", (options & 0x02) != 0, false);
            w.WriteAttributeBoolDef(u"preferPic", (options & 0x04) != 0, false);
            if (ole)
                w.WriteAttributeBoolDef(u"icon", (options & 0x8000) != 0, false);
            else
                w.WriteAttributeBoolDef(u"ole", (options & 0x08) != 0, false);
            w.WriteEndElement();
        }
        w.WriteEndElement();
    };
    // Only an OLE link gets a relationship, with the topic half of the link text as its external
    // target; a DDE link writes that half as an attribute.
    if (ole) {
        const std::u16string id = w.GetRelationshipId(1);
        w.AddRelationshipFromCurrentPart(topic, TTargetMode::External, id, FNamespaces->OleObjectRel);
        w.WriteStartElementEx(u"oleLink", false);
        w.WriteRelationshipIdAttribute(u"id", 1);
        w.WriteAttributeEx(u"progId", program, false);
        items(u"oleItems", u"oleItem");
    } else {
        w.WriteStartElementEx(u"ddeLink", false);
        w.WriteAttributeEx(u"ddeService", program, false);
        w.WriteAttributeEx(u"ddeTopic", topic, false);
        items(u"ddeItems", u"ddeItem");
    }
    w.WriteEndElement();
}

} // namespace sorvelin::engine
