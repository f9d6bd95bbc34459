// Hyperlinks, border lines and error information with the trace handler.
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrOneBorder.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/HyperLink.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

// An empty link needs the number passed first to be 0 and its texts blank, apart from the tooltip.
// A nonzero number is enough to make a link count as filled, even with every text blank.
TEST(HyperLink, EmptinessIgnoresTheToolTip) {
    EXPECT_TRUE(THyperLink::CreateEmpty().IsEmpty());
    EXPECT_TRUE(THyperLink::CreateFull(0, u"", u"", u"", u"", u"tip").IsEmpty());
    EXPECT_FALSE(THyperLink::Create(3, u"", u"", u"", u"Sheet2!A1").IsEmpty());
    EXPECT_FALSE(THyperLink::Create(1, u"", u"", u"", u"").IsEmpty());

    // Five different letters reveal any two arguments that are stored in each other's field.
    const THyperLink link = THyperLink::CreateFull(0, u"a", u"b", u"c", u"d", u"e");
    EXPECT_EQ(link.Address, u"a");
    EXPECT_EQ(link.Description, u"b");
    EXPECT_EQ(link.TargetFrame, u"c");
    EXPECT_EQ(link.Location, u"d");
    EXPECT_EQ(link.ToolTip, u"e");
    THyperLink cleared = link;
    cleared.Clear();
    EXPECT_EQ(cleared, THyperLink::CreateEmpty());
}

// The location is joined to the address with "#", which stays in front even when the address is
// empty. Without a location no "#" is added.
TEST(HyperLink, FullAddress) {
    EXPECT_EQ(THyperLink::Create(1, u"Book2.xlsx", u"", u"", u"Sheet2!A1").FullAddress(), u"Book2.xlsx#Sheet2!A1");
    EXPECT_EQ(THyperLink::Create(3, u"", u"", u"", u"Sheet2!A1").FullAddress(), u"#Sheet2!A1");
    EXPECT_EQ(THyperLink::Create(0, u"http://x.org/", u"", u"", u"").FullAddress(), u"http://x.org/");
}

// Equality is tied to the hash: two borders that compare equal must hash alike, or hashed lookups
// would miss them. So the hash has to ignore the colour of a border with style 0, just as the
// comparison does.
TEST(DvrOneBorder, EqualityAndHash) {
    const TExcelColor red = TExcelColor::FromRgb(255, 0, 0);
    const TExcelColor blue = TExcelColor::FromRgb(0, 0, 255);
    struct TCase {
        TDvrOneBorder A, B;
        bool Equal;
    };
    const TCase cases[] = {
        // No line: colours do not count.
        {TDvrOneBorder::Create(0, red), TDvrOneBorder::Create(0, blue), true},
        {TDvrOneBorder::Init(), TDvrOneBorder::Create(0, red), true},
        {TDvrOneBorder::Create(1, red), TDvrOneBorder::Create(1, blue), false},
        {TDvrOneBorder::Create(1, red), TDvrOneBorder::Create(2, red), false},
        {TDvrOneBorder::Create(1, red), TDvrOneBorder::Create(1, TExcelColor::FromRgb(255, 0, 0)), true},
        // Every automatic colour is the same colour.
        {TDvrOneBorder::Create(1, TExcelColor::Automatic()),
         TDvrOneBorder::Create(1, TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground)), true},
        {TDvrOneBorder::Create(1, TExcelColor::Automatic()), TDvrOneBorder::Create(1, red), false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.A == c.B, c.Equal);
        // Compared in both directions, because the rules for no line and for automatic colours
        // must not depend on which side they stand.
        EXPECT_EQ(c.B == c.A, c.Equal);
        if (c.Equal) {
            EXPECT_EQ(c.A.GetHashCode(), c.B.GetHashCode());
        }
    }
    // Unequal values may share a hash in general; this pair pins that the colour takes part in it
    // when there is a line.
    EXPECT_NE(TDvrOneBorder::Create(1, red).GetHashCode(), TDvrOneBorder::Create(1, blue).GetHashCode());
}

