// The Office Art record model on its own: record limits when a tree is cut into
// BIFF records, drawing and shape id clusters, the shared blip store, OBJ and
// TXO records, and the engine's errors for damaged drawing records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/TXO.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EscherBytes.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

struct TBiffRecord {
    std::uint16_t Id;
    TEscherBytes Body;
};

std::vector<TBiffRecord> SplitRecords(const TBytes& bytes) {
    std::vector<TBiffRecord> out;
    for (std::size_t i = 0; i + 4 <= bytes.size();) {
        const std::size_t size = bytes[i + 2] | (bytes[i + 3] << 8);
        out.push_back({static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)),
                       TEscherBytes(bytes.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(i + 4 + size))});
        i += 4 + size;
    }
    return out;
}

// A drawing group of the record id loaded from a tree of total bytes.
TBytes SaveGroupOfSize(std::uint16_t id, std::size_t treeSize) {
    TWorkbookGlobals globals;
    const TEscherBytes tree =
        EscherRecord(0x000F, 0xF000, EscherRecord(0x0000, 0xF122, TEscherBytes(treeSize - 16, 7)));
    const TEscherBytes prefix =
        id == 0x0866 ? TEscherBytes{0x66, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0} : TEscherBytes();
    const std::size_t piece = 8224 - prefix.size();
    TEscherBytes stream;
    for (std::size_t at = 0; at < tree.size(); at += piece) {
        TEscherBytes body = at == 0 ? prefix : (id == 0x0866 ? prefix : TEscherBytes());
        if (id == 0x0866 && at > 0) body[12] = 6;
        body.insert(body.end(), tree.begin() + static_cast<std::ptrdiff_t>(at),
                    tree.begin() + static_cast<std::ptrdiff_t>(std::min(tree.size(), at + piece)));
        AppendBiff(stream, at == 0 || id == 0x0866 ? id : 0x003C, body);
    }
    AppendBiff(stream, 0x000A, {});
    TMemoryRecordLoader loader(stream);
    TDrawingGroup& group = DrawingGroupFor(globals, id);
    group.LoadFromStream(loader, loader.LoadRawRecord(), false);
    TMemoryDataStream out;
    TSaveData saveData;
    group.SaveToStream(out, saveData);
    EXPECT_EQ(group.TotalSize(saveData), static_cast<std::int64_t>(out.Bytes.size()));
    EXPECT_EQ(out.Bytes, stream.size() > 4 ? TBytes(stream.begin(), stream.end() - 4) : TBytes());
    return out.Bytes;
}

} // namespace

