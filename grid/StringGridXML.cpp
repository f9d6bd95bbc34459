// XML writing and reading of the string grid. The writer lays the export range
// out flat (one element per row, one per cell); the reader walks the tree the
// XML parser builds, turning attributes and leaf elements into cells.
#include <limits>
#include <memory>
#include <pugixml.hpp>
#include <unordered_map>
#include <vector>

#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "platform/Charset.h"
#include "platform/TextCodec.h"

namespace sorvelin::grid {

namespace {

// ---------------------------------------------------------------- writing

bool IsNameStartChar(char32_t c) {
    // XML 1.0 name characters; the colon is left out, as a namespace-aware reader
    // would take it for an undeclared prefix.
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD);
}

bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Characters XML 1.0 cannot carry at all, not even as a reference.
bool IsXMLChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendReference(std::string& out, char32_t c) {
    out += "&#";
    out += std::to_string(static_cast<uint32_t>(c));
    out += ';';
}

// Escapes the markup characters and writes the text in Windows-1252: a character
// the code page cannot hold becomes a character reference, one XML cannot carry a '?'.
void AppendEscaped(std::string& out, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        switch (u) {
        case u'&':
            out += "&amp;";
            continue;
        case u'>':
            out += "&gt;";
            continue;
        case u'<':
            out += "&lt;";
            continue;
        case u'"':
            out += "&quot;";
            continue;
        case u'\r':
            // A parser turns a bare CR (and CR LF) into LF; as a reference it arrives as written.
            out += "&#13;";
            continue;
        default:
            break;
        }
        if (u < 0x80) {
            out += IsXMLChar(u) ? static_cast<char>(u) : '?';
            continue;
        }
        char32_t c = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (!IsXMLChar(c)) {
            out += '?';
            continue;
        }
        // Bytes 0x80..0x9F are letters in Windows-1252 but control characters in the
        // ISO-8859-1 the declaration names by default: those go as references too, so
        // every parser reads the same text whatever single-byte encoding is declared.
        unsigned char b;
        if (c <= 0xFFFF && platform::UnicodeToCp1252(static_cast<char16_t>(c), b) && (b < 0x80 || b >= 0xA0))
            out += static_cast<char>(b);
        else
            AppendReference(out, c);
    }
}

const std::u16string kDefaultListDescr = u"ListDescr";
const std::u16string kDefaultRecordDescr = u"RecordDescr";

// Appends text as Windows-1252, '?' for what it cannot hold (names and the declaration).
void AppendPlain(std::string& out, std::u16string_view text) {
    out += platform::Utf16ToCp1252(text);
}

// Writes through a buffer; the target is replaced only by Close, so a failed export leaves it as it was.
class TXMLFile {
public:
    explicit TXMLFile(const std::u16string& name) : FFile(name) {}

    std::string& Buffer() { return FFile.Buffer(); }
    void EndLine() {
        FFile.Buffer() += "\r\n";
        FFile.Flush();
    }
    void Close() { FFile.Finish(); }

private:
    TFileWriter FFile;
};

// ---------------------------------------------------------------- reading

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The encoding name of a leading XML declaration, lower-cased; empty when none.
std::string DeclaredEncoding(std::string_view bytes) {
    if (!bytes.starts_with("<?xml")) return {};
    const size_t end = bytes.find("?>");
    const std::string_view decl =
        bytes.substr(0, end == std::string_view::npos ? std::min<size_t>(bytes.size(), 256) : end);
    const size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    size_t p = at + 8;
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n'))
        ++p;
    if (p >= decl.size() || decl[p] != '=') return {};
    ++p;
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n'))
        ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return {};
    const char quote = decl[p++];
    const size_t close = decl.find(quote, p);
    if (close == std::string_view::npos) return {};
    std::string name(decl.substr(p, close - p));
    for (char& c : name)
        c = LowerAscii(c);
    return name;
}

int64_t LineOf(std::string_view text, size_t offset);

// The error a document gets when its bytes are not text in its encoding (the parser's own
// errors are numbered below this).
constexpr int kEncodingError = 17;

