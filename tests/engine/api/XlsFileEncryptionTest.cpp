// Password-encrypted workbooks through the workbook object: files other
// programs encrypted open with their password (the default one first, then
// the one given, then the password event) and hold the cells of the plain
// file; saving with a password writes a file the outside tool decrypts; a
// wrong password is the engine's clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xls/Protection.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

using sorvelin::engine::test::AdapterError;

namespace {

// Checks that password-encrypted xls and xlsx workbooks open, save and fail as they should through
// TXlsFile. Most tests turn a workbook into text with Dump and compare that text with the dump of
// a plain twin, or of a copy that Decrypt had an outside tool write, so no cell values need
// listing by hand. Protection().OpenPassword is set before an open or a save, since that call
// takes the password from there, and it is read back afterwards to see which password the workbook
// kept. Saved files and decrypted copies live in a temporary folder, so the fixtures are left
// unchanged.
const sorvelin::testing::TFixtureFolder Fixture("engine/encrypted");

// Builds the path without touching the disk. Callers test fs::exists themselves and skip when the
// corpus is not there.
fs::path Corpus(const std::string& name) {
    return fs::path(SORVELIN_CORPUS) / "files" / name;
}

// The workbook object takes file names as UTF-16, so each path handed to an open or a save passes
// through here.
std::u16string EncryptionU16(const fs::path& path) {
    return ToUtf16(path.string());
}

// Every stored cell of every sheet as the grid would show it.
std::string Dump(TXlsFile& file) {
    // A line reads "row,col: text", so 12.5 in B2 gives "2,2: 12.5", the text several tests search
    // for.
    std::string out;
    std::vector<TXlsFile::TRowCell> cells;
    // The loop reads each sheet by making it the active one, so the caller's sheet is remembered
    // here and set again before returning.
    const std::int32_t active = file.GetActiveSheetIndex();
    for (std::int32_t sheet = 1; sheet <= file.GetSheetCount(); ++sheet) {
        file.SetActiveSheetIndex(sheet);
        // The heading puts sheet names and sheet order into the comparison, so an empty sheet
        // still leaves a trace in the text.
        out += "== " + ToUtf8(file.GetActiveSheetName()) + "\n";
        for (std::int32_t row = 1; row <= file.GetRowCount(); ++row) {
            // One vector serves all rows, and the returned count, not the vector's size, bounds
            // the loop below.
            const std::int32_t n = file.GetRowCells(row, cells, true);
            for (std::int32_t i = 0; i < n; ++i)
                out += std::to_string(row) + "," + std::to_string(cells[static_cast<std::size_t>(i)].Col) + ": " +
                       ToUtf8(cells[static_cast<std::size_t>(i)].Text) + "\n";
        }
    }
    file.SetActiveSheetIndex(active);
    return out;
}

// Opens a fresh workbook each time, so no password or event from an earlier open can help. With
// the default empty password a file opens if it is plain or encrypted with the default password.
// Errors from the open pass through to the caller, which the tests of wrong passwords and damaged
// files catch with AdapterError.
std::string OpenAndDump(const fs::path& path, const std::u16string& password = {}) {
    TXlsFile file;
    file.Protection().OpenPassword = password;
    file.OpenFileDefault(EncryptionU16(path));
    return Dump(file);
}

// Writes the decrypted copy to the third path and returns what the script printed. Callers assert
// "ok\n" before they use the copy, so a tool that failed shows its own output in the test log.
std::string Decrypt(const fs::path& encrypted, const std::string& password, const fs::path& plain) {
    return sorvelin::testing::PythonReadBack("XlsFileEncryptionTest/Decrypt.py", encrypted, password, plain.string());
}

class XlsFileEncryption : public ::testing::Test {
protected:
    // The dumps hold numbers as displayed text, which follows the current culture. Without a fixed
    // en-US the decimal sign could differ by machine and "12.5" would not be found.
    void SetUp() override { SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent()); }
};

} // namespace

