/*
 * Checks the culture settings that number and date formatting rely on. There is a fixed invariant
 * instance and a current one, which SetCurrentCulture replaces for the whole process, either from
 * locale data or from settings handed in. Instances already obtained stay valid and unchanged
 * after a replacement, which lets threads format while another switches cultures. The last tests
 * compare the mapping between Windows locale ids and culture names with a fixed list and with ICU.
 * Tests that change the current culture put en-US back through a guard.
 */
#include "engine/foundation/FormatSettings.h"

#include <gtest/gtest.h>

#include "engine/formats/NumberFormat.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/NumberText.h"

#include <atomic>
#include <thread>
#include <vector>

#include <unicode/uloc.h>

using namespace sorvelin::engine;

namespace {
// Puts the en-US current culture back whatever a test did.
struct RestoreCulture {
    // Runs on every way out of the test, including the early return of a failed ASSERT.
    ~RestoreCulture() { SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent()); }
};
} // namespace

TEST(FormatSettings, InvariantAndDefaultCurrent) {
    const auto& inv = TDevuRerFormatSettings::Invariant();
    EXPECT_EQ(inv.LocaleName(), u"");
    EXPECT_EQ(inv.Settings().DecimalSeparator, u'.');
    EXPECT_EQ(inv.Settings().ThousandSeparator, u',');
    EXPECT_EQ(inv.Settings().ShortDateFormat, u"MM/dd/yyyy");
    EXPECT_EQ(inv.Settings().LongDateFormat, u"dddd, dd MMMMM yyyy HH:mm:ss");
    EXPECT_EQ(inv.Settings().CurrencyString, u"\u00a4");
    // Names are indexed from zero: months start at January and days at Sunday.
    EXPECT_EQ(inv.Settings().LongMonthNames[8], u"September");
    EXPECT_EQ(inv.Settings().ShortDayNames[0], u"Sun");
    EXPECT_EQ(inv.Settings().TwoDigitYearCenturyWindow, 50);

    // Nothing reads the process locale: current starts as en-US.
    const TFormatSettings us = TFormatSettings::DefaultCurrent();
    EXPECT_EQ(us.ShortDateFormat, u"M/d/yyyy");
    EXPECT_EQ(us.LongDateFormat, u"dddd, MMMM d, yyyy");
    EXPECT_EQ(us.LongTimeFormat, u"h:nn:ss AMPM");
    EXPECT_EQ(us.DecimalSeparator, u'.');
}

TEST(FormatSettings, AGermanCurrentCultureLeavesTheInvariantAlone) {
    RestoreCulture restore;
    // Without settings as second argument the culture is loaded from locale data, and the result
    // tells whether it was found.
    ASSERT_TRUE(SetCurrentCulture(u"de-DE"));
    const auto& cur = TDevuRerFormatSettings::Current();
    EXPECT_EQ(cur.LocaleName(), u"de-DE");
    EXPECT_EQ(cur.LocaleId(), 0x0407);
    EXPECT_EQ(cur.Settings().DecimalSeparator, u',');
    EXPECT_EQ(cur.Settings().ThousandSeparator, u'.');
    EXPECT_EQ(cur.Settings().DateSeparator, u'.');
    EXPECT_EQ(cur.Settings().LongMonthNames[0], u"Januar");
    // Patterns in the engine's date language: "n" for minutes, "AMPM" for the marker.
    EXPECT_EQ(cur.Settings().ShortDateFormat, u"dd.MM.yy");
    EXPECT_EQ(cur.Settings().ShortTimeFormat, u"HH:nn");
    // The first argument picks the settings: 1 formats with the current culture, 0 with the
    // invariant one.
    EXPECT_EQ(FormatDoubleText(1, 1234.5), u"1234,5");
    EXPECT_EQ(FormatDoubleText(0, 1234.5), u"1234.5");
    EXPECT_EQ(GetInvariantFormatSettings().DecimalSeparator, u'.');

    // A culture the locale data does not know changes nothing.
    EXPECT_FALSE(SetCurrentCulture(u"xx-YY"));
    EXPECT_EQ(cur.LocaleName(), u"de-DE");
}