[[noreturn]] void ThrowParseError(int code, int64_t line) {
    throw EGridError(u"XMLDOM Parsing error " + platform::AsciiToUtf16(std::to_string(code)) + u" on line " +
                     platform::AsciiToUtf16(std::to_string(line)));
}

// UTF-8 that must be well-formed: a byte that is not raises the parse error.
std::string CheckedUtf8(std::string_view bytes, std::string_view whole, size_t at) {
    const size_t bad = platform::FirstInvalidUtf8(bytes);
    if (bad < bytes.size()) ThrowParseError(kEncodingError, LineOf(whole, at + bad));
    return std::string(bytes);
}

// The document as UTF-8 for the parser: by byte-order mark, then by the declared
// encoding, else UTF-8 as XML has it. The Latin-1 family, as the system's own files
// declare it, reads as Windows-1252 (its superset); any other declared encoding is
// decoded by name. Bytes that are not text in the encoding raise the parse error,
// so no letter ever turns into a replacement character.
std::string DocumentAsUtf8(std::string_view bytes) {
    size_t preamble = 0;
    const platform::Encoding e = platform::DetectEncoding(bytes, preamble);
    if (preamble > 0) {
        if (e == platform::Encoding::UTF8) return CheckedUtf8(bytes.substr(preamble), bytes, preamble);
        return platform::Utf16ToUtf8(platform::DecodeText(bytes.substr(preamble), e));
    }
    if (bytes.size() >= 4 && bytes[0] == '<' && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0)
        return platform::Utf16ToUtf8(platform::DecodeText(bytes, platform::Encoding::UTF16LE));
    if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == '<' && bytes[2] == 0 && bytes[3] != 0)
        return platform::Utf16ToUtf8(platform::DecodeText(bytes, platform::Encoding::UTF16BE));
    const std::string name = DeclaredEncoding(bytes);
    static constexpr std::string_view kSingleByte[] = {"iso-8859-1", "iso8859-1", "iso_8859-1",   "latin1",
                                                       "latin-1",    "l1",        "windows-1252", "cp1252"};
    for (auto n : kSingleByte)
        if (name == n) return platform::Utf16ToUtf8(platform::Cp1252ToUtf16(bytes));
    if (name.empty() || name == "utf-8" || name == "utf8") return CheckedUtf8(bytes, bytes, 0);
    std::u16string text;
    size_t bad = 0;
    switch (platform::DecodeCharset(bytes, name, text, bad)) {
    case platform::TCharsetResult::crOk:
        return platform::Utf16ToUtf8(text);
    case platform::TCharsetResult::crUnknownCharset:
        ThrowParseError(kEncodingError, 1);
    case platform::TCharsetResult::crInvalidBytes:
        ThrowParseError(kEncodingError, LineOf(bytes, bad));
    }
    return {};
}

int64_t LineOf(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    int64_t line = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n')
            ++line;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            ++line;
    }
    return line;
}

// The text of all descendants of a node, in document order.
std::string DescendantText(pugi::xml_node node) {
    std::string out;
    for (pugi::xml_node c = node.first_child(); c;) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
        if (c.first_child()) {
            c = c.first_child();
            continue;
        }
        while (c != node && !c.next_sibling())
            c = c.parent();
        if (c == node) break;
        c = c.next_sibling();
    }
    return out;
}

constexpr int64_t kMaxIndex = std::numeric_limits<int32_t>::max() - 1;

// The writer's element name for a column whose title is no element name: FIELD and a number.
bool IsFallbackFieldName(std::string_view name) {
    if (!name.starts_with("FIELD") || name.size() == 5) return false;
    for (const char c : name.substr(5))
        if (c < '0' || c > '9') return false;
    return true;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Whether a record names its own fields, as the header record of the program's own export does:
// every text it holds is the name of its element or attribute (letter case aside), or stands in
// an element the writer named FIELDn because the title was no element name. A record of data
// holds other texts.
bool RecordNamesItsFields(pugi::xml_node record, bool quoteEmptyCells) {
    const auto names = [](std::string_view text, std::string_view name) {
        return text.empty() || SameNameIgnoringCase(text, name) || IsFallbackFieldName(name);
    };
    pugi::xml_node n = record;
    while (n) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            if (!names(a.value(), a.name())) return false;
        const pugi::xml_node first = n.first_child();
        if (first && (first.next_sibling() || (n == record && first.type() == pugi::node_element))) {
            n = first;
            continue;
        }
        if (first) {
            const std::string text = DescendantText(n);
            if (!(quoteEmptyCells && text == "\"\"") && !names(text, n.name())) return false;
        }
        while (n != record && !n.next_sibling())
            n = n.parent();
        if (n == record) break;
        n = n.next_sibling();
    }
    return true;
}