TEST_F(XlsFileEncryption, XlsEncryptedByOtherProgramsOpensWithItsPassword) {
    // LibreOffice's RC4 file holds what its plain twin holds.
    const std::string plain = OpenAndDump(Fixture("plain.xls"));
    // Two empty dumps would be equal as well, so a known cell is looked for first. Only then does
    // the comparison below prove that cells were read.
    ASSERT_NE(plain.find("2,2: 12.5"), std::string::npos) << plain;
    EXPECT_EQ(OpenAndDump(Fixture("rc4_abc.xls"), u"abc"), plain);

    // CryptoAPI RC4 files an Excel wrote: every cell equals what the outside
    // tool decrypts.
    SORVELIN_NEED_ORACLE("python3-msoffcrypto");
    TempFolder folder;
    for (const char* name : {"sjs__password_2002_128_enhanced.xls", "sjs__password_2002_128_enhrsasc.xls"}) {
        SCOPED_TRACE(name);
        // GTEST_SKIP leaves the whole test, not just this pass of the loop, so one absent file
        // also ends the check of the names after it.
        if (!fs::exists(Corpus(name))) GTEST_SKIP() << "corpus missing";
        const fs::path decrypted = folder.Path / name;
        ASSERT_EQ(Decrypt(Corpus(name), "password", decrypted), "ok\n");
        // The decrypted copy is opened without a password, so the expected text does not depend on
        // the engine's own decryption.
        const std::string expected = OpenAndDump(decrypted);
        EXPECT_NE(expected.find("2,2: 10"), std::string::npos) << expected;
        EXPECT_EQ(OpenAndDump(Corpus(name), u"password"), expected);
    }
}

TEST_F(XlsFileEncryption, PasswordsAreTriedDefaultFirstThenGivenThenTheEvent) {
    struct Case {
        const char* file;
        std::u16string given;
        std::u16string event;              // empty: no event assigned
        std::optional<TEngineError> error; // none when it opens
        int asked;                         // times the event fires
    };
    // Each row gives the file, the password set beforehand, the event's answer, the expected error
    // and how often the event fires. In the fourth row "abd" fails, the event is asked once and
    // answers "abc", and the file opens. In the fifth the event's answer is wrong too: it is not
    // asked again, and the open ends with InvalidPassword.
    const Case cases[] = {
        {"rc4_abc.xls", u"abc", u"", std::nullopt, 0},
        {"rc4_abc.xls", u"", u"", TEngineError::InvalidPassword, 0},
        {"rc4_abc.xls", u"abd", u"", TEngineError::InvalidPassword, 0},
        {"rc4_abc.xls", u"abd", u"abc", std::nullopt, 1},
        {"rc4_abc.xls", u"", u"nope", TEngineError::InvalidPassword, 1},
        // Encrypted with the default password: opens whatever is given, asks nothing.
        {"structure.xls", u"", u"", std::nullopt, 0},
        {"structure.xls", u"other", u"never", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + ToUtf8(c.given) + " " + ToUtf8(c.event));
        TXlsFile file;
        file.Protection().OpenPassword = c.given;
        int asked = 0;
        // The handler is assigned only when the row has an answer, so the other rows cover a
        // workbook with no event at all.
        if (!c.event.empty())
            file.Protection().OnPassword = [&](TOnPasswordEventArgs& args) {
                ++asked;
                // The event names the workbook being opened, so one handler could serve several
                // workbooks.
                EXPECT_EQ(args.File, &file);
                args.Password = c.event;
            };
        std::u16string message;
        // AdapterError yields the error as an optional, so a row with std::nullopt demands that
        // the open raises nothing.
        EXPECT_EQ(AdapterError([&] { file.OpenFileDefault(EncryptionU16(Fixture(c.file))); }, &message), c.error);
        EXPECT_EQ(asked, c.asked);
        if (c.error == TEngineError::InvalidPassword) {
            EXPECT_EQ(message, u"Invalid password to open or create a file.");
            // Nothing was opened in these rows, so there is no cell and no kept password to check.
            continue;
        }
        EXPECT_EQ(ToUtf8(file.GetCellValueNoXF(2, 1).ToString()), "alpha");
        // The password that opened it is the one a save encrypts with; the
        // default one is none.
        const bool byDefault = std::string(c.file) == "structure.xls";
        // The expected password is empty for the default-password file, the event's answer if the
        // event was asked, and the given one otherwise. The row with "abd" and "abc" must
        // therefore end with "abc", and the row with "other" must end empty.
        EXPECT_EQ(file.Protection().OpenPassword, byDefault ? u"" : c.asked ? c.event : c.given);
    }
}