// A 20,000-byte tree: MSODRAWINGGROUP and two CONTINUE records in the
// workbook's group; HFPicture records with the prefix (flags 2, then 6) in
// the header group.
TEST(OfficeArtRecords, TreesAreCutAtTheRecordLimit) {
    const struct {
        std::uint16_t Id;
        std::vector<std::uint16_t> Ids;
        std::vector<std::size_t> Sizes;
    } cases[] = {
        {0x00EB, {0x00EB, 0x003C, 0x003C}, {8224, 8224, 3552}},
        {0x0866, {0x0866, 0x0866, 0x0866}, {8224, 8224, 20000 - 2 * 8210 + 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Id);
        const std::vector<TBiffRecord> records = SplitRecords(SaveGroupOfSize(c.Id, 20000));
        std::vector<std::uint16_t> ids;
        std::vector<std::size_t> sizes;
        for (const TBiffRecord& r : records) {
            ids.push_back(r.Id);
            sizes.push_back(r.Body.size());
        }
        EXPECT_EQ(ids, c.Ids);
        EXPECT_EQ(sizes, c.Sizes);
        if (c.Id == 0x0866) {
            EXPECT_EQ(records[0].Body[12], 2);
            EXPECT_EQ(records[1].Body[12], 6);
        }
    }
}

// A sheet drawing of three pictures: three MSODRAWING records, each ending
// with its shape's ClientData and followed by its OBJ record; a header that
// straddles a record boundary reads back as one.
TEST(OfficeArtRecords, SheetDrawingsBreakAfterEveryClientDataAndReadHeadersAcrossRecords) {
    TWorkbookGlobals globals;
    const TEscherBytes stream = PictureDrawingStream(3);
    std::unique_ptr<TDrawing> drawing = LoadDrawing(globals, stream);
    TMemoryDataStream out;
    drawing->SaveToStream(out, TSaveData());
    EXPECT_EQ(out.Bytes, stream);

    // The same tree with its first record cut in the middle of a record header.
    const std::vector<TBiffRecord> records = SplitRecords(stream);
    TEscherBytes cut;
    const TEscherBytes& first = records[0].Body;
    AppendBiff(cut, 0x00EC, TEscherBytes(first.begin(), first.begin() + 20));
    AppendBiff(cut, 0x00EC, TEscherBytes(first.begin() + 20, first.end()));
    for (std::size_t i = 1; i < records.size(); ++i)
        AppendBiff(cut, records[i].Id, records[i].Body);
    std::unique_ptr<TDrawing> again = LoadDrawing(globals, cut);
    TMemoryDataStream out2;
    again->SaveToStream(out2, TSaveData());
    EXPECT_EQ(out2.Bytes, stream);
}

// Drawing 1 takes ids from 1,024, drawing 2 from 2,048; the 1,025th shape of
// drawing 1 opens a cluster at the end; a removed drawing's cluster is reused.
TEST(OfficeArtRecords, DrawingsAndShapesTakeIdsInClusters) {
    TDrawingGroup group(0x00EB, 0);
    group.EnsureRecords();
    TEscherDggRecord& dgg = *group.GetDgg();
    std::int32_t first = 0, second = 0;
    std::int64_t firstId = 0, secondId = 0;
    dgg.NewDrawing(first, firstId);
    dgg.NewDrawing(second, secondId);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(firstId, 1024);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(secondId, 2048);
    std::int64_t last = firstId;
    for (int i = 0; i < 1024; ++i)
        last = dgg.NewShapeId(first, last);
    EXPECT_EQ(last, 1024 + 1023);
    last = dgg.NewShapeId(first, last);
    EXPECT_EQ(last, 3072);
    EXPECT_EQ(dgg.GetShapeCount(), 1025u);
    EXPECT_EQ(dgg.GetSpidMax(), 3073u);
    EXPECT_EQ(dgg.GetClusterCount(), 4u);

    dgg.RemoveDrawing(first);
    std::int32_t third = 0;
    std::int64_t thirdId = 0;
    dgg.NewDrawing(third, thirdId);
    EXPECT_EQ(third, 3);
    EXPECT_EQ(thirdId, 1024);
    EXPECT_EQ(dgg.GetDrawingCount(), 2);
}

// The same picture on two shapes is one entry with two references; a picture
// of the same size and digest but other bytes is an entry of its own.
TEST(OfficeArtRecords, BlipStoreSharesEqualPictures) {
    TDrawingGroup group(0x00EB, 0);
    group.EnsureRecords();
    TEscherBStoreRecord& store = *group.GetBStore();
    auto entry = [&](std::uint8_t last) {
        TEscherBytes body(36, 0);
        body[0] = body[1] = 6;
        for (int i = 2; i < 18; ++i)
            body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        const TEscherBytes blip = {1, 2, 3, last};
        body.insert(body.end(), blip.begin(), blip.end());
        auto bse = std::make_unique<TEscherBSERecord>(MakeEscherHeader(0x0062, 0xF007, body.size()), nullptr, nullptr,
                                                      nullptr);
        bse->Data() = body;
        bse->SetLoadedAll();
        return bse;
    };
    TEscherBSERef a = store.AddEntry(entry(9));
    TEscherBSERef b = store.AddEntry(entry(9));
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(a->RefCount(), 2u);
    TEscherBSERef other = store.AddEntry(entry(8));
    EXPECT_NE(other.Get(), a.Get());
    EXPECT_EQ(store.Count(), 2);
    a = TEscherBSERef();
    EXPECT_EQ(b->RefCount(), 1u);
    b = TEscherBSERef();
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(group.BlipCount(), 1);
}

// A text of 5,000 characters with one above U+00FF goes out as UTF-16 in two
// text records; "abc" without runs gets a leading and a closing run.
TEST(OfficeArtRecords, TextObjectsSplitTheirTextAndCloseTheirRuns) {
    const struct {
        std::u16string Text;
        std::vector<std::size_t> ContinueSizes;
        std::uint8_t Flag;
    } cases[] = {
        {std::u16string(4999, u'a') + u"\u0142", {8223, 1779, 16}, 1},
        {u"abc", {4, 16}, 0},
        {u"", {}, 0},
    };
    TWorkbookGlobals globals;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.size());
        TTXO txo;
        txo.SetText(TRichString(c.Text));
        TMemoryDataStream out;
        TSaveData saveData;
        saveData.Globals = &globals;
        txo.SaveToStream(out, saveData);
        EXPECT_EQ(txo.TotalSize(nullptr), static_cast<std::int64_t>(out.Bytes.size()));
        const std::vector<TBiffRecord> records = SplitRecords(out.Bytes);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].Id, 0x01B6);
        std::vector<std::size_t> sizes;
        for (std::size_t i = 1; i < records.size(); ++i)
            sizes.push_back(records[i].Body.size());
        EXPECT_EQ(sizes, c.ContinueSizes);
        if (!sizes.empty()) {
            EXPECT_EQ(records[1].Body[0], c.Flag);
        }

        // Read back: the same text and the flags of a new text object.
        TTXO back;
        auto head = std::make_unique<TxBaseRecord>(0x01B6, records[0].Body);
        TxBaseRecord* link = head.get();
        for (std::size_t i = 1; i < records.size(); ++i) {
            link->AddContinue(std::make_unique<TContinueRecord>(0x3C, records[i].Body));
            link = link->Continue.get();
        }
        back.LoadFromStream({&globals.GetFonts(), nullptr, nullptr}, *head);
        EXPECT_EQ(back.GetText().Value(), c.Text);
        EXPECT_EQ(back.GetFlags(), 0x0212);
        EXPECT_EQ(back.GetHAlign(), 1);
    }
}

