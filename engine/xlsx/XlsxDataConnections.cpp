/*
 * Turns the connections part of an xlsx package into a TDataConnections model and back. Load runs
 * a TConnectionsReader over the text, and Save runs WriteConnection for each item through the
 * small helpers of TConnectionsText. The two sides mirror each other: a default the reader fills
 * in for a missing attribute is the value the writer leaves out, so a change to one needs the same
 * change in the other. ConnectionsTextFor sits on top and rewrites kept text through Load and Save
 * when its root is in the other dialect, Strict or transitional.
 */
#include "engine/xlsx/XlsxDataConnections.h"

#include <vector>

#include "engine/foundation/NumberText.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

// Missing or unknown text falls to Integrated, so reading cannot fail here. The match is exact and
// case-sensitive. The writer's side is the Credentials table in WriteConnection, which has an
// empty entry instead of a word for index 0.
TCredentialsMethod ParseCredentials(std::u16string_view text) {
    if (text == u"none") return TCredentialsMethod::None;
    if (text == u"stored") return TCredentialsMethod::Stored;
    if (text == u"prompt") return TCredentialsMethod::Prompt;
    return TCredentialsMethod::Integrated;
}

// None doubles as the result for a missing attribute, which is why WriteConnection writes
// htmlFormat just for Rtf and All.
THtmlFormatKind ParseHtmlFormat(std::u16string_view text) {
    if (text == u"rtf") return THtmlFormatKind::Rtf;
    if (text == u"all") return THtmlFormatKind::All;
    return THtmlFormatKind::None;
}

// Win is the fallback for a missing or unknown type. The names must stay in step with the
// FileTypes table in WriteConnection.
TTextFileType ParseFileType(std::u16string_view text) {
    if (text == u"mac") return TTextFileType::Mac;
    if (text == u"dos") return TTextFileType::Dos;
    if (text == u"lin") return TTextFileType::Lin;
    if (text == u"other") return TTextFileType::Other;
    return TTextFileType::Win;
}

// A missing qualifier means a double quote, not the absence of one; that case needs the explicit
// word "none".
TTextQualifier ParseQualifier(std::u16string_view text) {
    if (text == u"singleQuote") return TTextQualifier::SingleQuote;
    if (text == u"none") return TTextQualifier::None;
    return TTextQualifier::DoubleQuote;
}

// Shared by reader and writer, with the position of a name being the numeric value of its
// TTextFieldType, so entries cannot be reordered without the enum. Example: "skip" is found at
// index 8, is stored as the enum value 8, and is written again from FieldTypeNames[8].
constexpr std::u16string_view FieldTypeNames[] = {u"",    u"text", u"MDY", u"DMY",  u"YMD",
                                                  u"MYD", u"DYM",  u"YDM", u"skip", u"EMD"};

TTextFieldType ParseFieldType(std::u16string_view text) {
    // Starts at 1 because entry 0 is the empty placeholder. Missing text, and words not in the
    // table, end up as General below.
    for (std::size_t i = 1; i < std::size(FieldTypeNames); ++i)
        if (text == FieldTypeNames[i]) return static_cast<TTextFieldType>(i);
    return TTextFieldType::General;
}

// Prompt is the fallback; the writer accordingly names just the value and cell kinds.
TParameterKind ParseParameterKind(std::u16string_view text) {
    if (text == u"value") return TParameterKind::Value;
    if (text == u"cell") return TParameterKind::Cell;
    return TParameterKind::Prompt;
}

// Walks the part with one forward-moving reader that all methods share. Each method expects the
// reader to stand on its element, takes the attributes first and then walks the children, since
// that walk moves the reader off the tag. A ForEachKnownChild callback returns true when it has
// walked the element's children itself, and false when it has read attributes at most.
class TConnectionsReader {
public:
    explicit TConnectionsReader(TOpenXmlReader& reader) : R(reader) {}

    void ReadConnections(TDataConnections& list) {
        ForEachKnownChild(R, [&] {
            if (!R.IsTag(u"connection")) return false;
            list.Add(ReadConnection());
            return true;
        });
    }

private:
    // Borrowed, not owned: the caller's reader must outlive this object.
    TOpenXmlReader& R;