// The walk of one document into a grid. Row and column count from the start cell.
class TXMLLoader {
public:
    TXMLLoader(TStringGrid& grid, bool levelToRow, bool loadFieldDescr)
        : G(grid), FLevelToRow(levelToRow), FLoadFieldDescr(loadFieldDescr),
          FNameHeaders(grid.SaveFixedCells || grid.SaveFixedRows) {
        FStartCol = grid.SaveStartCol();
        FStartRow = (grid.SaveFixedCells || grid.SaveFixedRows) && !loadFieldDescr ? 0 : grid.FixedRows();
    }

    void Load(pugi::xml_node root) {
        // Records read into a grid whose row 0 takes the element names: when the first record is
        // data, not the names of its fields, the names keep row 0 and every record follows it.
        if (!FLevelToRow && FLoadFieldDescr && FNameHeaders && FStartRow == 0 && root.first_child() &&
            !RecordNamesItsFields(root.first_child(), G.QuoteEmptyCells))
            FStartRow = 1;
        FHighCol = FStartCol;
        FHighRow = FStartRow;
        int64_t i = 0;
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling(), ++i) {
            FCol = 0;
            FLevel = 1;
            if (FLevelToRow && i == 0 && !child.first_attribute()) FRow = -1;
            Walk(child);
            if (!FLevelToRow) ++FRow;
        }
        G.SetColCount(static_cast<int32_t>(FHighCol + 1));
        G.SetRowCount(static_cast<int32_t>(FHighRow + 1));
        G.Changed();
    }

