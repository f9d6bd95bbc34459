/*
 * Pins down the control layer the forms are built on: when a control's setters and the user's
 * input fire its events, how an owner finds, focuses and forgets its controls, and which texts
 * count as a 32-bit number.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/Controls.h"

using namespace sorvelin::app;

TEST(Controls, EventsFireOnChangesAndUserInputOnly) {
    TControlOwner owner;
    TCheckBox box(&owner, u"chk");
    TLabeledEdit edit(&owner, u"ledt");
    TComboBox combo(&owner, u"cbx");
    int clicks = 0, changes = 0, picks = 0;
    box.OnClick = [&] { ++clicks; };
    edit.OnChange = [&] { ++changes; };
    combo.OnChange = [&] { ++picks; };
    combo.Items = {u"a", u"b"};

    box.SetChecked(true);
    box.SetChecked(true); // no change, no event
    // The box stays checked while disabled, so the count of 1 below shows that neither the
    // repeated set nor the click fired.
    box.Enabled = false;
    box.Click(); // a disabled box ignores the user
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(clicks, 1);

    edit.SetText(u"1");
    edit.SetText(u"1");
    EXPECT_EQ(changes, 1);

    combo.ItemIndex = 0; // the program's own choice fires nothing
    // Item 1 differs from the 0 set above, so this pick counts; 7 lies past the two items and
    // leaves "b" chosen.
    combo.Select(1);
    combo.Select(7); // no such item
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(combo.Text(), u"b");

    TButton ok(&owner, u"bbtOk");
    ok.ModalResult = sorvelin::platform::TModalResult::mrOk;
    ok.Enabled = false;
    EXPECT_EQ(ok.Click(), sorvelin::platform::TModalResult::mrNone);
    ok.Enabled = true;
    EXPECT_EQ(ok.Click(), sorvelin::platform::TModalResult::mrOk);
}

TEST(Controls, OwnerFindsLiveControlsAndForgetsDestroyedOnes) {
    TControlOwner owner;
    TButton a(&owner, u"a");
    auto b = std::make_unique<TButton>(&owner, u"b");
    EXPECT_EQ(owner.FindControl(u"b"), b.get());
    b->SetFocus();
    a.SetFocus();
    EXPECT_TRUE(a.Focused());
    b->SetFocus();
    EXPECT_FALSE(a.Focused());
    // The control destroyed here has the focus, so the owner must drop it from the lookup and as
    // active control, or it would keep a dangling pointer.
    b.reset();
    EXPECT_EQ(owner.FindControl(u"b"), nullptr);
    EXPECT_EQ(owner.ActiveControl(), nullptr);
    EXPECT_EQ(owner.Controls().size(), 1u);
}

TEST(Controls, StrToInt32TakesASignAndDigitsThatFit32Bits) {
    // The limits are tested from both sides. The lowest value is written as a subtraction because
    // 2147483648 does not fit an int literal; the row of twenty nines does not fit 64 bits either.
    const std::pair<std::u16string_view, std::optional<int32_t>> cases[] = {
        {u"0", 0},
        {u"+5", 5},
        {u"-5", -5},
        {u"007", 7},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u"+", std::nullopt},
        {u"--1", std::nullopt},
        {u" 5", std::nullopt},
        {u"5 ", std::nullopt},
        {u"1a", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToInt32(text), value) << std::string(text.begin(), text.end());
}