    // Builds one connection from the attributes of the current tag, then from its child elements.
    // The second argument of each getter is the value for a missing attribute and has to agree
    // with the omitted value in WriteConnection, for example 1 for reconnectionMethod.
    std::unique_ptr<TDataConnection> ReadConnection() {
        auto c = std::make_unique<TDataConnection>();
        c->Id = R.GetAttributeInt64(u"id", 0);
        c->SourceFile = R.GetAttribute(u"sourceFile");
        c->OdcFile = R.GetAttribute(u"odcFile");
        c->KeepAlive = R.GetAttributeBool(u"keepAlive", false);
        c->Interval = R.GetAttributeInt64(u"interval", 0);
        c->Name = R.GetAttribute(u"name");
        c->Description = R.GetAttribute(u"description");
        c->ConnectionType = R.GetAttributeInt(u"type", 0);
        c->ReconnectionMethod = R.GetAttributeInt(u"reconnectionMethod", 1);
        c->RefreshedVersion = static_cast<std::uint8_t>(R.GetAttributeInt(u"refreshedVersion", 0));
        c->MinRefreshableVersion = static_cast<std::uint8_t>(R.GetAttributeInt(u"minRefreshableVersion", 0));
        c->SavePassword = R.GetAttributeBool(u"savePassword", false);
        c->IsNew = R.GetAttributeBool(u"new", false);
        c->Deleted = R.GetAttributeBool(u"deleted", false);
        c->OnlyUseConnectionFile = R.GetAttributeBool(u"onlyUseConnectionFile", false);
        c->Background = R.GetAttributeBool(u"background", false);
        c->RefreshOnLoad = R.GetAttributeBool(u"refreshOnLoad", false);
        c->SaveData = R.GetAttributeBool(u"saveData", false);
        c->Credentials = ParseCredentials(R.GetAttribute(u"credentials"));
        c->SingleSignOnId = R.GetAttribute(u"singleSignOnId");
        // The property objects stay null unless their element occurs, and the writer uses that to
        // decide which elements to write. If an element is repeated, the later one replaces the
        // object of the earlier one.
        ForEachKnownChild(R, [&] {
            if (R.IsTag(u"dbPr")) {
                auto p = std::make_unique<TDataConnectionDbProperties>();
                p->Connection = R.GetAttribute(u"connection");
                p->Command = R.GetAttribute(u"command");
                p->ServerCommand = R.GetAttribute(u"serverCommand");
                p->CommandType = R.GetAttributeInt(u"commandType", 2);
                c->DbProperties = std::move(p);
                // False although the tag was recognised: only its attributes were read, so the
                // element itself is left to ForEachKnownChild.
                return false;
            }
            if (R.IsTag(u"olapPr")) {
                auto p = std::make_unique<TDataConnectionOlapProperties>();
                p->Local = R.GetAttributeBool(u"local", false);
                p->LocalConnection = R.GetAttribute(u"localConnection");
                // True when missing, like the server flags below, so these are written only when
                // they are false.
                p->LocalRefresh = R.GetAttributeBool(u"localRefresh", true);
                p->SendLocale = R.GetAttributeBool(u"sendLocale", false);
                p->RowDrillCount = R.GetAttributeInt(u"rowDrillCount", 0);
                p->ServerFill = R.GetAttributeBool(u"serverFill", true);
                p->ServerNumberFormat = R.GetAttributeBool(u"serverNumberFormat", true);
                p->ServerFont = R.GetAttributeBool(u"serverFont", true);
                p->ServerFontColor = R.GetAttributeBool(u"serverFontColor", true);
                c->OlapProperties = std::move(p);
                return false;
            }
            if (R.IsTag(u"webPr")) {
                c->WebQueryProperties = ReadWebQuery();
                // True here, because ReadWebQuery has already gone through the children of the
                // element.
                return true;
            }
            if (R.IsTag(u"textPr")) {
                c->TextImportProperties = ReadTextImport();
                return true;
            }
            if (R.IsTag(u"parameters")) {
                c->Parameters = ReadParameters();
                return true;
            }
            return false;
        });
        return c;
    }

