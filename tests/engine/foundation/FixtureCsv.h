#pragma once
// Reads the small CSV fixtures made by tests/fixtures/engine/dates/make_fixtures.py.
#include <fstream>
#include <sstream>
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

// Rows of a UTF-8 CSV file with "..." quoting; an unreadable file gives no rows.
inline std::vector<std::vector<std::u16string>> ReadFixtureCsv(const std::string& name) {
    std::istringstream in(ReadFixtureBytes(std::string(SORVELIN_FIXTURES) + "/engine/dates/" + name));
    std::vector<std::vector<std::u16string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::u16string> row;
        std::string field;
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted) {
                if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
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
                row.push_back(ToUtf16(field));
                field.clear();
            } else {
                field += c;
            }
        }
        row.push_back(ToUtf16(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace sorvelin::engine::fixtures