private:
    // The subtree in document order, without recursion: a node is entered only when it has more
    // than one child (or, placed by name, is a record of one field), and nothing happens on the
    // way back up.
    void Walk(pugi::xml_node top) {
        FContexts.assign(1, 0);
        FSeen.clear();
        pugi::xml_node n = top;
        while (n) {
            if (Visit(n, n == top)) {
                n = n.first_child();
                continue;
            }
            while (n != top && !n.next_sibling()) {
                n = n.parent();
                FContexts.pop_back();
            }
            if (n == top) break;
            n = n.next_sibling();
        }
    }

    // True when the node's children are to be walked.
    bool Visit(pugi::xml_node n, bool record) {
        // Without LevelToRow a value goes to the column of its element's name (the n-th element of
        // a name within its group to the n-th column of that name), so a record that leaves an
        // element out leaves its cell empty and the values after it stay in their columns. The
        // record's own name does not count: records of any name share the columns.
        std::string key;
        if (!FLevelToRow) {
            key = std::to_string(FContexts.back());
            if (!record) {
                key += '/';
                key += n.name();
                key += '#';
                key += std::to_string(FSeen[key]++);
            }
        }
        bool attributes = false;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            attributes = true;
            if (!FLevelToRow) FCol = ColumnOf(key + '@' + a.name());
            if (Ensure()) {
                NameHeader(a.name());
                Store(platform::Utf8ToUtf16(a.value()));
            }
            Advance();
        }
        bool startedRow = false;
        if (FLevelToRow && attributes) {
            ++FRow;
            FCol = FLevel;
            startedRow = true;
        }
        const pugi::xml_node first = n.first_child();
        if (!first) {
            // An empty element: the cell is emptied where it exists; nothing grows.
            if (!FLevelToRow) FCol = ColumnOf(key);
            const int64_t c = FCol + FStartCol, r = FRow + FStartRow;
            if (r >= 0 && c < G.AllColCount() && r < G.RowCount())
                G.SetCells(static_cast<int32_t>(c), static_cast<int32_t>(r), {});
            Advance();
            return false;
        }
        // A node whose one child is text is a cell. Placed by name, a record whose one child is an
        // element is walked into, so that a record holding one field puts it under the field's name.
        if (!first.next_sibling() && (FLevelToRow || !record || first.type() != pugi::node_element)) {
            if (!FLevelToRow) FCol = ColumnOf(key);
            if (Ensure()) {
                if (FLoadFieldDescr) NameHeader(n.name());
                std::u16string value = platform::Utf8ToUtf16(DescendantText(n));
                if (G.QuoteEmptyCells && value == u"\"\"") value.clear();
                Store(value);
            }
            Advance();
            return false;
        }
        if (FLevelToRow && !startedRow) {
            ++FRow;
            FCol = 0;
        }
        ++FLevel;
        // Every group entered has its place on the walk's stack, left on the way back up.
        FContexts.push_back(FLevelToRow ? 0 : FGroups.try_emplace(key, int64_t(FGroups.size()) + 1).first->second);
        return true;
    }

    // The column of a field key; a key not seen before takes the next column.
    int64_t ColumnOf(const std::string& key) {
        const auto [at, added] = FColumns.try_emplace(key, FNextCol);
        if (added && ++FNextCol + FStartCol > kMaxIndex)
            throw EGridError(u"The file has more columns than the grid can hold");
        return at->second;
    }

    void Advance() {
        if (++FCol + FStartCol > kMaxIndex) throw EGridError(u"The file has more columns than the grid can hold");
    }

    // Grows the grid to hold the current cell; false for a cell above the grid's first row,
    // which only a first record without attributes read with LevelToRow can name.
    bool Ensure() {
        const int64_t c = FCol + FStartCol, r = FRow + FStartRow;
        if (r < 0) return false;
        if (r > kMaxIndex) throw EGridError(u"The file has more rows than the grid can hold");
        if (c >= G.AllColCount()) G.SetColCount(static_cast<int32_t>(c + 1 - G.NumHiddenColumns()));
        if (r >= G.RowCount()) G.SetRowCount(static_cast<int32_t>(r + 1));
        return true;
    }

    void NameHeader(const char* name) {
        // Where the first record itself is row 0, a blank cell of it stays blank: the names of
        // later records' elements would fill it with what the record never held.
        if (!FLevelToRow && FStartRow == 0 && FRow > 0) return;
        const auto c = static_cast<int32_t>(FCol + FStartCol);
        if (FNameHeaders && G.CellView(c, 0).empty()) G.SetCells(c, 0, platform::Utf8ToUtf16(name));
    }

    void Store(std::u16string_view text) {
        const int64_t c = FCol + FStartCol, r = FRow + FStartRow;
        G.LoadCellText(static_cast<int32_t>(c), static_cast<int32_t>(r), text);
        FHighCol = std::max(FHighCol, c);
        FHighRow = std::max(FHighRow, r);
    }

    TStringGrid& G;
    const bool FLevelToRow, FLoadFieldDescr, FNameHeaders;
    int64_t FStartCol = 0, FStartRow = 0, FHighCol = 0, FHighRow = 0;
    int64_t FRow = 0, FCol = 0, FLevel = 1;
    // Placement by name: the column of each field key, the groups entered, the walk's groups.
    std::unordered_map<std::string, int64_t> FColumns, FGroups;
    int64_t FNextCol = 0;
    // The groups walked down to (each by its number), how often each name came in each group of the record.
    std::vector<int64_t> FContexts;
    std::unordered_map<std::string, int64_t> FSeen;
};

} // namespace

bool TStringGrid::IsXMLElementName(std::u16string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        unsigned char b;
        if (!platform::UnicodeToCp1252(c, b)) return false; // a name cannot be a character reference
        if (i == 0 ? !IsNameStartChar(c) : !IsNameChar(c)) return false;
    }
    return true;
}