    std::unique_ptr<TDataConnectionWebQueryProperties> ReadWebQuery() {
        auto p = std::make_unique<TDataConnectionWebQueryProperties>();
        p->Xml = R.GetAttributeBool(u"xml", false);
        p->SourceData = R.GetAttributeBool(u"sourceData", false);
        p->ParsePre = R.GetAttributeBool(u"parsePre", false);
        p->Consecutive = R.GetAttributeBool(u"consecutive", false);
        p->FirstRow = R.GetAttributeBool(u"firstRow", false);
        p->Xl97 = R.GetAttributeBool(u"xl97", false);
        p->TextDates = R.GetAttributeBool(u"textDates", false);
        p->Xl2000 = R.GetAttributeBool(u"xl2000", false);
        p->Url = R.GetAttribute(u"url");
        p->Post = R.GetAttribute(u"post");
        p->HtmlTables = R.GetAttributeBool(u"htmlTables", false);
        p->HtmlFormat = ParseHtmlFormat(R.GetAttribute(u"htmlFormat"));
        p->EditPage = R.GetAttribute(u"editPage");
        ForEachKnownChild(R, [&] {
            if (!R.IsTag(u"tables")) return false;
            // The children are a mixed list whose order is kept: "s" carries a table name, "x" a
            // table index, and "m" neither. Other tags return before the entry is added, so they
            // leave no blank table behind.
            ForEachKnownChild(R, [&] {
                auto t = std::make_unique<TDataConnectionTable>();
                if (R.IsTag(u"s"))
                    t->Name = R.GetAttribute(u"v");
                else if (R.IsTag(u"x"))
                    t->Index = R.GetAttributeInt(u"v", 0);
                else if (!R.IsTag(u"m"))
                    return false;
                p->Tables.Add(std::move(t));
                return false;
            });
            return true;
        });
        return p;
    }

    // Reads the import settings of a text file. Prompt, delimited and tab are true when missing,
    // while the other delimiter flags are false, so an element without attributes describes a
    // tab-delimited file.
    std::unique_ptr<TDataConnectionTextImportProperties> ReadTextImport() {
        auto p = std::make_unique<TDataConnectionTextImportProperties>();
        p->Prompt = R.GetAttributeBool(u"prompt", true);
        p->FileType = ParseFileType(R.GetAttribute(u"fileType"));
        p->CharacterSet = R.GetAttribute(u"characterSet");
        p->FirstRow = R.GetAttributeInt(u"firstRow", 1);
        p->SourceFile = R.GetAttribute(u"sourceFile");
        p->Delimited = R.GetAttributeBool(u"delimited", true);
        p->DecimalSeparator = R.GetAttribute(u"decimal");
        // A missing and an empty attribute look the same here, and both become the default. After
        // reading, neither separator is empty.
        if (p->DecimalSeparator.empty()) p->DecimalSeparator = u".";
        p->ThousandsSeparator = R.GetAttribute(u"thousands");
        if (p->ThousandsSeparator.empty()) p->ThousandsSeparator = u",";
        p->Tab = R.GetAttributeBool(u"tab", true);
        p->Space = R.GetAttributeBool(u"space", false);
        p->Comma = R.GetAttributeBool(u"comma", false);
        p->Semicolon = R.GetAttributeBool(u"semicolon", false);
        p->Consecutive = R.GetAttributeBool(u"consecutive", false);
        p->Qualifier = ParseQualifier(R.GetAttribute(u"qualifier"));
        p->Delimiter = R.GetAttribute(u"delimiter");
        ForEachKnownChild(R, [&] {
            if (!R.IsTag(u"textFields")) return false;
            ForEachKnownChild(R, [&] {
                if (!R.IsTag(u"textField")) return false;
                auto f = std::make_unique<TDataConnectionTextField>();
                f->FieldType = ParseFieldType(R.GetAttribute(u"type"));
                // Position is taken as written. The fields stay in document order and are not
                // sorted by it.
                f->Position = R.GetAttributeInt(u"position", 0);
                p->TextFields.Add(std::move(f));
                return false;
            });
            return true;
        });
        return p;
    }

