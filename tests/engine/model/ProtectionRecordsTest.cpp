/*
 * Checks the protection records of sheets, workbooks and shared files and the list of protected
 * ranges, mostly by building a record, writing it to a memory stream and comparing the bytes or
 * reading it back. Errors are checked by their engine code, through CoreCode or
 * EXPECT_ENGINE_ERROR, so a failure for another reason does not pass. Steps within a test build on
 * each other: the book, the access record and the range list keep the changes made by earlier
 * lines.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/PasswordVerifier.h"
#include "engine/model/ProtectionRecords.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TMemoryDataStream;

namespace {

// Gives the engine error an action throws, or nullopt when it returns normally; an exception of
// another type passes through and fails the test that called it.
std::optional<TEngineError> CoreCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDevuRerException& e) {
        return e.Error();
    }
    return std::nullopt;
}

} // namespace

TEST(ProtectionRecords, OnOffRecordsAndWhatTheWorkbookWrites) {
    // Only exactly 1 counts as on.
    EXPECT_FALSE(TBaseProtectRecord(TProtectionRecordId::Protect, TBytes{2, 0}).IsProtected());
    EXPECT_TRUE(TBaseProtectRecord(TProtectionRecordId::Protect, TBytes{1, 0}).IsProtected());
    EXPECT_FALSE(TBaseProtectRecord(TProtectionRecordId::Protect, TBytes{}).IsProtected());

    TWorkbookProtection book;
    book.Protect = std::make_unique<TBaseProtectRecord>(TProtectionRecordId::Protect, false);
    book.Password = std::make_unique<TPasswordRecord>();
    book.Password->SetPassword(u"test");
    EXPECT_EQ(book.Password->GetHash(), 0xCBEB);
    // A verifier alone is not a workbook password: PROTECT or WINDOWPROTECT must be on.
    EXPECT_FALSE(book.HasWorkbookPassword());
    book.WindowProtect = std::make_unique<TBaseProtectRecord>(TProtectionRecordId::WindowProtect, true);
    EXPECT_TRUE(book.HasWorkbookPassword());
    // Every record held is written, PROTECT also when off, in the fixed order.
    TMemoryDataStream out;
    book.SaveToStream(out, TSaveData());
    // Each record is an id, a length of 2 and a value, low byte first: 0x19 is WINDOWPROTECT with
    // 1, 0x12 PROTECT with 0, 0x13 the password verifier 0xCBEB stored as EB CB. That is three
    // times 6 bytes, the 18 that TotalSize must predict.
    EXPECT_EQ(out.Bytes, (TBytes{0x19, 0, 2, 0, 1, 0, 0x12, 0, 2, 0, 0, 0, 0x13, 0, 2, 0, 0xEB, 0xCB}));
    EXPECT_EQ(book.TotalSize(), static_cast<std::int64_t>(out.Bytes.size()));

    // An xlsx hash counts as a password though the verifier is 0; SetPassword clears it.
    TPasswordRecord hashed(u"SHA-512", 100000, u"salt", u"hash");
    EXPECT_EQ(hashed.GetHash(), 0);
    EXPECT_TRUE(hashed.HasPassword());
    hashed.SetPassword(u"");
    EXPECT_FALSE(hashed.HasPassword());
    EXPECT_TRUE(hashed.HashValue.empty());
}

TEST(ProtectionRecords, FileSharingAndWriteAccess) {
    struct Case {
        std::u16string hash;
        std::uint16_t stored;
    };
    // With the second flag true the text is taken as a hex hash of at most four digits, so five
    // digits or a non-hex text store 0. With it false, as below, the text is a password to be
    // hashed.
    for (const Case& c : {Case{u"", 0}, Case{u"cbeb", 0xCBEB}, Case{u"1A", 0x1A}, Case{u"12345", 0}, Case{u"xyz", 0}}) {
        const TFileSharingRecord record(true, true, u"Ann", c.hash);
        EXPECT_EQ(record.GetPasswordHash(), c.stored);
    }
    const TFileSharingRecord byPassword(true, false, u"Ann", u"test");
    EXPECT_EQ(byPassword.GetPasswordHash(), 0xCBEB);
    EXPECT_TRUE(byPassword.GetReadOnlyRecommended());
    EXPECT_EQ(byPassword.GetUserName(), u"Ann");

    // WRITEACCESS keeps its 112 bytes; a long name keeps 31 characters.
    TWriteAccessRecord access(TProtectionRecordId::WriteAccess, TBytes(112, 0x20));
    const std::u16string forty(40, u'n');
    access.SetUserName(forty);
    EXPECT_EQ(access.Data.size(), 112u);
    EXPECT_EQ(access.GetUserName(), forty.substr(0, 31));
    EXPECT_EQ(access.Data.back(), 0x20);
    access.SetUserName(u"Bo");
    EXPECT_EQ(access.GetUserName(), u"Bo");
    // Byte 5 lies past the two characters of the new name, so nothing of the longer one may be
    // left there.
    EXPECT_EQ(access.Data[5], 0x20);
}

TEST(ProtectionRecords, ProtectedRangesListAndFeatRecord) {
    TProtectedRangeList list;
    TProtectedRange range;
    range.Name = u"Area 1.b_c";
    range.Ranges = {TXlsCellRange::Create(0, 2, MaxRowIndex(), 3), TXlsCellRange::Create(4, 0, 9, MaxColIndex())};
    range.PasswordHash = u"CBEB";
    list.Add(range);
    TProtectedRange upper = range;
    upper.Name = u"AREA 1.B_C";
    list.Add(upper); // names differing in case are different
    EXPECT_EQ(CoreCode([&] { list.Add(range); }), TEngineError::RangeNameExists);
    for (const char16_t* bad : {u"1abc", u"a-b", u""}) {
        TProtectedRange r;
        r.Name = bad;
        // An empty text starts with its terminating zero, so it expects the missing-name error and
        // not the invalid-name one.
        EXPECT_EQ(CoreCode([&] { list.Add(r); }), *bad ? TEngineError::RangeNameInvalid : TEngineError::ParameterNull);
    }
    EXPECT_EQ(CoreCode([&] { range.SetRanges(nullptr); }), TEngineError::ParameterNull);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0).Name, u"AREA 1.B_C");
    list.Add(range); // the name is free again
    EXPECT_ENGINE_ERROR(list.Delete(5), TEngineError::IndexOutOfBounds);

    // Whole columns and rows round-trip through the FEAT record.
    range.SecurityDescriptorBytes = {1, 2, 3};
    TMemoryDataStream out;
    WriteProtectedRangeFeat(out, range);
    EXPECT_EQ(static_cast<std::int32_t>(out.Bytes.size()), ProtectedRangeFeatSize(range));
    // The record type holds the body alone, so the 4 bytes of id and length are dropped.
    const TxBaseRecord feat(0x868, TBytes(out.Bytes.begin() + 4, out.Bytes.end()));
    EXPECT_EQ(feat.GetWord(27 + 2), 0xFFFF); // last row written as 65535
    ASSERT_TRUE(IsProtectedRangeFeat(feat));
    const TProtectedRange back = ReadProtectedRangeFeat(feat);
    EXPECT_EQ(back.Name, range.Name);
    EXPECT_EQ(back.PasswordHash, u"CBEB");
    EXPECT_EQ(back.SecurityDescriptorBytes, range.SecurityDescriptorBytes);
    ASSERT_EQ(back.Ranges.size(), 2u);
    EXPECT_EQ(back.Ranges[0].Bottom, MaxRowIndex());
    EXPECT_EQ(back.Ranges[1].Right, MaxColIndex());
    EXPECT_EQ(back.Ranges[1].Top, 4);

    // A range the file cannot address is refused; a cut body is invalid.
    TProtectedRange far = range;
    // These rows lie past 65535 and do not form a whole column, so there is no xls form for them.
    far.Ranges = {TXlsCellRange::Create(70000, 0, 70001, 0)};
    TMemoryDataStream ignored;
    EXPECT_ENGINE_ERROR(WriteProtectedRangeFeat(ignored, far), TEngineError::TooManyRows);
    // The two ranges take 8 bytes each, bytes 27 to 42, so a body of 40 bytes ends inside the
    // second.
    const TxBaseRecord cut(0x868, TBytes(feat.Data.begin(), feat.Data.begin() + 40));
    EXPECT_ENGINE_ERROR(ReadProtectedRangeFeat(cut), TEngineError::FileInvalid);
}