// The OBJ record keeps its subrecords: reserved common-data bytes come back
// as zeros, a formula block of an odd length gets its padding byte, and
// ftEnd with what follows it stays raw.
TEST(OfficeArtRecords, ObjRecordsKeepTheirSubrecords) {
    TEscherBytes body = {0x15, 0x00, 0x12, 0x00, 0x08, 0x00, 0x01, 0x00, 0x11, 0x60};
    body.insert(body.end(), 12, 0xAB);
    // ftMacro with =A1 (tRef, 5 token bytes): cbFmla 12 is 11 rounded up.
    const TEscherBytes macro = {0x04, 0x00, 0x0C, 0x00, 0x05, 0x00, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
    body.insert(body.end(), macro.begin(), macro.end());
    body.insert(body.end(), {0, 0, 0, 0});
    TFunctionCache cache;
    std::unique_ptr<TObjRecord> obj = TObjRecord::Create(body, &cache, nullptr);
    EXPECT_EQ(obj->GetObjectType(), 8);
    EXPECT_EQ(obj->GetObjectId(), 1);
    EXPECT_EQ(obj->GetCmoFlags(), 0x6011);
    EXPECT_EQ(obj->SubrecordCount(), 3);
    EXPECT_NE(obj->FindFormulaSubrecord(4), nullptr);
    EXPECT_EQ(obj->GetCheckState(), 2);
    TMemoryDataStream out;
    obj->SaveToStream(out, TSaveData(), 0);
    TEscherBytes expected = body;
    std::fill(expected.begin() + 10, expected.begin() + 22, 0);
    ASSERT_EQ(out.Bytes.size(), 4 + expected.size());
    EXPECT_EQ(TEscherBytes(out.Bytes.begin() + 4, out.Bytes.end()), expected);
    EXPECT_EQ(obj->TotalSize(), static_cast<std::int32_t>(out.Bytes.size()));
}

// Damaged drawing records give the engine's errors.
TEST(OfficeArtRecords, DamagedDrawingRecordsRaiseTheEnginesError) {
    const TEscherBytes cmo = ObjBody(8, 1);
    const TEscherBytes endOnly = {0, 0, 0, 0};
    TEscherBytes twice = TEscherBytes(cmo.begin(), cmo.end() - 4);
    twice.insert(twice.end(), cmo.begin(), cmo.end());
    TEscherBytes pastBody = TEscherBytes(cmo.begin(), cmo.end() - 4);
    pastBody.insert(pastBody.end(), {0x07, 0x00, 0x40, 0x00, 0xFF, 0xFF});

    auto loadWithObj = [](const TEscherBytes& objBody) {
        TWorkbookGlobals globals;
        LoadDrawing(globals, SheetDrawingStream(DgContainer(ShapeContainer(1025, true)),
                                                [&](TEscherBytes& s, std::int32_t) { AppendBiff(s, 0x5D, objBody); }));
    };
    auto loadTree = [](const TEscherBytes& tree, std::uint16_t clientId) {
        TWorkbookGlobals globals;
        LoadDrawing(globals, SheetDrawingStream(tree, [&](TEscherBytes& s, std::int32_t) {
                        AppendBiff(s, clientId, clientId == 0x5D ? ObjBody(8, 1) : TEscherBytes(18, 0));
                    }));
    };
    // A shape whose length runs past its drawing container.
    TEscherBytes tooLong = DgContainer(ShapeContainer(1025, true));
    tooLong[tooLong.size() - 12 - 4] = 0x7F;
    // A TXO whose runs reach past its CONTINUE records.
    auto txoRunsPastData = [] {
        TWorkbookGlobals globals;
        TEscherBytes body(18, 0);
        body[10] = 3;  // three characters
        body[12] = 16; // two runs
        auto head = std::make_unique<TxBaseRecord>(0x01B6, body);
        head->AddContinue(std::make_unique<TContinueRecord>(0x3C, TEscherBytes{0, 'a', 'b', 'c'}));
        TTXO txo;
        txo.LoadFromStream({&globals.GetFonts(), nullptr, nullptr}, *head);
    };
    // A Dgg record whose cluster count names entries past its body.
    auto dggPastBody = [] {
        TWorkbookGlobals globals;
        TEscherBytes dgg(16, 0);
        dgg[4] = 5;
        TEscherBytes stream;
        AppendBiff(stream, 0xEB, EscherRecord(0x000F, 0xF000, EscherRecord(0, 0xF006, dgg)));
        AppendBiff(stream, 0x0A, {});
        TMemoryRecordLoader loader(stream);
        DrawingGroupFor(globals, 0xEB).LoadFromStream(loader, loader.LoadRawRecord(), false);
    };
    const struct {
        const char* What;
        std::function<void()> Load;
        TEngineError Error;
    } cases[] = {
        {"OBJ without ftCmo", [&] { loadWithObj(endOnly); }, TEngineError::FileInvalid},
        {"OBJ with ftCmo twice", [&] { loadWithObj(twice); }, TEngineError::FileInvalid},
        {"OBJ subrecord past its body", [&] { loadWithObj(pastBody); }, TEngineError::FileInvalid},
        {"record past its container", [&] { loadTree(tooLong, 0x5D); }, TEngineError::FileInvalid},
        {"TXO where an OBJ belongs", [&] { loadTree(DgContainer(ShapeContainer(1025, true)), 0x1B6); },
         TEngineError::DrawingRecordUnsupported},
        {"TXO runs past its records", txoRunsPastData, TEngineError::RecordReadError},
        {"cluster table past the Dgg", dggPastBody, TEngineError::FileInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            c.Load();
            ADD_FAILURE() << "no error";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), c.Error);
        }
    }
}