    std::unique_ptr<TDataConnectionParameters> ReadParameters() {
        auto list = std::make_unique<TDataConnectionParameters>();
        ForEachKnownChild(R, [&] {
            if (!R.IsTag(u"parameter")) return false;
            auto p = std::make_unique<TDataConnectionParameter>();
            p->Name = R.GetAttribute(u"name");
            p->SqlType = R.GetAttributeInt(u"sqlType", 0);
            p->ParameterType = ParseParameterKind(R.GetAttribute(u"parameterType"));
            p->RefreshOnChange = R.GetAttributeBool(u"refreshOnChange", false);
            p->Prompt = R.GetAttribute(u"prompt");
            // Presence is tested first because these three are optional values: integer="0" has to
            // stay distinct from no integer at all. With a plain default, each parameter would
            // gain a false, a 0.0 and a 0 when written.
            if (R.HasAttribute(u"boolean")) p->BooleanValue = R.GetAttributeBool(u"boolean", false);
            if (R.HasAttribute(u"double")) p->DoubleValue = R.GetAttributeDouble(u"double", 0);
            if (R.HasAttribute(u"integer")) p->IntegerValue = R.GetAttributeInt(u"integer", 0);
            p->StringValue = R.GetAttribute(u"string");
            p->Cell = R.GetAttribute(u"cell");
            list->Add(std::move(p));
            return false;
        });
        return list;
    }
};

// The attribute forms of the connections part, through the XML writer.
class TConnectionsText {
public:
    explicit TConnectionsText(TXmlWriter& xml) : FXml(xml) {}

    void Start(std::u16string_view name) { FXml.WriteStartElement(name); }
    void Attr(std::u16string_view name, std::u16string_view value) { FXml.WriteAttributeString(name, value); }
    // For attributes where empty means missing. Attr is the one to use when the attribute must
    // appear even with an empty value.
    void Text(std::u16string_view name, std::u16string_view value) {
        if (!value.empty()) Attr(name, value);
    }
    // The last argument is the value that differs from the reader's default. Example: tab defaults
    // to true and is passed with false, so a true tab writes nothing and a false one writes
    // tab="0".
    void Bool(std::u16string_view name, bool value, bool writeWhen) {
        if (value == writeWhen) Attr(name, value ? u"1" : u"0");
    }
    // The last argument is the reader's default. A commandType of 2 is therefore left out and a 3
    // is written.
    void Int(std::u16string_view name, std::int64_t value, std::int64_t omitted) {
        if (value != omitted) Attr(name, IntToStrInv(value));
    }
    // The element started last.
    void End(std::u16string_view) { FXml.WriteEndElement(); }

private:
    // Borrowed from Save and used only while its callback runs.
    TXmlWriter& FXml;
};