TEST_F(XlsFileEncryption, SavedWithAPasswordTheOutsideToolDecryptsIt) {
    SORVELIN_NEED_ORACLE("python3-msoffcrypto");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    for (const TEncryptionType type : {TEncryptionType::Standard, TEncryptionType::Strong, TEncryptionType::Xor}) {
        SCOPED_TRACE(static_cast<int>(type));
        const fs::path saved = folder.Path / ("saved" + std::to_string(static_cast<int>(type)) + ".xls");
        {
            // The inner block destroys the writing workbook before the file is read, so what
            // follows sees the bytes on disk and no state left in memory.
            TXlsFile file;
            file.NewFile(1, TExcelFileFormat::v2007);
            file.SetCellValue(1, 1, TCellValue(12.5), -1);
            file.SetCellValue(2, 1, TCellValue(std::u16string(u"text")), -1);
            file.Protection().OpenPassword = u"abc";
            // The password asks for encryption and this chooses its form. Both must be set before
            // the save.
            file.Protection().EncryptionType = type;
            file.SaveFileDefault(EncryptionU16(saved));
        }
        // FILEPASS follows the first BOF, with the form asked for.
        std::ifstream in(saved, std::ios::binary);
        std::vector<std::uint8_t> workbook;
        // Only a stream named Workbook directly under the root matches, because the whole path is
        // compared. If there is none, the vector stays empty and the size check below stops the
        // test.
        for (TCompoundStream& stream : ReadCompoundStreams({std::istreambuf_iterator<char>(in), {}}))
            if (stream.Path == std::vector<std::u16string>{u"Workbook"}) workbook = std::move(stream.Data);
        ASSERT_GE(workbook.size(), 4u);
        // A record starts with a two-byte id and a two-byte body size, both little-endian and left
        // unencrypted. The next record begins after those 4 bytes and the body: size bytes 0x10
        // 0x00 mean 16, so it starts at offset 20.
        const std::size_t next = 4 + static_cast<std::size_t>(workbook[2] | (workbook[3] << 8));
        // The id and the size of the second record are read next, which takes four more bytes.
        ASSERT_GE(workbook.size(), next + 4);
        EXPECT_EQ(workbook[next] | (workbook[next + 1] << 8), 0x2F);
        // The three forms have bodies of different length, so the size alone shows which one was
        // written: 6 for Xor, 54 for Standard and 200 for Strong.
        const int expectedSize = type == TEncryptionType::Xor ? 6 : type == TEncryptionType::Standard ? 54 : 200;
        EXPECT_EQ(workbook[next + 2] | (workbook[next + 3] << 8), expectedSize);

        // Here it opens with the password only.
        TXlsFile again;
        // The same object is opened again right below, so this also shows that a refused open
        // leaves the workbook usable.
        EXPECT_EQ(AdapterError([&] { again.OpenFileDefault(EncryptionU16(saved)); }), TEngineError::InvalidPassword);
        again.Protection().OpenPassword = u"abc";
        again.OpenFileDefault(EncryptionU16(saved));
        EXPECT_EQ(again.GetCellValueNoXF(1, 1).AsNumber(), 12.5);
        EXPECT_EQ(ToUtf8(again.GetCellValueNoXF(2, 1).ToString()), "text");
        if (type == TEncryptionType::Xor) continue; // the outside tool reads no XOR files

        // The Standard and Strong passes share this name, so the second decryption writes over the
        // first one's result.
        const fs::path decrypted = folder.Path / "decrypted.xls";
        ASSERT_EQ(Decrypt(saved, "abc", decrypted), "ok\n");
        // The script reads the decrypted copy without the engine, so a mistake made alike in
        // saving and loading cannot hide here.
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileEncryptionTest/SavedWithAPasswordTheOutsideToolDecryptsIt.py", decrypted),
                  "12.5 text\n");
    }
}

TEST_F(XlsFileEncryption, StructurePasswordAloneSavesEncryptedWithTheDefaultPassword) {
    SORVELIN_NEED_ORACLE("python3-msoffcrypto");
    TempFolder folder;
    const fs::path saved = folder.Path / "structure.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(EncryptionU16(Fixture("structure.xls")));
        // The file opened with the default password, and that must not appear as a password the
        // user chose.
        EXPECT_TRUE(file.Protection().OpenPassword.empty());
        // No password is set before this save, yet the file must come out encrypted, as the
        // decryption below proves.
        file.SaveFileDefault(EncryptionU16(saved));
    }
    const fs::path decrypted = folder.Path / "decrypted.xls";
    ASSERT_EQ(Decrypt(saved, "VelvetSweatshop", decrypted), "ok\n");
    // Opening without a password works because the default one is tried by itself. The cells must
    // equal those of the plain twin after the round trip.
    EXPECT_EQ(OpenAndDump(saved), OpenAndDump(Fixture("plain.xls")));

    // A plain workbook stays plain.
    const fs::path plain = folder.Path / "plain.xls";
    {
        // The counter-case: a workbook without any protection goes through the same open and save
        // and must gain no encryption.
        TXlsFile file;
        file.OpenFileDefault(EncryptionU16(Fixture("plain.xls")));
        file.SaveFileDefault(EncryptionU16(plain));
    }
    // No FILEPASS among the globals' records.
    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "XlsFileEncryptionTest/StructurePasswordAloneSavesEncryptedWithTheDefaultPassword.py", plain),
              "False\n");
}

