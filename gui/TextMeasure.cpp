#include "gui/TextMeasure.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "grid/FixedMetric.h"
#include "grid/StringGrid.h"
#include "gui/QtUserInterface.h"
#include "platform/ThreadPool.h"

namespace sorvelin::gui {

namespace {

// The characters numbers are written with.
constexpr std::u16string_view kNumberChars = u"0123456789.,-+E%$/: ";

// What a font's measure knows of it before any text: the advances of the characters numbers are
// written with, and whether any two of them side by side take exactly their two advances (no
// kerning, no ligature), so that a line of those characters alone takes the sum of its advances,
// as shaping it gives.
struct TSimpleAdvances {
    std::array<qreal, 128> Advance;
    bool Additive = false;

    explicit TSimpleAdvances(const QFont& font) {
        const QFontMetricsF m(font);
        Advance.fill(-1);
        for (char16_t c : kNumberChars)
            Advance[c] = m.horizontalAdvance(QString(QChar(c)));
        Additive = true;
        for (char16_t x : kNumberChars)
            for (char16_t y : kNumberChars) {
                const char16_t pair[] = {x, y};
                Additive =
                    Additive && m.horizontalAdvance(ToQString(std::u16string_view(pair, 2))) == Advance[x] + Advance[y];
            }
    }
    // The width of the widest line plus the margin in one pass; -1 when a character needs shaping.
    int32_t WidestLine(std::u16string_view text, int margin) const {
        if (!Additive) return -1;
        qreal widest = 0, line = 0;
        for (char16_t c : text) {
            if (c == u'\r' || c == u'\n') {
                widest = std::max(widest, line);
                line = 0;
            } else if (c < 128 && Advance[c] >= 0) {
                line += Advance[c];
            } else {
                return -1;
            }
        }
        return static_cast<int32_t>(std::ceil(std::max(widest, line))) + margin;
    }
    // The sum of the line's advances; -1 when a character of it needs shaping.
    qreal Width(std::u16string_view line) const {
        if (!Additive) return -1;
        qreal sum = 0;
        for (char16_t c : line) {
            if (c >= 128 || Advance[c] < 0) return -1;
            sum += Advance[c];
        }
        return sum;
    }
};

// Bounds of the widths of texts of printable ASCII: a line is never wider than the sum of its
// characters' advances plus, for each two characters side by side, what laying out the pair adds
// to their two advances when that widens it (kerning that narrows, and ligatures, only make a line
// narrower). The sums are kept in whole units of 1/256 pixel, each part rounded up, so adding
// them up loses nothing. A pair is measured when first met and kept for every thread; once every
// pair is known (Complete), each character carries the most any pair it starts adds, and a line
// is bounded by its characters alone.
class TWidthBound {
public:
    using TMeasurePair = std::function<qreal(std::u16string_view pair)>;
    TWidthBound(const QFont& font, int margin, TMeasurePair measurePair) : FMeasurePair(std::move(measurePair)) {
        const QFontMetricsF m(font);
        for (char16_t c = kFirst; c < kEnd; ++c) {
            FAdvance[c - kFirst] = m.horizontalAdvance(QString(QChar(c)));
            FUnits[c - kFirst] = Units(FAdvance[c - kFirst]);
        }
        for (auto& pair : FWidens)
            pair.store(kUnknown, std::memory_order_relaxed);
        FChars.Margin = margin;
    }
    // The bound of the widest line, margin included; -1 for a text with other characters.
    int32_t Widest(std::u16string_view text) const {
        if (const grid::TCharWidthBounds* chars = Chars()) return chars->Widest(text);
        return WidestByPairs(text);
    }
    // The bounds by characters alone, once every pair is known; null before.
    const grid::TCharWidthBounds* Chars() const {
        return FComplete.load(std::memory_order_acquire) ? &FChars : nullptr;
    }
    // Measures every pair not met yet; stops early, leaving the bound as it was, when stop says so.
    void Complete(const std::function<bool()>& stop) {
        std::array<int32_t, kCount> most{};
        for (size_t x = 0; x < kCount; ++x) {
            if (stop()) return;
            for (size_t y = 0; y < kCount; ++y) {
                const int32_t known = FWidens[x * kCount + y].load(std::memory_order_relaxed);
                most[x] = std::max(most[x], known >= 0 ? known : Widens(x, y));
            }
        }
        FChars.Units.fill(grid::TCharWidthBounds::kOther);
        FChars.Units[u'\r'] = FChars.Units[u'\n'] = grid::TCharWidthBounds::kBreak;
        for (size_t k = 0; k < kCount; ++k)
            FChars.Units[k + kFirst] = FUnits[k] + most[k];
        FChars.Prepare();
        FComplete.store(true, std::memory_order_release);
    }

private:
    static constexpr char16_t kFirst = 32, kEnd = 127;
    static constexpr size_t kCount = kEnd - kFirst, kNone = kCount;
    static constexpr int32_t kUnknown = -1, kUnit = grid::TCharWidthBounds::kUnit;
    static int32_t Units(qreal pixels) { return pixels > 0 ? static_cast<int32_t>(std::ceil(pixels * kUnit)) : 0; }
    int32_t WidestByPairs(std::u16string_view text) const {
        int64_t widest = 0, line = 0;
        size_t before = kNone;
        for (char16_t c : text) {
            if (c == u'\r' || c == u'\n') {
                widest = std::max(widest, line);
                line = 0;
                before = kNone;
                continue;
            }
            const size_t k = static_cast<size_t>(c) - kFirst;
            if (k >= kCount) return -1;
            line += FUnits[k];
            if (before != kNone) {
                const int32_t widens = FWidens[before * kCount + k].load(std::memory_order_relaxed);
                line += widens >= 0 ? widens : Widens(before, k);
            }
            before = k;
        }
        return FChars.Pixels(std::max(widest, line));
    }
    int32_t Widens(size_t x, size_t y) const {
        const char16_t pair[] = {static_cast<char16_t>(x + kFirst), static_cast<char16_t>(y + kFirst)};
        const int32_t widens = Units(FMeasurePair(std::u16string_view(pair, 2)) - FAdvance[x] - FAdvance[y]);
        FWidens[x * kCount + y].store(widens, std::memory_order_relaxed);
        return widens;
    }
    TMeasurePair FMeasurePair;
    std::array<qreal, kCount> FAdvance{};
    std::array<int32_t, kCount> FUnits{};
    mutable std::array<std::atomic<int32_t>, kCount * kCount> FWidens;
    // The margin from the start; the rest once complete.
    grid::TCharWidthBounds FChars;
    std::atomic<bool> FComplete{false};
};

// Widths of shaped texts, shared by every thread measuring with one font: a text repeated over the
// bands of rows measured side by side, over columns and over passes is shaped once. Each shard
// starts over when full, which bounds the memory whatever the texts.
class TWidthCache {
public:
    template <class Measure> int32_t Get(std::u16string_view text, bool bold, const Measure& measure) {
        if (text.size() > kLongest) return measure();
        const size_t hash = THash{}(text);
        TShard& shard = FShards[(hash >> 7) % kShards];
        {
            std::lock_guard guard(shard.Lock);
            const auto& widths = shard.Widths[bold];
            if (auto it = widths.find(text); it != widths.end()) return it->second;
        }
        const int32_t width = measure();
        std::lock_guard guard(shard.Lock);
        auto& widths = shard.Widths[bold];
        if (widths.size() >= kShardEntries) widths.clear();
        widths.emplace(std::u16string(text), width);
        return width;
    }

private:
    static constexpr size_t kShards = 64, kShardEntries = 4096, kLongest = 256;
    struct THash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
    };
    struct TShard {
        std::mutex Lock;
        std::unordered_map<std::u16string, int32_t, THash, std::equal_to<>> Widths[2];
    };
    std::array<TShard, kShards> FShards;
};

} // namespace

