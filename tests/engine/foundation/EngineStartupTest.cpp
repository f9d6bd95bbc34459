/*
 * Checks the start and end of the engine's shared state, and the choice of date patterns made by
 * the date parser. Initialisation is counted: each InitializeEngine needs its own FinalizeEngine,
 * and the engine counts as initialised until the last one. The date test builds a culture from a
 * short date pattern, derives the date format information from it and compares the resulting
 * pattern list.
 */
#include "engine/foundation/EngineStartup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/DateParser.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/HtmlRichText.h"
#include "engine/foundation/Utf16.h"

using namespace sorvelin::engine;

// Expects that nothing in the process holds an initialisation when it starts.
TEST(EngineStartup, CallsNestAndTablesStayUsable) {
    EXPECT_FALSE(EngineInitialized());
    InitializeEngine();
    InitializeEngine();
    EXPECT_TRUE(EngineInitialized());
    char32_t code = 0;
    // The entity name is given without "&" and ";", and the character comes back through the
    // second argument.
    EXPECT_TRUE(LookupHtmlEntity(u"euro", code));
    EXPECT_EQ(code, U'\u20AC');
    FinalizeEngine();
    EXPECT_TRUE(EngineInitialized());
    FinalizeEngine();
    EXPECT_FALSE(EngineInitialized());
    // One finalisation too many changes nothing.
    FinalizeEngine();
    EXPECT_FALSE(EngineInitialized());

    // After teardown a table builds itself again when used.
    EXPECT_EQ(HtmlEncodeText(u"\u00A9", THtmlVersion::Html4), u"&copy;");
    {
        // Initialises in its constructor and finalises in its destructor. A single one is enough
        // here, which also shows that the surplus call above did not push the count below zero.
        TEngineInitializer scope;
        EXPECT_TRUE(EngineInitialized());
    }
    EXPECT_FALSE(EngineInitialized());
}

// The date parser takes its pattern list from the order of day, month and
// year in the short date pattern.
TEST(EngineStartup, DatePatternListFollowsTheShortDateOrder) {
    const std::vector<std::u16string> ymd = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                             u"yyyy/d/MMM", u"MMMM/d/yyyy", u"d/MMM/yyyy",        u"MMMM/yyyy/d",
                                             u"d/yyyy/MMM", u"yy/MMMM/d",   u"yy/d/MMM",          u"MMM/yy/d"};
    const std::vector<std::u16string> ydm = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/d/MMMM",
                                             u"yyyy/MMM/d", u"d/MMMM/yyyy", u"MMM/d/yyyy",        u"d/yyyy/MMMM",
                                             u"MMM/yyyy/d", u"yy/d/M"};
    const std::vector<std::u16string> dmy = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                             u"yyyy/d/MMM", u"d/MMMM/yyyy", u"MMM/d/yyyy",        u"MMMM/yyyy/d",
                                             u"d/yyyy/MMM", u"d/MMMM/yy",   u"yy/MMM/d",          u"d/yy/MMM",
                                             u"yy/d/MMM",   u"MMM/d/yy",    u"MMM/yy/d"};
    const std::vector<std::u16string> mdy = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                             u"yyyy/d/MMM", u"MMMM/d/yyyy", u"d/MMM/yyyy",        u"MMMM/yyyy/d",
                                             u"d/yyyy/MMM", u"MMMM/d/yy",   u"MMM/yy/d",          u"d/MMM/yy",
                                             u"yy/MMM/d",   u"d/yy/MMM",    u"yy/d/MMM"};
    // The fallback list, used when day, month or year is missing from the short date, as in
    // "dd/MM", or when their order has no list of its own, as in "d yyyy M".
    const std::vector<std::u16string> other = {u"yyyy/M/dT",         u"yyyy/M/d",      u"M/yyyy/dT",   u"M/yyyy/d",
                                               u"yyyy'年'M'月'd'日", u"yyyy'-'M'-'dT", u"yyyy'-'M'-'d"};
    struct TCase {
        const char16_t* ShortDate;
        const std::vector<std::u16string>* Patterns;
    };
    // Separators and the number of letters do not affect the order, and a lower-case "m" counts as
    // the month: "d/m/yy" gives the same list as "dd.MM.yyyy".
    const TCase cases[] = {
        {u"dd.MM.yyyy", &dmy}, {u"d/m/yy", &dmy},  {u"M/d/yyyy", &mdy},  {u"yyyy-MM-dd", &ymd},
        {u"yyyy/dd/MM", &ydm}, {u"dd/MM", &other}, {u"MM/yyyy", &other}, {u"d yyyy M", &other},
    };
    for (const TCase& c : cases) {
        // Starts from the invariant settings and changes the short date alone, so any difference
        // between the lists comes from that pattern.
        TFormatSettings settings = TFormatSettings::Invariant();
        settings.ShortDateFormat = c.ShortDate;
        const TDevuRerFormatSettings culture(u"", settings);
        // Comparing the vectors checks the sequence of the patterns too, not just which ones are
        // present.
        EXPECT_EQ(ChooseDatePatterns(BuildDateTimeFormatInfo(culture)), *c.Patterns) << ToUtf8(c.ShortDate);
    }
}