TEST_F(XlsFileEncryption, XlsxEncryptedByAnotherProgramOpensWithItsPassword) {
    struct Case {
        const char* encrypted;
        const char* plain;
    };
    // Agile (SHA-512, AES-256) over LibreOffice's and openpyxl's packages, and Standard.
    for (const Case& c : {Case{"agile_lo.xlsx", "plain_lo.xlsx"}, Case{"agile_openpyxl.xlsx", "plain_openpyxl.xlsx"},
                          Case{"standard_lo.xlsx", "plain_lo.xlsx"}}) {
        SCOPED_TRACE(c.encrypted);
        const std::string plain = OpenAndDump(Fixture(c.plain));
        // Makes sure the twin really has cells before the encrypted file is compared with it.
        ASSERT_NE(plain.find("2,2: 12.5"), std::string::npos) << plain;
        EXPECT_EQ(OpenAndDump(Fixture(c.encrypted), u"abc"), plain);
        // This one workbook goes through a refused open and then a good one, so leftovers of the
        // failure would show in the dump at the end.
        TXlsFile file;
        std::u16string message;
        EXPECT_EQ(AdapterError([&] { file.OpenFileDefault(EncryptionU16(Fixture(c.encrypted))); }, &message),
                  TEngineError::InvalidPassword);
        EXPECT_EQ(message, u"Invalid password to open or create a file.");
        // The event answers when the given password is wrong; its answer stays.
        file.Protection().OpenPassword = u"wrong";
        // Counts the calls: one wrong given password must lead to exactly one question.
        int asked = 0;
        file.Protection().OnPassword = [&](TOnPasswordEventArgs& args) {
            ++asked;
            args.Password = u"abc";
        };
        file.OpenFileDefault(EncryptionU16(Fixture(c.encrypted)));
        EXPECT_EQ(asked, 1);
        // The event's answer has replaced "wrong", so a later save would encrypt with the password
        // that really opened the file.
        EXPECT_EQ(file.Protection().OpenPassword, u"abc");
        EXPECT_EQ(Dump(file), plain);
    }
    {
        // Encrypted with the default password: a password given beside it is not used and not kept.
        TXlsFile file;
        file.Protection().OpenPassword = u"other";
        file.OpenFileDefault(EncryptionU16(Fixture("default_lo.xlsx")));
        EXPECT_EQ(file.Protection().OpenPassword, u"");
        // The expected text comes from an open with no password given, so the unused one must make
        // no difference to the cells.
        EXPECT_EQ(Dump(file), OpenAndDump(Fixture("default_lo.xlsx")));
    }
    // An Excel-encrypted workbook of the corpus against what the outside tool decrypts.
    SORVELIN_NEED_ORACLE("python3-msoffcrypto");
    // The fixture checks come first and need no outside tool or corpus, so they have run by the
    // time anything here can skip the test.
    const fs::path excel = Corpus("cal__pass_protected.xlsx");
    if (!fs::exists(excel)) GTEST_SKIP() << "corpus missing";
    TempFolder folder;
    ASSERT_EQ(Decrypt(excel, "123", folder.Path / "plain.xlsx"), "ok\n");
    EXPECT_EQ(OpenAndDump(excel, u"123"), OpenAndDump(folder.Path / "plain.xlsx"));
}