void TStringGrid::SaveToXML(const std::u16string& FileName, const std::u16string& ListDescr,
                            const std::u16string& RecordDescr, const std::vector<std::u16string>* FieldDescr,
                            bool ExportEmptyCells) {
    TXMLFile file(FileName);
    std::string& out = file.Buffer();
    out += "<?xml version=\"1.0\" encoding=\"";
    AppendPlain(out, XMLEncoding);
    out += "\" ?>";
    file.EndLine();
    // A list or record description that is no element name would make the file unreadable:
    // it falls back to the dialog's default name, as a field description falls back to FIELDn.
    const std::u16string& list = IsXMLElementName(ListDescr) ? ListDescr : kDefaultListDescr;
    const std::u16string& recordName = IsXMLElementName(RecordDescr) ? RecordDescr : kDefaultRecordDescr;
    out += '<';
    AppendPlain(out, list);
    out += '>';
    file.EndLine();

    const int32_t startRow = SaveStartRow(), endRow = SaveEndRow();
    const int32_t startCol = SaveStartCol();
    const int32_t endCol = SaveEndCol() + (SaveHiddenCells ? NumHiddenColumns() : 0);
    // The element names, worked out once per field index.
    std::vector<std::string> names;
    auto fieldName = [&](int32_t index) -> const std::string& {
        if (static_cast<size_t>(index) >= names.size()) names.resize(static_cast<size_t>(index) + 1);
        std::string& name = names[static_cast<size_t>(index)];
        if (name.empty()) {
            if (FieldDescr && static_cast<size_t>(index) < FieldDescr->size() &&
                IsXMLElementName((*FieldDescr)[static_cast<size_t>(index)]))
                name = platform::Utf16ToCp1252((*FieldDescr)[static_cast<size_t>(index)]);
            else
                name = "FIELD" + std::to_string(index);
        }
        return name;
    };
    std::string record;
    AppendPlain(record, recordName);

    TFileProgress progress(*this);
    ExportNotification(esExportStart, startRow);
    for (int32_t r = startRow; r <= endRow; ++r) {
        ExportNotification(esExportNextRow, r);
        out += '<';
        out += record;
        out += '>';
        file.EndLine();
        for (int32_t c = startCol; c <= endCol; ++c) {
            const int32_t k = SaveColumn(c);
            if (!IsBaseCell(k, r)) continue;
            std::u16string t = SaveCell(k, r);
            // A reader places a value by its element's name, each name taking the next column as
            // it first comes: the first record names every column, a blank one as an empty
            // element, so that no column moves when a later record leaves one out.
            const bool placeOnly = t.empty() && !ExportEmptyCells && r == startRow;
            if (t.empty() && !ExportEmptyCells && !placeOnly) continue;
            if (t.empty() && QuoteEmptyCells && !placeOnly) t = u"\"\"";
            const std::string& name = fieldName(k - startCol);
            out += '<';
            out += name;
            out += '>';
            AppendEscaped(out, t);
            out += "</";
            out += name;
            out += '>';
            file.EndLine();
        }
        out += "</";
        out += record;
        out += '>';
        file.EndLine();
        if (OnFileProgress) progress.Report(100.0 * r / std::max(1, endRow - startRow));
    }
    out += "</";
    AppendPlain(out, list);
    out += '>';
    file.EndLine();
    ExportNotification(esExportDone, -1);
    file.Close();
}

void TStringGrid::LoadFromXML(const std::u16string& FileName, bool LevelToRow, bool LoadFieldDescr) {
    if (!FileExists(FileName)) throw EGridError(u"XML file not found");
    LoadFromXMLBytes(ReadFileBytes(FileName), LevelToRow, LoadFieldDescr);
}

void TStringGrid::LoadFromXMLBytes(std::string_view Bytes, bool LevelToRow, bool LoadFieldDescr) {
    const std::string text = DocumentAsUtf8(Bytes);
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        const auto offset = result.offset < 0 ? size_t(0) : static_cast<size_t>(result.offset);
        ThrowParseError(int(result.status), LineOf(text, offset));
    }
    TXMLLoader(*this, LevelToRow, LoadFieldDescr).Load(doc.document_element());
}

} // namespace sorvelin::grid