// Writes one connection. Attributes come before the first child, since a start tag cannot take
// more once content follows, and the children keep the order the spreadsheet schema lays down:
// dbPr, olapPr, webPr, textPr, parameters.
void WriteConnection(TConnectionsText& w, const TDataConnection& c) {
    // Indexed by the numeric value of TCredentialsMethod, so the order must follow the enum. The
    // empty entry makes Text skip the attribute, which the reader then takes as Integrated.
    static constexpr std::u16string_view Credentials[] = {u"", u"none", u"stored", u"prompt"};
    w.Start(u"connection");
    w.Int(u"id", c.Id, 0);
    w.Text(u"sourceFile", c.SourceFile);
    w.Text(u"odcFile", c.OdcFile);
    w.Bool(u"keepAlive", c.KeepAlive, true);
    w.Int(u"interval", c.Interval, 0);
    w.Text(u"name", c.Name);
    w.Text(u"description", c.Description);
    w.Int(u"type", c.ConnectionType, 0);
    w.Int(u"reconnectionMethod", c.ReconnectionMethod, 1);
    // Written even when it is 0, unlike minRefreshableVersion, because the schema makes this
    // attribute mandatory.
    w.Attr(u"refreshedVersion", IntToStrInv(static_cast<std::int32_t>(c.RefreshedVersion)));
    w.Int(u"minRefreshableVersion", c.MinRefreshableVersion, 0);
    w.Bool(u"savePassword", c.SavePassword, true);
    w.Bool(u"new", c.IsNew, true);
    w.Bool(u"deleted", c.Deleted, true);
    w.Bool(u"onlyUseConnectionFile", c.OnlyUseConnectionFile, true);
    w.Bool(u"background", c.Background, true);
    w.Bool(u"refreshOnLoad", c.RefreshOnLoad, true);
    w.Bool(u"saveData", c.SaveData, true);
    const auto credentials = static_cast<std::size_t>(c.Credentials);
    // The bounds check keeps a value outside the table from reading past its end; the attribute is
    // then left out.
    if (credentials < std::size(Credentials)) w.Text(u"credentials", Credentials[credentials]);
    w.Text(u"singleSignOnId", c.SingleSignOnId);

    // Connection and command go through Attr, so they appear even when empty.
    if (const auto* p = c.DbProperties.get()) {
        w.Start(u"dbPr");
        w.Attr(u"connection", p->Connection);
        w.Attr(u"command", p->Command);
        w.Text(u"serverCommand", p->ServerCommand);
        w.Int(u"commandType", p->CommandType, 2);
        w.End(u"dbPr");
    } else if ((c.ConnectionType == 5 || c.ConnectionType == 6) && !c.WebQueryProperties && !c.TextImportProperties) {
        // Types 5 and 6 get an empty dbPr when they have no database, web or text properties; OLAP
        // properties alone do not prevent it. Read back, this gives a DbProperties object with
        // empty strings, which the branch above writes in the same form, so repeated saves stay
        // stable.
        w.Start(u"dbPr");
        w.Attr(u"connection", u"");
        w.Attr(u"command", u"");
        w.End(u"dbPr");
    }
    if (const auto* p = c.OlapProperties.get()) {
        w.Start(u"olapPr");
        w.Bool(u"local", p->Local, true);
        w.Text(u"localConnection", p->LocalConnection);
        w.Bool(u"localRefresh", p->LocalRefresh, false);
        w.Bool(u"sendLocale", p->SendLocale, true);
        w.Int(u"rowDrillCount", p->RowDrillCount, 0);
        w.Bool(u"serverFill", p->ServerFill, false);
        w.Bool(u"serverNumberFormat", p->ServerNumberFormat, false);
        w.Bool(u"serverFont", p->ServerFont, false);
        w.Bool(u"serverFontColor", p->ServerFontColor, false);
        w.End(u"olapPr");
    }
    if (const auto* p = c.WebQueryProperties.get()) {
        w.Start(u"webPr");
        w.Bool(u"xml", p->Xml, true);
        w.Bool(u"sourceData", p->SourceData, true);
        w.Bool(u"parsePre", p->ParsePre, true);
        w.Bool(u"consecutive", p->Consecutive, true);
        w.Bool(u"firstRow", p->FirstRow, true);
        w.Bool(u"xl97", p->Xl97, true);
        w.Bool(u"textDates", p->TextDates, true);
        w.Bool(u"xl2000", p->Xl2000, true);
        w.Text(u"url", p->Url);
        w.Text(u"post", p->Post);
        w.Bool(u"htmlTables", p->HtmlTables, true);
        if (p->HtmlFormat == THtmlFormatKind::Rtf) w.Attr(u"htmlFormat", u"rtf");
        if (p->HtmlFormat == THtmlFormatKind::All) w.Attr(u"htmlFormat", u"all");
        w.Text(u"editPage", p->EditPage);
        // An empty list writes no "tables" element at all. The count comes from the list, and the
        // reader does not look at it.
        if (p->Tables.Count() > 0) {
            w.Start(u"tables");
            w.Attr(u"count", IntToStrInv(p->Tables.Count()));
            for (std::int32_t i = 0; i < p->Tables.Count(); ++i) {
                const TDataConnectionTable& t = p->Tables[i];
                // Tests whether an index is present, not whether it is nonzero, so index 0 is
                // still written as an "x" with v="0". An index takes precedence over a name.
                if (t.Index) {
                    w.Start(u"x");
                    w.Attr(u"v", IntToStrInv(*t.Index));
                    w.End(u"x");
                } else if (!t.Name.empty()) {
                    w.Start(u"s");
                    w.Attr(u"v", t.Name);
                    w.End(u"s");
                } else {
                    w.Start(u"m");
                    w.End(u"m");
                }
            }
            w.End(u"tables");
        }
        w.End(u"webPr");
    }
    if (const auto* p = c.TextImportProperties.get()) {
        // Both tables are indexed by enum value and must follow the order of TTextFileType and
        // TTextQualifier. An empty entry leaves the attribute out, and the reader then supplies
        // Win or DoubleQuote.
        static constexpr std::u16string_view FileTypes[] = {u"mac", u"", u"dos", u"lin", u"other"};
        static constexpr std::u16string_view Qualifiers[] = {u"", u"singleQuote", u"none"};
        w.Start(u"textPr");
        w.Bool(u"prompt", p->Prompt, false);
        if (const auto t = static_cast<std::size_t>(p->FileType); t < std::size(FileTypes))
            w.Text(u"fileType", FileTypes[t]);
        w.Text(u"characterSet", p->CharacterSet);
        w.Int(u"firstRow", p->FirstRow, 1);
        w.Text(u"sourceFile", p->SourceFile);
        w.Bool(u"delimited", p->Delimited, false);
        // Compared with the same literals that ReadTextImport fills in, so the default "." and ","
        // never reach the file.
        if (p->DecimalSeparator != u".") w.Attr(u"decimal", p->DecimalSeparator);
        if (p->ThousandsSeparator != u",") w.Attr(u"thousands", p->ThousandsSeparator);
        w.Bool(u"tab", p->Tab, false);
        w.Bool(u"space", p->Space, true);
        w.Bool(u"comma", p->Comma, true);
        w.Bool(u"semicolon", p->Semicolon, true);
        w.Bool(u"consecutive", p->Consecutive, true);
        if (const auto q = static_cast<std::size_t>(p->Qualifier); q < std::size(Qualifiers))
            w.Text(u"qualifier", Qualifiers[q]);
        w.Text(u"delimiter", p->Delimiter);
        if (p->TextFields.Count() > 0) {
            w.Start(u"textFields");
            w.Attr(u"count", IntToStrInv(p->TextFields.Count()));
            for (std::int32_t i = 0; i < p->TextFields.Count(); ++i) {
                const TDataConnectionTextField& f = p->TextFields[i];
                w.Start(u"textField");
                // An entry 0 type or one beyond the table gives no type attribute, which reads
                // back as General.
                if (const auto t = static_cast<std::size_t>(f.FieldType); t < std::size(FieldTypeNames))
                    w.Text(u"type", FieldTypeNames[t]);
                w.Int(u"position", f.Position, 0);
                w.End(u"textField");
            }
            w.End(u"textFields");
        }
        w.End(u"textPr");
    }
    // A list that exists but is empty is treated like no list.
    if (const auto* list = c.Parameters.get(); list && list->Count() > 0) {
        w.Start(u"parameters");
        w.Attr(u"count", IntToStrInv(list->Count()));
        for (std::int32_t i = 0; i < list->Count(); ++i) {
            const TDataConnectionParameter& p = (*list)[i];
            w.Start(u"parameter");
            w.Text(u"name", p.Name);
            w.Int(u"sqlType", p.SqlType, 0);
            // Prompt gets no attribute, as it is what ParseParameterKind returns for missing text.
            if (p.ParameterType == TParameterKind::Value) w.Attr(u"parameterType", u"value");
            if (p.ParameterType == TParameterKind::Cell) w.Attr(u"parameterType", u"cell");
            w.Bool(u"refreshOnChange", p.RefreshOnChange, true);
            w.Text(u"prompt", p.Prompt);
            // Tests that a value is present, then writes it, so a false or a 0 that was read is
            // also written.
            if (p.BooleanValue) w.Attr(u"boolean", *p.BooleanValue ? u"1" : u"0");
            if (p.DoubleValue) w.Attr(u"double", FormatDoubleRoundTrip(0, *p.DoubleValue));
            if (p.IntegerValue) w.Attr(u"integer", IntToStrInv(*p.IntegerValue));
            w.Text(u"string", p.StringValue);
            w.Text(u"cell", p.Cell);
            w.End(u"parameter");
        }
        w.End(u"parameters");
    }
    w.End(u"connection");
}