TEST_F(XlsFileEncryption, XlsxSavedWithAPasswordOtherProgramsDecrypt) {
    SORVELIN_NEED_ORACLE("python3-msoffcrypto");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    // The key size goes into the file name below, so both saves stay side by side in the folder
    // until the end of the test.
    for (const TAesKeySize size : {TAesKeySize::Aes128, TAesKeySize::Aes256}) {
        SCOPED_TRACE(static_cast<int>(size));
        const fs::path saved = folder.Path / ("saved" + std::to_string(static_cast<int>(size)) + ".xlsx");
        {
            TXlsFile file;
            file.OpenFileDefault(EncryptionU16(Fixture("plain_openpyxl.xlsx")));
            // The source is a plain package. Setting a password after the open is enough to make
            // the save encrypt it.
            file.Protection().OpenPassword = u"abc";
            file.Protection().AesKeySize = size;
            file.SaveFileDefault(EncryptionU16(saved));
        }
        // The compound file holds what the format asks for, data spaces included.
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileEncryptionTest/XlsxSavedWithAPasswordOtherProgramsDecrypt.py", saved),
                  "['\\x06DataSpaces/DataSpaceInfo/StrongEncryptionDataSpace', '\\x06DataSpaces/DataSpaceMap', "
                  "'\\x06DataSpaces/TransformInfo/StrongEncryptionTransform/\\x06Primary', "
                  "'\\x06DataSpaces/Version', 'EncryptedPackage', 'EncryptionInfo']\n");
        // Here it opens with the password, which a save keeps.
        EXPECT_EQ(AdapterError([&] { OpenAndDump(saved); }), TEngineError::InvalidPassword);
        // Runs for both key sizes, so the engine's own reading covers the 256-bit save that the
        // outside readers skip.
        EXPECT_EQ(OpenAndDump(saved, u"abc"), OpenAndDump(Fixture("plain_openpyxl.xlsx")));
        // Neither outside reader fills a SHA-1 hash up to a 256-bit key as the
        // format has it: they read the 128-bit save only.
        if (size == TAesKeySize::Aes256) continue;
        const fs::path decrypted = folder.Path / "decrypted.xlsx";
        ASSERT_EQ(Decrypt(saved, "abc", decrypted), "ok\n");
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileEncryptionTest/XlsxSavedWithAPasswordOtherProgramsDecrypt_2.py", decrypted),
                  "[['name', 'value'], ['alpha', 12.5], ['beta', 3]]\n");
        // A further check where unzip is installed: it tests the entries of the decrypted package
        // against their checksums. Without the tool the test goes on.
        if (sorvelin::testing::OracleInstalled("unzip")) {
            const sorvelin::testing::TProgramRun tested =
                sorvelin::testing::RunProgramToEnd({sorvelin::testing::kUnzip, "-tqq", decrypted.string()});
            EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
        }
    }

    // LibreOffice opens the saved file with the password.
    if (!sorvelin::testing::OracleInstalled("soffice-calc")) return;
    const fs::path csv = folder.Path / "saved.csv";
    // The name saved0.xlsx comes from the loop above, which appends the key size's enum value,
    // here 0. Renumbering TAesKeySize would break this path.
    const sorvelin::testing::TProgramRun converted =
        sorvelin::testing::RunProgramToEnd({"/bin/bash", Fixture("lo_csv_with_password.sh").string(),
                                            (folder.Path / "saved0.xlsx").string(), "abc", csv.string()});
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    std::ifstream in(csv);
    // The whole CSV is compared, so an extra or a lost row fails as well as a wrong value.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "name,value\nalpha,12.5\nbeta,3\n");
}

TEST_F(XlsFileEncryption, DamagedEncryptedPackagesAreClearErrors) {
    // From an encrypted file of another program, one field spoilt at a time.
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    struct Case {
        const char* name; // of the damage (XlsFileEncryptionTest/DamageStream.py)
        TEngineError error;
    };
    // Five kinds of damage must be reported as encryption the engine does not support, and three
    // as an invalid file.
    const Case cases[] = {
        {"hash", TEngineError::EncryptionUnsupported},
        {"block", TEngineError::EncryptionUnsupported},
        {"salt", TEngineError::EncryptionUnsupported},
        {"cipher", TEngineError::EncryptionUnsupported},
        {"version", TEngineError::EncryptionUnsupported},
        {"xml", TEngineError::FileInvalid},
        {"order", TEngineError::FileInvalid},
        {"size", TEngineError::FileInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path damaged = folder.Path / (std::string(c.name) + ".xlsx");
        // Each case spoils its own copy, so damage does not add up. The names must differ, because
        // copy_file refuses a target that exists.
        fs::copy_file(Fixture("agile_lo.xlsx"), damaged);
        ASSERT_EQ(sorvelin::testing::PythonReadBack("XlsFileEncryptionTest/DamageStream.py", damaged, c.name), "ok\n");
        // The password is the right one, so the error can come only from the damage and must not
        // be InvalidPassword.
        EXPECT_EQ(AdapterError([&] { OpenAndDump(damaged, u"abc"); }), c.error);
    }
    // A Standard header with the external-encryption flag.
    const fs::path external = folder.Path / "external.xlsx";
    // This case stands outside the table because it starts from the Standard file and uses another
    // script.
    fs::copy_file(Fixture("standard_lo.xlsx"), external);
    ASSERT_EQ(
        sorvelin::testing::PythonReadBack("XlsFileEncryptionTest/DamagedEncryptedPackagesAreClearErrors.py", external),
        "ok\n");
    EXPECT_EQ(AdapterError([&] { OpenAndDump(external, u"abc"); }), TEngineError::EncryptionUnsupported);
}