void InstallTextMeasure(const QFont& font) {
    QFont bold(font);
    bold.setBold(true);
    // The item delegate paints a cell's text inside a margin of the focus frame's width plus
    // one pixel on each side, and the table keeps one pixel of each cell for its grid line:
    // a column must hold both besides the text, or the text is cut with an ellipsis.
    const int margin = 2 * (QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 1;
    static std::atomic<int> installs{0};
    const int install = ++installs;
    const auto simple = std::make_shared<const std::array<TSimpleAdvances, 2>>(
        std::array<TSimpleAdvances, 2>{TSimpleAdvances(font), TSimpleAdvances(bold)});
    const auto cache = std::make_shared<TWidthCache>();
    // Columns are sized on the window's thread and on threads working beside it: font metrics
    // serve one thread each.
    struct TMetrics {
        int Install = 0;
        std::optional<QFontMetricsF> Regular, Strong;
    };
    const auto own = [font, bold, install]() -> TMetrics& {
        thread_local TMetrics metrics;
        if (metrics.Install != install) {
            metrics.Regular.emplace(font);
            metrics.Strong.emplace(bold);
            metrics.Install = install;
        }
        return metrics;
    };
    const auto measurePair = [own](bool isBold) {
        return [own, isBold](std::u16string_view pair) {
            return (isBold ? *own().Strong : *own().Regular).horizontalAdvance(ToQString(pair));
        };
    };
    const std::array<std::shared_ptr<TWidthBound>, 2> bounds = {
        std::make_shared<TWidthBound>(font, margin, measurePair(false)),
        std::make_shared<TWidthBound>(bold, margin, measurePair(true))};
    // Every pair is measured beside the window while the program starts, so that sizing the
    // columns of the first file opened bounds its texts by their characters alone. A later
    // install stops it, as does shutting the pool down, which the program does before its
    // application object goes.
    platform::RunOnPool([bounds, install] {
        const std::function<bool()> stop = [install] { return installs.load() != install || platform::PoolStopping(); };
        for (const auto& bound : bounds)
            bound->Complete(stop);
    });
    // The widest line's width; with shaping false, -1 when a line needs shaping.
    const auto measure = [own, simple, cache, margin](std::u16string_view text, bool isBold, bool shaping) -> int32_t {
        text = ShownTextPart(text);
        const TSimpleAdvances& quick = (*simple)[isBold];
        const auto lineWidth = [&](std::u16string_view line) -> qreal {
            if (const qreal w = quick.Width(line); w >= 0 || !shaping) return w;
            return (isBold ? *own().Strong : *own().Regular).horizontalAdvance(ToQString(line));
        };
        const auto widestLine = [&]() -> int32_t {
            qreal widest = 0;
            size_t start = 0;
            // A line ends at CR, LF or CR LF.
            for (size_t i = 0; i <= text.size(); ++i) {
                if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
                if (i > start) {
                    const qreal w = lineWidth(text.substr(start, i - start));
                    if (w < 0) return -1;
                    widest = std::max(widest, w);
                }
                start = i + 1;
            }
            return static_cast<int32_t>(std::ceil(widest)) + margin;
        };
        // A text of number characters costs less to add up than to look up.
        if (const int32_t w = quick.WidestLine(text, margin); w >= 0 || !shaping) return w;
        return cache->Get(text, isBold, widestLine);
    };
    grid::TStringGrid::SetTextMeasure(
        [measure](std::u16string_view text, bool isBold) { return measure(text, isBold, true); },
        [measure](std::u16string_view text, bool isBold) { return measure(text, isBold, false); });
    grid::SetTextWidthBound([bounds](std::u16string_view text, bool isBold) { return bounds[isBold]->Widest(text); },
                            [bounds](bool isBold) { return bounds[isBold]->Chars(); });
}

} // namespace sorvelin::gui
