#pragma once
// Reads the small CSV fixtures that other programs made (tests/fixtures/engine/dates and engine/numfmt),
// and LibreOffice's CSV of a workbook.
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "engine/foundation/Utf16.h"

namespace sorvelin::engine::fixtures {

// The bytes of a fixture; a name ending in ".gz" is inflated. Unreadable: empty.
inline std::string ReadFixtureBytes(const std::string& path) {
    std::string bytes;
    if (path.ends_with(".gz")) {
        gzFile f = gzopen(path.c_str(), "rb");
        if (!f) return bytes;
        char buf[1 << 14];
        for (int got; (got = gzread(f, buf, sizeof buf)) > 0;)
            bytes.append(buf, static_cast<std::size_t>(got));
        gzclose(f);
        return bytes;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rows of CSV text as LibreOffice and Python's csv module write it: comma, double quotes (a quoted field may hold line
// breaks), UTF-8 with or without a byte-order mark, LF or CRLF.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Rows of a CSV fixture of the date tests; an unreadable file gives no rows.
inline std::vector<std::vector<std::u16string>> ReadFixtureCsv(const std::string& name) {
    std::vector<std::vector<std::u16string>> rows;
    for (const auto& fields : ParseCsv(ReadFixtureBytes(std::string(SORVELIN_FIXTURES) + "/engine/dates/" + name))) {
        rows.emplace_back();
        for (const auto& field : fields)
            rows.back().push_back(ToUtf16(field));
    }
    return rows;
}

} // namespace sorvelin::engine::fixtures
