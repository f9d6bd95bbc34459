#include "grid/CSVText.h"

#include <algorithm>
#include <array>

namespace sorvelin::grid {

void AppendDoubledQuotes(std::u16string& out, std::u16string_view s) {
    for (char16_t c : s) {
        out.push_back(c);
        if (c == u'"') out.push_back(c);
    }
}

void AppendUndoubled(std::u16string& out, char16_t ch, std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == ch && i + 1 < s.size() && s[i + 1] == ch) ++i;
    }
}

size_t FindClosingQuote(char16_t q, std::u16string_view s) {
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == q) {
            if (i + 1 == s.size()) return i + 1;
            ++run;
        } else {
            if (run % 2 == 1) return i; // 1-based position of the run's last quote
            run = 0;
        }
    }
    return 0;
}

namespace {
constexpr std::array<char16_t, 10> kCandidates = {u',', u';', u'#', u'\t', u'|', u'@', u'*', u'-', u'+', u'&'};

struct TCounts {
    std::array<size_t, kCandidates.size()> Outside{}, All{};
};

// Both counts of every candidate in one pass over the line.
TCounts CountCandidates(std::u16string_view line) {
    std::array<int8_t, 128> index;
    index.fill(-1);
    for (size_t k = 0; k < kCandidates.size(); ++k)
        index[kCandidates[k]] = static_cast<int8_t>(k);
    TCounts c;
    char16_t open = 0; // the quote of the quoted part we are in
    for (char16_t ch : line) {
        if (ch >= 128) continue;
        if (ch == u'"' || ch == u'\'') {
            if (!open)
                open = ch;
            else if (ch == open)
                open = 0;
            continue;
        }
        const int k = index[ch];
        if (k < 0) continue;
        ++c.All[static_cast<size_t>(k)];
        if (!open) ++c.Outside[static_cast<size_t>(k)];
    }
    if (open) c.Outside = c.All; // ends inside a quoted part: everything counts
    return c;
}
} // namespace

char16_t DetectCSVSeparator(std::u16string_view line1, std::u16string_view line2) {
    const TCounts a = CountCandidates(line1), b = CountCandidates(line2);
    char16_t sep = 0;
    size_t best = 0;
    using TMember = std::array<size_t, kCandidates.size()> TCounts::*;
    for (TMember counts : {&TCounts::Outside, &TCounts::All}) {
        for (size_t k = 0; k < kCandidates.size(); ++k) {
            const size_t n = (a.*counts)[k];
            if (n == (b.*counts)[k] && n > best) {
                sep = kCandidates[k];
                best = n;
            }
        }
        if (best) return sep;
    }
    for (size_t k = 0; k < kCandidates.size(); ++k) {
        const size_t x = a.All[k], y = b.All[k];
        if (x > best || y > best) {
            sep = kCandidates[k];
            best = std::max(x, y);
        }
    }
    return sep;
}

} // namespace sorvelin::grid