TEST(FormatSettings, CurrentSeesChangesOfTheCulture) {
    RestoreCulture restore;
    // A copy, so editing it has no effect until it is passed to SetCurrentCulture.
    TFormatSettings odd = TDevuRerFormatSettings::Current().Settings();
    odd.DecimalSeparator = u';';
    SetCurrentCulture(u"en-US", odd);
    EXPECT_EQ(TDevuRerFormatSettings::Current().Settings().DecimalSeparator, u';');
    EXPECT_EQ(FormatDoubleText(1, 0.5), u"0;5");
    EXPECT_EQ(TDevuRerFormatSettings::Invariant().Settings().DecimalSeparator, u'.');
    // An instance taken before a change keeps what it had.
    const TDevuRerFormatSettings& before = TDevuRerFormatSettings::Current();
    odd.DecimalSeparator = u'#';
    SetCurrentCulture(u"en-US", odd);
    EXPECT_EQ(before.Settings().DecimalSeparator, u';');
    EXPECT_EQ(TDevuRerFormatSettings::Current().Settings().DecimalSeparator, u'#');
    // Setting an equal culture again gives back the instance it had.
    odd.DecimalSeparator = u';';
    SetCurrentCulture(u"en-US", odd);
    // Compares addresses, not contents: the earlier instance is found again and no second one is
    // made for the same culture.
    EXPECT_EQ(&TDevuRerFormatSettings::Current(), &before);
    // An instance can be built without becoming current. Its id comes from the name, even though
    // the settings are the invariant ones.
    TDevuRerFormatSettings own(u"fr-FR", TFormatSettings::Invariant());
    EXPECT_EQ(own.LocaleId(), 0x040C);
}

// Threads format while another changes the culture: each reading sees one whole
// culture, never half of one, and nothing it holds goes away.
TEST(FormatSettings, CultureChangesWhileOtherThreadsFormat) {
    // Declared first and so destroyed last, after the threads have been joined.
    RestoreCulture restore;
    TFormatSettings dot = TFormatSettings::DefaultCurrent();
    TFormatSettings comma = dot;
    // The two cultures differ in three fields, so a mixture is recognisable, for example a decimal
    // comma together with "January".
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    comma.LongMonthNames[0] = u"Januar";
    SetCurrentCulture(u"en-US", dot);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The reference is held while the writer goes on replacing the culture, so the
                // instance behind it must stay alive and unchanged.
                const TFormatSettings& s = TDevuRerFormatSettings::Current().Settings();
                const bool isDot =
                    s.DecimalSeparator == u'.' && s.ThousandSeparator == u',' && s.LongMonthNames[0] == u"January";
                const bool isComma =
                    s.DecimalSeparator == u',' && s.ThousandSeparator == u'.' && s.LongMonthNames[0] == u"Januar";
                // The formatter looks up the current culture itself and may meet a newer one than
                // the reader above, so either complete result is accepted, but not one with mixed
                // separators.
                const std::u16string shown =
                    TDvrNumberFormat::FormatValueAsText(TCellValue(1234.5), u"#,##0.00", nullptr);
                if (!(isDot || isComma) || (shown != u"1,234.50" && shown != u"1.234,50")) ++mixed;
                // 43831 is the serial number of 1 January 2020, so the month name must come whole
                // from one of the two cultures.
                const std::u16string month = TDvrNumberFormat::FormatValueAsText(TCellValue(43831.0), u"mmmm", nullptr);
                if (month != u"January" && month != u"Januar") ++mixed;
            }
        });
    }
    for (int i = 0; i < 2000; ++i)
        SetCurrentCulture(u"en-US", i % 2 == 0 ? comma : dot);
    // Must come before the joins, as the readers loop until they see it.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST(FormatSettings, CulturesFromLocaleData) {
    TFormatSettings ar;
    ASSERT_TRUE(TFormatSettings::TryCreate(u"ar-SA", ar));
    EXPECT_EQ(ar.DateSeparator, u'/');                                  // not the right-to-left mark around it
    EXPECT_EQ(ar.LongMonthNames[0], u"\u064a\u0646\u0627\u064a\u0631"); // January
    TFormatSettings us;
    ASSERT_TRUE(TFormatSettings::TryCreate(u"en-US", us));
    // Only the start and the end are pinned, since locale data differ in the kind of space before
    // the marker.
    EXPECT_TRUE(us.LongTimeFormat.starts_with(u"h:nn:ss"))
        << std::string(us.LongTimeFormat.begin(), us.LongTimeFormat.end());
    EXPECT_TRUE(us.LongTimeFormat.ends_with(u"AMPM"));
}

