// The document-property model both file formats share: custom properties in
// their two dictionaries, their written order and checks, and core and
// extended parts built from a workbook's standard properties.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/Utf16.h"

using namespace sorvelin::engine;

namespace {

// Turns each written property into one line of name, id, format id, type and value, so a single
// comparison covers both content and order.
struct TRecorder final : ICustomPropertyWriter {
    std::vector<std::string> Lines;
    void WriteProperty(const TDocumentCustomProperty& p, std::u16string_view typeName) override {
        Lines.push_back(ToUtf8(p.Name) + " " + std::to_string(p.PropId) + " " + ToUtf8(p.FmtId) + " " +
                        ToUtf8(typeName) + "=" + ToUtf8(p.Value));
    }
};

// Writes into a recorder that is thrown away and returns the error code, or nullopt if writing
// succeeds. The checks under test run at writing time, so adding a bad property does not fail by
// itself.
std::optional<TEngineError> AdapterErrorOf(const TCustomFileProps& props) {
    TRecorder sink;
    try {
        props.WriteXml(sink);
    } catch (const EDevuRerException& e) {
        return e.Error();
    }
    return std::nullopt;
}

// Every standard property answers with its own id.
struct TIdSource final : IStandardPropertySource {
    std::vector<TPropertyId> Empty;
    // Ids listed in Empty give empty text. The rest give their own number, as #4 for id 4, so a
    // field filled from the wrong property shows which one it took.
    std::u16string GetStandardPropertyText(TPropertyId id) const override {
        for (TPropertyId e : Empty)
            if (e == id) return {};
        return u"#" + ToUtf16(std::to_string(id));
    }
};

} // namespace

// Properties are added out of order on purpose. They are sorted by id, and those sharing id 5 by
// format id, so {A} precedes {B} although it was added later.
TEST(CustomFileProps, WrittenInIdOrderWithTheirTypes) {
    TCustomFileProps props;
    props.AddProperty(u"Later", u"", u"x", TCustomPropertyKind::LpwStr, u"", 9);
    props.AddProperty(u"Other set", u"{B}", u"1", TCustomPropertyKind::I4, u"", 5);
    props.AddProperty(u"First set", u"{A}", u"2.5", TCustomPropertyKind::R8, u"", 5);
    // For the kind Other the type written is the name passed last, here date; the other kinds
    // supply their own, such as r8 or i4.
    props.AddPropertyWithType(u"Dated", u"", u"2020-01-01", TCustomPropertyKind::Other, u"", 3, u"date");
    TRecorder sink;
    props.WriteXml(sink);
    const std::vector<std::string> expected = {
        "Dated 3 {D5CDD505-2E9C-101B-9397-08002B2CF9AE} date=2020-01-01",
        "First set 5 {A} r8=2.5",
        "Other set 5 {B} i4=1",
        "Later 9 {D5CDD505-2E9C-101B-9397-08002B2CF9AE} lpwstr=x",
    };
    EXPECT_EQ(sink.Lines, expected);
    EXPECT_EQ(props.GetNames(), (std::vector<std::u16string>{u"Dated", u"First set", u"Other set", u"Later"}));
}

// Ids must be valid and unique within a format id; id 1 is refused as too low.
TEST(CustomFileProps, WriteChecks) {
    TCustomFileProps low;
    low.AddProperty(u"One", u"", u"x", TCustomPropertyKind::LpwStr, u"", 1);
    EXPECT_EQ(AdapterErrorOf(low), TEngineError::CustomPropertyIdInvalid);
    TCustomFileProps twice;
    twice.AddProperty(u"A", u"", u"x", TCustomPropertyKind::LpwStr, u"", 5);
    // An empty format id means the standard one, so A and B are in the same set and id 5 clashes.
    // With different format ids the same number is allowed, as in the test above.
    twice.AddProperty(u"B", StandardCustomFmtId, u"y", TCustomPropertyKind::LpwStr, u"", 5);
    EXPECT_EQ(AdapterErrorOf(twice), TEngineError::CustomPropertyIdDuplicated);
}

TEST(CustomFileProps, SetAndRemove) {
    TCustomFileProps props;
    props.SetProperty(u"Client", TCustomPropertyKind::LpwStr, 2, u"Acme");
    // Setting and getting tell capitals apart, so this adds a second property and leaves Client as
    // it was. Removal ignores case.
    props.SetProperty(u"CLIENT", TCustomPropertyKind::I4, 3, u"7");
    props.SetProperty(u"Budget", TCustomPropertyKind::R8, 4, u"1.5");
    EXPECT_EQ(props.GetProperty(u"Client").Value, u"Acme");
    EXPECT_EQ(props.GetProperty(u"Client").FmtId, StandardCustomFmtId);
    // A missing name: an empty property of the other kind.
    EXPECT_EQ(props.GetProperty(u"client").Kind, TCustomPropertyKind::Other);
    // A lookup that finds nothing returns an empty property instead of throwing, so callers must
    // look at the value.
    EXPECT_TRUE(props.GetProperty(u"client").Value.empty());

    // An empty value removes the name whatever the case of its letters, from both dictionaries.
    props.SetProperty(u"client", TCustomPropertyKind::LpwStr, 0, u"");
    EXPECT_EQ(props.GetNames(), std::vector<std::u16string>{u"Budget"});
    // The lookup by id must forget a removed property as well as the lookup by name. Ids 2 and 3
    // are gone although the removing call passed 0, so the name alone decides.
    EXPECT_EQ(props.FindById({std::u16string(StandardCustomFmtId), 2}), nullptr);
    EXPECT_EQ(props.FindById({std::u16string(StandardCustomFmtId), 3}), nullptr);
    ASSERT_NE(props.FindById({std::u16string(StandardCustomFmtId), 4}), nullptr);
    props.SetProperty(u"Budget", TCustomPropertyKind::R8, 4, u"");
    EXPECT_FALSE(props.HasProperties());
}

TEST(FileProps, PartsBuiltFromStandardProperties) {
    TIdSource source;
    const auto core = CoreFilePropsFromWorkbook(source);
    // Pairs each field with the id it must be read from. As the source answers with the id itself,
    // two swapped fields would both show up as mismatches.
    const std::vector<std::pair<std::u16string, std::u16string>> got = {
        {core->Category, u"#65537"},   {core->ContentStatus, u"#65562"}, {core->Creator, u"#4"},
        {core->LastModifiedBy, u"#8"}, {core->Description, u"#6"},       {core->Keywords, u"#5"},
        {core->Revision, u"#9"},       {core->Subject, u"#3"},           {core->Title, u"#2"},
        {core->Created, u"#12"},       {core->Modified, u"#13"},         {core->LastPrinted, u"#11"},
        {core->Version, u"#65564"},    {core->Application, u"#18"},
    };
    for (const auto& [value, expected] : got)
        EXPECT_EQ(value, expected);
    // The created and modified dates are filled in, but not marked to be kept as they are.
    EXPECT_FALSE(core->KeepCreated || core->KeepModified);
    // The file names its authors and its application: they are kept as read, the last author is
    // not replaced by the creator, nor the application by this program.
    EXPECT_TRUE(core->KeepLastModifiedBy && core->KeepApplication);
    const auto extended = ExtendedFilePropsFromWorkbook(source);
    EXPECT_EQ(extended->Manager, u"#65549");
    EXPECT_EQ(extended->Company, u"#65550");
    EXPECT_EQ(extended->Template, u"#7");
}
