/*
 * Checks how the engine's error names turn into exceptions and message texts. A name goes with its
 * arguments into Raise, which throws an EDevuRerException holding the name, a number and the
 * formatted text; FormatMessage gives the same text without throwing. Below both lies placeholder
 * substitution, tried here on its own with invariant and with current number formats. The
 * remaining tests pin the lookup tables for error, formula and caption texts, and the size limit
 * of a record header.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/RecordHeader.h"

#include "tests/support/EngineErrors.h"
#include <vector>

using namespace sorvelin::engine;

namespace {

// Runs the action and hands back a copy of the engine exception, so a test can look at several of
// its properties after the throw. An exception of another type is not caught here and ends the
// test through GoogleTest.
EDevuRerException Catch(auto&& action) {
    try {
        action();
    } catch (const EDevuRerException& e) {
        return e;
    }
    // ADD_FAILURE records the failure but does not leave the function, and the fatal ASSERT macros
    // cannot be used where a value is returned. The dummy exception below therefore gives the
    // caller something to inspect while the test is already marked as failed.
    ADD_FAILURE() << "no exception";
    return EDevuRerException(TEngineError::InternalError, u"");
}

} // namespace

TEST(EngineMessages, RaisesCarryTheNameTheNumberAndTheFormattedText) {
    const auto core = Catch([] { Raise(TEngineError::InvalidRowIndex, {70000}); });
    EXPECT_EQ(core.Error(), TEngineError::InvalidRowIndex);
    EXPECT_EQ(core.Message(), u"Invalid row index: \"70000\"");
    EXPECT_STREQ(core.what(), "Invalid row index: \"70000\"");

    const auto adapter = Catch([] { Raise(TEngineError::InvalidRow, {-1}); });
    EXPECT_EQ(adapter.Error(), TEngineError::InvalidRow);
    EXPECT_EQ(adapter.Message(), u"Invalid Row (-1)");

    const auto invalid = Catch([] { RaiseFileInvalid(); });
    EXPECT_EQ(invalid.Error(), TEngineError::FileInvalid);
    EXPECT_EQ(invalid.Message(), u"Error reading Excel records. File invalid");

    // The index 9 picks the text, while the exception carries the one name
    // ConditionalFormatInvalid.
    const auto priority = Catch([] { RaiseCondFmtError(9); });
    EXPECT_EQ(priority.Error(), TEngineError::ConditionalFormatInvalid);
    EXPECT_EQ(priority.Message(), u"Priority must be bigger than 0.");

    // Built by a factory instead of raised. The exception keeps its own name, TokenNotAdjusted,
    // but borrows the number of FormulaTokenUnsupported, so code that compares numbers sees an
    // unsupported token. The token itself stays readable as a value and appears in the text as two
    // hex digits.
    const auto token = EDevuRerException::TokenNotAdjusted(0x3A);
    EXPECT_EQ(token.Token(), 0x3A);
    EXPECT_EQ(token.Error(), TEngineError::TokenNotAdjusted);
    EXPECT_EQ(token.ErrorCode(), ErrorNumber(TEngineError::FormulaTokenUnsupported));
    EXPECT_EQ(token.Message(), u"Error reading formula, Token Id: 0x3A is not supported");
    // An error that concerns no token reports 0 here.
    EXPECT_EQ(core.Token(), 0);

    // The name carries the kind: a core or adapter error its number, a plain one none, an internal one the
    // internal error's number in its own words, and a basic one is no engine message.
    const auto dictionary = Catch([] { Raise(TEngineError::DictionaryKeyNotFound); });
    EXPECT_EQ(dictionary.Message(), u"Key not found in uDictionary");
    EXPECT_EQ(dictionary.ErrorCode(), 0);
    const auto internal = Catch([] { Raise(TEngineError::SharedStringRefsNegative); });
    EXPECT_EQ(internal.ErrorCode(), ErrorNumber(TEngineError::InternalError));
    EXPECT_EQ(internal.Message(), u"Refs should be > 0");
    const auto adapterInternal = Catch([] { Raise(TEngineError::ObjectRecordTooLong, {70000}); });
    EXPECT_EQ(adapterInternal.ErrorCode(), ErrorNumber(TEngineError::AdapterInternalError));
    EXPECT_EQ(adapterInternal.Message(),
              u"The record of a drawing object would take 70000 bytes, too many for an xls file.");
    // One row for each kind of name. DictionaryKeyNotFound shows that an engine message may be
    // neither core nor adapter, while RangeCheck and StorageFileInvalid answer no to all three
    // questions.
    struct Kind {
        TEngineError Error;
        bool Core, Adapter, Message;
    } const kinds[] = {
        {TEngineError::InvalidRowIndex, true, false, true},
        {TEngineError::SharedStringRefsNegative, true, false, true},
        {TEngineError::InvalidRow, false, true, true},
        {TEngineError::TokenNotAdjusted, false, true, true},
        {TEngineError::ObjectRecordTooLong, false, true, true},
        {TEngineError::DictionaryKeyNotFound, false, false, true},
        {TEngineError::RangeCheck, false, false, false},
        {TEngineError::StorageFileInvalid, false, false, false},
    };
    for (const Kind& k : kinds) {
        // The streamed index tells which row failed, since the loop gives every row the same
        // source line.
        EXPECT_EQ(IsCoreError(k.Error), k.Core) << ErrorIndex(k.Error);
        EXPECT_EQ(IsAdapterError(k.Error), k.Adapter) << ErrorIndex(k.Error);
        EXPECT_EQ(IsEngineMessage(k.Error), k.Message) << ErrorIndex(k.Error);
    }
}

// Each row is formatted directly and then raised, and both ways must give the same text. Quoted
// arguments are cut after 200 UTF-16 units: 199 letters followed by a two-unit emoji keep only the
// 199, because unit 200 would be half of the emoji. The limit counts units before escaping, so
// nine units with control characters leave room for 191 of the y's, although the escapes make the
// shown text longer. The closing loop casts numbers that belong to no entry and expects
// RangeCheck.
TEST(EngineMessages, MessagesFormatTheirArgumentsAsTheTablesGiveThem) {
    struct Case {
        TEngineError error;
        std::vector<TMessageArg> args;
        std::u16string expected;
    } cases[] = {
        {TEngineError::InvalidRecordId, {517}, u"Record with ID 0x205 is invalid"},
        {TEngineError::FormulaTokenUnsupportedAt,
         {10, 3},
         u"Formula at Row 10, column 3  is not supported. Token Id: 0x0A"},
        {TEngineError::PxlTokenUnknown,
         {0x1F},
         u"The Pocket Excel file (pxl) is not on a format DevuRer can understand. Unknown Token: "
         u"\"0x1F\" "},
        {TEngineError::StringTooLong,
         {u"abc", 255},
         u"The string \"abc\" is longer than the maximum allowed by Excel (255 characters)"},
        {TEngineError::AdapterInternalError, {}, u"DevuRer: Internal Error"},
        {TEngineError::FileFormatUnsupported,
         {},
         u"The file is not in any of the formats supported by DevuRer (Excel 2 or newer, pxl, text or xlsx)."},
        // A long text quoted is cut to its start, never between the halves of a character.
        {TEngineError::FormulaTooLong,
         {std::u16string(60000, u'x')},
         u"Formula too long: \"" + std::u16string(200, u'x') + u"...\"'"},
        {TEngineError::StringTooLong,
         {std::u16string(199, u'a') + u"\U0001F600" + u"tail", 32767},
         u"The string \"" + std::u16string(199, u'a') +
             u"...\" is longer than the maximum allowed by Excel (32767 characters)"},
        // Control characters a quoted text holds are shown escaped: a NUL no longer ends the message.
        {TEngineError::StringTooLong,
         {std::u16string(u"\0\0\tA\r\nB\x1F\x7F", 9) + std::u16string(300, u'y'), 32767},
         u"The string \"\\x00\\x00\\tA\\r\\nB\\x1F\\x7F" + std::u16string(191, u'y') +
             u"...\" is longer than the maximum allowed by Excel (32767 characters)"},
        {TEngineError::InvalidCellValue, {std::u16string(u"a\0b", 3)}, u"Invalid cell value: \"a\\x00b\""},
        {TEngineError::TableColumnCountMismatch,
         {u"T"},
         u"The number of columns for table \"T\" is different from the number of columns in the "
         u"table range."},
        {TEngineError::InternalError, {}, u"DevuRer: Internal Error."},
        {TEngineError::ParameterOutOfRange,
         {u"Date", 3000000, -657435, 2958466},
         u"Invalid value for parameter \"Date\": 3000000 is not on the range -657435 - 2958466"},
        // Without arguments the template stands as it is.
        {TEngineError::ParameterOutOfRange,
         {},
         u"Invalid value for parameter \"{0}\": {1} is not on the range {2} - {3}"},
        {TEngineError::FunctionArgumentCount,
         {u"SUM", 1, 255, 300},
         u"Invalid number of parameters to function \"SUM\": Expected between 1 and 255 parameters and found 300"},
        {TEngineError::EmptyMessage, {}, u""},
        {TEngineError::InvalidErrorCode, {u"#BAD"}, u"Invalid error code: \"#BAD\"."},
        {TEngineError::StyleAddedAsFormat,
         {},
         u"Style formats cannot be added with AddFormat. If you want to create a style, use SetStyle "
         u"instead. If you want to format a cell, set TDvrFormat.IsStyle = false  and "
         u"TDvrFormat.Parent = \"This Style\" before calling AddFormat."},
        {TEngineError::StackEmpty, {}, u"The stack is empty."},
        // "{{" stands for a literal brace, so the message names both accepted starts.
        {TEngineError::FormulaMustStartWithEquals, {u"A1"}, u"Formula must start with \"=\" or \"{=\": \"A1\"'"},
    };
    for (const auto& c : cases) {
        // The table that owns the entry labels a failure, and it must also agree with
        // IsAdapterError on the raised exception below.
        const bool adapter = ErrorTable(c.error) == TMessageTable::Adapter;
        EXPECT_EQ(FormatMessage(c.error, c.args), c.expected)
            << (adapter ? "adapter " : "core ") << ErrorNumber(c.error);
        // The raise carries the entry's name and number.
        try {
            // Takes the same arguments as the direct call, so a difference between the two texts
            // would come from the raising path.
            Raise(c.error, c.args);
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), c.error);
            EXPECT_EQ(IsAdapterError(e.Error()), adapter);
            EXPECT_EQ(e.ErrorCode(), ErrorNumber(c.error));
            EXPECT_EQ(e.Message(), c.expected);
        }
    }
    // A value cast from outside the list has no text.
    for (const std::int32_t outside : {206, (1 << 16) | 100, -1, (2 << 16) | 1000, (3 << 16) | 1000, (4 << 16) | 1000,
                                       (5 << 16) | 1, (6 << 16) | 2, 7 << 16})
        EXPECT_ENGINE_ERROR(FormatMessage(static_cast<TEngineError>(outside)), TEngineError::RangeCheck) << outside;
}

// Malformed placeholders do not raise. An index without an argument, or a missing closing brace,
// drops only the opening brace and leaves the rest as plain text: "{7}" with two arguments becomes
// "7}", and "{0:X2" becomes "0:X2". Hex applies to 32-bit integers, where -1 shows as its two's
// complement FFFFFFFF. Booleans become TRUE or FALSE and a null pointer becomes nothing. The sum
// 0.1 + 0.2 shows as 0.3, so the digits beyond double's reliable precision are not printed.
TEST(EngineMessages, PlaceholderEdgeCases) {
    struct Case {
        std::u16string templ;
        std::vector<TMessageArg> args;
        std::u16string expected;
    } cases[] = {
        {u"0x{0:X2}", {10}, u"0x0A"},
        {u"0x{0:x4}", {10}, u"0x000a"},
        {u"0x{0:X}", {255}, u"0xFF"},
        {u"{0:X}", {-1}, u"FFFFFFFF"},
        {u"{0:Xz}", {255}, u"FF"},                         // not a width: one digit at least
        {u"{0:X2}", {int64_t{1} << 40}, u"1099511627776"}, // 64-bit integers are decimal
        {u"{1}", {5}, u"1}"},                              // index out of range: the brace goes
        {u"{7}", {1, 2}, u"7}"},
        {u"a{}b", {u"x"}, u"axb"}, // no digits reads as index 0
        {u"{0", {1}, u"0"},
        {u"{0:X2", {1}, u"0:X2"},
        {u"{1000}", {1}, u"1000}"},
        {u"{000000000000000000001}", {1, 2}, u"2"}, // leading zeros are fine
        {u"{0}{1}{2}{3}{4}", {true, false, u'c', u"text", nullptr}, u"TRUEFALSEctext"},
        {u"{0} {0:0.00} {0:#,##0.0}", {1234.5}, u"1234.5 1234.50 1,234.5"},
        {u"{0}", {1e20}, u"1E20"},
        {u"{0}", {0.1 + 0.2}, u"0.3"},
        {u"}{{", {1}, u"}{"},
    };
    for (const auto& c : cases) {
        // Narrowing each UTF-16 unit to a char is enough for the failure text, as the templates
        // above are plain ASCII.
        EXPECT_EQ(FormatPlaceholdersInv(c.templ, c.args), c.expected) << std::string(c.templ.begin(), c.templ.end());
    }
}

TEST(EngineMessages, FloatArgumentsFollowTheCurrentSettings) {
    TFormatSettings german = TFormatSettings::Invariant();
    german.DecimalSeparator = u',';
    german.ThousandSeparator = u'.';
    // Changes the current culture for the whole process, not just for this test.
    SetCurrentCulture(u"de-DE", german);
    const std::vector<TMessageArg> args{1234.5};
    // The same argument goes through both functions: FormatPlaceholders takes the separators from
    // the current culture, FormatPlaceholdersInv from the invariant one. This holds for the plain
    // form and for one with a number pattern.
    EXPECT_EQ(FormatPlaceholders(u"{0} {0:#,##0.00}", args), u"1234,5 1.234,50");
    EXPECT_EQ(FormatPlaceholdersInv(u"{0} {0:#,##0.00}", args), u"1234.5 1,234.50");
    // Later tests count on en-US being current. A failed EXPECT above does not leave the test, so
    // this line is still reached.
    SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
}

TEST(EngineMessages, TextTables) {
    EXPECT_EQ(GetErrorText(7), u"#DIV/0!");
    EXPECT_EQ(GetErrorText(43), u"#GETTING_DATA");
    // Codes outside the table, on either side, give the text #N/A, whereas a gap inside it, such
    // as 3, gives an empty text.
    EXPECT_EQ(GetErrorText(-1), u"#N/A");
    EXPECT_EQ(GetErrorText(44), u"#N/A");
    EXPECT_EQ(GetErrorText(3), u"");
    for (int code : {0, 7, 15, 23, 29, 36, 42, 43})
        EXPECT_EQ(ParseErrorText(GetErrorText(code), true), code);
    // Matching respects case. The strict call below raises for the same text, so the 42 here is
    // the fallback of the lenient mode and not a match.
    EXPECT_EQ(ParseErrorText(u"#n/a", false), 42);
    const auto e = Catch([] { ParseErrorText(u"#n/a", true); });
    EXPECT_EQ(e.Error(), TEngineError::InvalidErrorCode);
    EXPECT_EQ(e.Message(), u"Invalid error code: \"#n/a\".");
    // An empty text is no error text, even though some table entries are empty.
    EXPECT_EQ(ParseErrorText(u"", false), 42);

    EXPECT_EQ(GetFormulaText(8), u" ");
    EXPECT_EQ(GetFormulaText(21), u"TABLE");
    EXPECT_EQ(GetFormulaText(34), u"<>");
    EXPECT_EQ(GetFormulaChar(30), u'<');
    EXPECT_EQ(GetFormulaChar(19), u'[');
    EXPECT_EQ(GetFormulaText(38), u"]");
    EXPECT_EQ(BoolToFormulaText(true), u"TRUE");
    // Unlike the error texts, these tables have no fallback: 38 is still accepted, 39 and negative
    // indexes raise.
    EXPECT_ENGINE_ERROR(GetFormulaText(39), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(GetFormulaChar(-1), TEngineError::RangeCheck);
    EXPECT_EQ(GetDvrCaption(3), u"PM");
    EXPECT_EQ(GetCondFmtErrorText(13),
              u"The number of colors in the color scale must be the same as the number of values.");
    EXPECT_ENGINE_ERROR(GetCondFmtErrorText(14), TEngineError::RangeCheck);
}

TEST(EngineMessages, RecordHeaderSizeLimit) {
    TRecordHeader h;
    // 8233 is the largest size accepted. SetSize stores a larger value without complaint; the
    // check sits in GetSize, so a header with a bad size fails when its size is read.
    h.SetSize(8233);
    EXPECT_EQ(h.GetSize(), 8233);
    h.SetSize(8234);
    const auto e = Catch([&] { h.GetSize(); });
    EXPECT_EQ(e.Error(), TEngineError::FileInvalid);
}