// The readers work on a byte stream, while the model keeps the part as UTF-16 text.
std::vector<std::uint8_t> Utf8Bytes(std::u16string_view text) {
    const std::string utf8 = ToUtf8(text);
    return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}

} // namespace

// Gives null for empty text only. Other text gives a list, which stays empty when the root is not
// "connections". The strict flag must match the dialect of the text, as it selects the namespace
// the tags are looked up in.
std::shared_ptr<IDataConnections> TXlsxDataConnectionLoader::Load(std::u16string_view text, bool strict) {
    if (text.empty()) return nullptr;
    auto list = std::make_shared<TDataConnections>();
    TMemoryStream stream(Utf8Bytes(text));
    TOpenXmlReader reader(stream, strict);
    // Set before the first tag is read, because the tag names in TConnectionsReader carry no
    // namespace of their own.
    reader.SetDefaultNamespace(GetOpenXmlNamespaces(strict).MainNs);
    TConnectionsReader connections(reader);
    reader.ForEachRootElement([&] {
        if (reader.IsTag(u"connections"))
            connections.ReadConnections(*list);
        else
            reader.SkipTag();
    });
    return list;
}

// The counterpart of Load: a null list gives empty text, while an empty list still gives a
// document with a bare "connections" root.
std::u16string TXlsxDataConnectionWriter::Save(const IDataConnections* list, bool strict) {
    if (!list) return {};
    return WriteXmlToText([&](TXmlWriter& xml) {
        xml.SetCompactEmptyElements(true);
        xml.WriteStartDocument(true, u"UTF-8");
        xml.WriteRaw(u"\r\n");
        xml.WriteStartElement(u"connections");
        // Declared once on the root; the unprefixed elements WriteConnection adds below inherit
        // it.
        xml.WriteAttributeString(u"xmlns", GetOpenXmlNamespaces(strict).MainNs);
        xml.WriteRaw(u"");
        TConnectionsText w(xml);
        for (std::int32_t i = 0; i < list->Count(); ++i)
            WriteConnection(w, list->GetItem(i));
        xml.WriteEndElement();
    });
}