namespace {

// Reports its own destruction through a flag owned by the test. The flag must outlive the object,
// as the destructor writes to it.
class TTracedInfo : public TXlsxMissingPartError {
public:
    TTracedInfo(bool& freed) : TXlsxMissingPartError(u"m", u"f", u"p"), FFreed(freed) {}
    ~TTracedInfo() override { FFreed = true; }

private:
    bool& FFreed;
};

// Removes the handler when the test ends, also when an ASSERT returns early. The handler set below
// refers to local variables and must not survive them.
struct TTraceGuard {
    ~TTraceGuard() { SetOnTrace(nullptr); }
};

} // namespace

TEST(TraceError, OffersTheInfoToTheHandlerAndAlwaysFreesIt) {
    TTraceGuard guard;
    EXPECT_TRUE(TraceOn());
    // Tracing is switched on, but it only counts as enabled once a handler is set as well.
    EXPECT_FALSE(TraceEnabled());
    bool freed = false;
    TraceError(std::make_unique<TTracedInfo>(freed));
    EXPECT_TRUE(freed);

    std::vector<std::pair<std::int32_t, std::u16string>> seen;
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        // Kind and message are copied out, as the object is gone once TraceError returns.
        seen.emplace_back(info.ErrorKind, info.Message);
        const auto* missing = dynamic_cast<const TXlsxMissingPartError*>(&info);
        // A failed ASSERT leaves only the handler, not the test; it keeps the null pointer from
        // being read below.
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(missing->FileName, u"Book1.xlsx");
        EXPECT_EQ(missing->PartName, u"/xl/styles.xml");
    });
    EXPECT_TRUE(TraceEnabled());
    const std::u16string message = FormatMessage(TEngineError::PartMissing, {u"Book1.xlsx", u"/xl/styles.xml"});
    EXPECT_EQ(message, u"The file \"Book1.xlsx\" doesn't contain the part \"/xl/styles.xml\".");
    TraceError(std::make_unique<TXlsxMissingPartError>(message, u"Book1.xlsx", u"/xl/styles.xml"));
    // Fatal, because the lines below read element 0.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 259);
    EXPECT_EQ(seen[0].second, message);

    // A handler that raises: the exception reaches the caller, the object is freed.
    SetOnTrace([](const TDevuRerErrorInfo&) { Raise(TEngineError::InternalError); });
    freed = false;
    EXPECT_ENGINE_ERROR(TraceError(std::make_unique<TTracedInfo>(freed)), TEngineError::InternalError);
    EXPECT_TRUE(freed);

    // With tracing off nothing is offered.
    SetTraceOn(false);
    freed = false;
    // The raising handler is still installed, so the absence of an exception proves that it was
    // not called.
    EXPECT_NO_THROW(TraceError(std::make_unique<TTracedInfo>(freed)));
    EXPECT_TRUE(freed);
    // The guard clears only the handler, so the switch has to be turned back on here for later
    // tests.
    SetTraceOn(true);
}

// Pins the numbers handlers see in ErrorKind. They fall into blocks of 256: 513 is 2 * 256 + 1,
// and the recovery errors start at 6 * 256 = 1536.
TEST(ErrorInfo, KindsOfTheClasses) {
    EXPECT_EQ(TXlsTooManyPageBreaksError(u"", u"").ErrorKind, 256);
    EXPECT_EQ(TXlsxInvalidNameError(u"", u"", u"", u"").ErrorKind, 258);
    EXPECT_EQ(TXlsxMissingPartError(u"", u"", u"").ErrorKind, 259);
    EXPECT_EQ(TRenderCorruptImageError(u"").ErrorKind, 513);
    EXPECT_EQ(TPdfFontNotFoundError(u"", u"", u"").ErrorKind, 768);
    EXPECT_EQ(THtmlSaveSharingViolationError(u"", u"").ErrorKind, 1024);
    EXPECT_EQ(TRecoveryInvalidNameError(u"", u"", u"", 0).ErrorKind, 1536);
    EXPECT_EQ(TRecoveryInvalidFormulaTokens(u"", u"").ErrorKind, 1537);
    EXPECT_EQ(TRecoveryInvalidFormat(u"", u"", u"").ErrorKind, 1538);
}