// The two directions are not exact inverses. Both 0x040A and 0x0C0A give es-ES, which leads back
// to 0x0C0A only. Unknown ids give an empty name, as does the invariant id 0x007F, while an
// unknown name gives 0.
TEST(FormatSettings, CultureNamesOfLocaleIds) {
    struct Case {
        std::int32_t lcid;
        const char16_t* name;
    } cases[] = {
        {0x0409, u"en-US"},
        {0x0C0A, u"es-ES"},
        {0x040A, u"es-ES"},
        {0x0000, u""},
        {0x0401, u"ar-SA"},
        {0x0804, u"zh-CN"},
        {0x0C04, u"zh-HK"},
        {0x2409, u"en-029"},
        {0x0486, u"quc-Latn-GT"},
        {0x081A, u"sr-Latn-CS"},
        {0x0850, u"mn-Mong-CN"},
        {0x540A, u"es-US"},
        {0x048C, u"prs-AF"},
        {0x0407 | 0x10000, u"de-DE"}, // only the low 16 bits count
        {0x0430, u""},
        {0x007F, u""},
        {0xFFFF, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CultureNameFromLcid(c.lcid), c.name) << std::hex << c.lcid;
    EXPECT_EQ(LcidFromCultureName(u"es-ES"), 0x0C0A);
    EXPECT_EQ(LcidFromCultureName(u"EN-us"), 0x0409);
    EXPECT_EQ(LcidFromCultureName(u"xx-YY"), 0);
    EXPECT_EQ(LcidFromCultureName(u""), 0x007F);
}

// The ids agree with ICU's own locale-id table, an independent source; ICU
// lacks prs-AF and knows es-ES only by its modern-sort id.
TEST(FormatSettings, LocaleIdsAgreeWithIcu) {
    int count = 0;
    // Tries every nonzero id of 16 bits, so an extra entry in the table is noticed as well as a
    // wrong one.
    for (std::int32_t id = 1; id <= 0xFFFF; ++id) {
        const std::u16string name = CultureNameFromLcid(id);
        if (name.empty()) continue;
        ++count;
        // 0x040A shares its name with 0x0C0A, and the name leads back to the latter.
        if (id != 0x040A) {
            EXPECT_EQ(LcidFromCultureName(name), id);
        }
        if (name == u"prs-AF" || id == 0x040A) continue;
        const std::string tag(name.begin(), name.end());
        char locale[ULOC_FULLNAME_CAPACITY];
        // ICU functions return at once if the status already holds an error, so it has to start as
        // success for each id.
        UErrorCode status = U_ZERO_ERROR;
        uloc_forLanguageTag(tag.c_str(), locale, sizeof locale, nullptr, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << tag;
        EXPECT_EQ(static_cast<std::int32_t>(uloc_getLCID(locale)), id) << tag;
    }
    // Counted before the exceptions are skipped, so 0x040A and prs-AF are included. Adding or
    // removing a culture id changes this number.
    EXPECT_EQ(count, 193);
}