// Returns the connections text without its XML declaration and in the wanted dialect. Text that is
// not in the opposite dialect passes through otherwise unchanged, including text whose root has
// some third namespace.
std::u16string ConnectionsTextFor(const std::u16string& text, bool strict) {
    // A text that the model wrote starts with its declaration; the part writer makes its own.
    std::u16string keptText = text;
    if (keptText.starts_with(u"<?xml")) {
        const std::size_t end = keptText.find(u"?>");
        // The 2 covers the "?>" itself. A declaration that is never closed erases the whole text,
        // which then returns as empty below.
        keptText.erase(0, end == std::u16string::npos ? keptText.size() : end + 2);
        // Removes the line break Save puts after the declaration. If nothing but white space is
        // left, the search gives npos and the erase empties the text.
        keptText.erase(0, keptText.find_first_not_of(u" \t\r\n"));
    }
    if (keptText.empty()) return keptText;
    // Stays empty when no tag is found, which matches neither dialect, so such text is returned as
    // it is.
    std::u16string rootNamespace;
    {
        TMemoryStream stream(Utf8Bytes(keptText));
        TOpenXmlReader reader(stream, strict);
        if (reader.NextTag()) rootNamespace = reader.GetNamespaceUri();
    }
    // Compares with the namespace of the opposite dialect, since that is the one case that needs
    // conversion.
    if (rootNamespace != GetOpenXmlNamespaces(!strict).MainNs) return keptText;
    // The text is still in the other dialect, hence the inverted flag. The result cannot be null,
    // as empty text has already returned.
    const auto list = TXlsxDataConnectionLoader::Load(keptText, !strict);
    // Save adds a declaration again, and the second call strips it. It goes no deeper than that,
    // because the saved root now has the wanted namespace and the check above returns the text.
    return ConnectionsTextFor(TXlsxDataConnectionWriter::Save(list.get(), strict), strict);
}

} // namespace sorvelin::engine
