/*
 * Copies vector datasets with CopyDatasetLocal, within one data source and into a second one that
 * has a password, and checks what each attempt leaves in memory and on disk. Fill builds the
 * source through a recordset; a test then copies it and compares dumps or query answers of both
 * sides. Where a copy is refused, cancelled, cut off or fails, ExpectNone searches the target for
 * leftovers. Reopen closes and opens both data sources, so that the checks after it see what was
 * stored, and dataset pointers taken before it must be fetched again by name. The last test covers
 * Append, which adds chosen records to an existing dataset.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "kvt/datasource/testing/dataset_dump.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/storage/folder.h"
#include "platform/ui/progress_sink.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/test_clock.h"

using dstest::Dump;
using dstest::Probe;
using dstest::Text;

namespace {

const CRect2D kBounds(0, 0, 100, 100);
// Fill gives these records the codes 100 to 105 under IDs 1 to 6, deletes ID 2 and edits ID 4, so
// the count cannot go below 4. The append test also spells out the codes it expects from 103 up.
constexpr int kRecords = 6;

// Null for a null dataset or one of another class. Many tests dereference the result at once, so
// they need the dataset to exist.
CKvtDatasetVectorPlus* Vector(CVrDataset* d) {
    return dynamic_cast<CKvtDatasetVectorPlus*>(d);
}

// A dataset of the type with fields of every kind of setting, an index, a sign, records added through a
// recordset, one deleted and one edited.
void Fill(CKvtDataSourcePlus& ds, const char* name, int32_t type, long options = 0,
          vrtest::TestClock* clock = nullptr) {
    auto* d = Vector(ds.CreateDataset(name, type, options, kBounds));
    ASSERT_NE(d, nullptr) << name;
    CVrFieldInfos fields;
    fields.AddField("Name", dbText, 40, 0, TRUE, FALSE, "\"none\"");
    fields.AddField("Code", dbLong, 4, 0, FALSE, FALSE, "7");
    fields.AddField("Value", dbDouble, 8, 0, FALSE, FALSE, "");
    fields.AddField("Note", dbMemo, 0, 0, FALSE, TRUE, "");
    // Caption and format are set on the descriptors before CreateFields takes them, so the dumps
    // have more than names and types to compare.
    fields.GetAt(0).m_strCaption = "Name of it";
    fields.GetAt(2).m_strFormat = "0.00";
    ASSERT_TRUE(d->CreateFields(fields));
    ASSERT_TRUE(d->CreateIndex("Code", "CodeIndex"));
    ASSERT_TRUE(d->SetFieldSign("Code", CDatasetVector::SignEdgeID));
    d->SetDescription(CString("about ") + name);

    CVrQueryDef def;
    // A tabular dataset is queried for its attributes only; the other types keep the default
    // options.
    if (type == CElemDatasetInfo::Tabular) def.m_nOptions = CVrQueryDef::Attribute;
    CVrRecordset* rs = d->Query(def);
    ASSERT_NE(rs, nullptr);
    for (int i = 0; i < kRecords; ++i) {
        std::unique_ptr<CElemGeometry> g = rstest::Sample(type, i);
        ASSERT_GT(rs->AddNew(g.get()), 0) << name;
        ASSERT_TRUE(
            rs->SetFieldValue(CString("Name"), COleVariant(CString(("n" + std::to_string(i)).c_str()))));
        ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(long(100 + i), VT_I4)));
        // Odd records get a value, 0.25, 0.75 and 1.25 for 1, 3 and 5, while even ones get none,
        // so a copy has to carry both set and unset fields.
        if (i % 2) {
            ASSERT_TRUE(rs->SetFieldValue(CString("Value"), COleVariant(i * 0.25)));
        }
        ASSERT_GT(rs->Update(), 0) << name;
    }
    // The changes come later than the adds, so that a moment sees the first versions.
    if (clock) clock->Advance(10);
    // ID 2 is the record with code 101. From here the codes left are 100 and 102 to 105.
    ASSERT_TRUE(rs->SeekID(2));
    ASSERT_TRUE(rs->Delete());
    ASSERT_TRUE(rs->SeekID(4));
    ASSERT_TRUE(rs->Edit());
    ASSERT_TRUE(rs->SetFieldValue(CString("Note"), COleVariant(CString("edited"))));
    // The recordset holds the edited geometry until the update.
    std::unique_ptr<CElemGeometry> moved = rstest::Sample(type, 40);
    if (moved) {
        ASSERT_TRUE(rs->SetGeometry(*moved));
    }
    ASSERT_GT(rs->Update(), 0);
    // Ends the use of rs. The history test later counts the recordsets on the source and relies on
    // Fill leaving none.
    d->ReleaseAllRecordsets();
    // The build is tried for every type, as it stands first in the condition, but a tabular
    // dataset may answer false.
    ASSERT_TRUE(d->BuildSpatialIndex(VrSpatialIndexInfo()) || type == CElemDatasetInfo::Tabular);
}

struct Kind {
    const char* name;
    int32_t type;
    long options;
};

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (const rstest::DatasetKind& k : rstest::MainKinds()) kinds.push_back({k.name, k.type, 0});
    // The main kinds are all created with options 0; these two add the options for kept history
    // and zipped geometry. Each name becomes a dataset name in the same data source, so it must
    // differ from the others.
    kinds.push_back({"History", CElemDatasetInfo::Region, long(CElemDatasetInfo::kOptSequence)});
    kinds.push_back({"Zipped", CElemDatasetInfo::Line, long(CElemDatasetInfo::kOptZipped)});
    return kinds;
}

class CopyDataset : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(source.Create(Path("a").c_str(), 0, ""), 1);
        ASSERT_EQ(guarded.Create(Path("b").c_str(), 0, "secret"), 1);
    }
    std::string Path(const char* name) const { return dir.file(name) + ".kvt"; }
    // Both are closed before either is opened again, with the same passwords SetUp used.
    void Reopen() {
        source.Close();
        guarded.Close();
        ASSERT_EQ(source.Open(Path("a").c_str(), 0u, ""), 1);
        ASSERT_EQ(guarded.Open(Path("b").c_str(), 0u, "secret"), 1);
    }
    // The dataset of that name is gone from the list, the store and the attribute database.
    static void ExpectNone(Probe& ds, const char* name) {
        EXPECT_EQ(ds.GetDataset(name), nullptr);
        EXPECT_FALSE(ds.m_pDatasetsFolder->FindSubFolder(name));
        EXPECT_EQ(ds.m_Database.GetCatalog().Find(name), nullptr);
        // Asks the table of field descriptions directly, since its rows could outlive the table
        // they describe. The name is spliced into the SQL between single quotes, so it must not
        // contain one.
        CJetQuery rows(ds.m_Database,
                       CString("SELECT VrID FROM [VrFieldInfo] WHERE VrTableName = '") + name + "'");
        EXPECT_FALSE(rows.Step());
    }

    // Declared before the data sources and therefore destroyed after them, so the directory
    // outlasts the objects that work on files in it.
    vrtest::TempDir dir;
    Probe source;
    Probe guarded;
};

TEST_F(CopyDataset, EveryMainTypeCopiesWithinAndBetweenDataSourcesAndAnswersAsTheSource) {
    vrtest::TestClock clock(2024, 3, 1, 12, 0, 0);
    const std::vector<Kind> kinds = Kinds();
    for (const Kind& k : kinds) {
        Fill(source, k.name, k.type, k.options, &clock);
    }
    ASSERT_EQ(source.SaveInfo(), 1);
    std::map<std::string, std::string> before;
    // The dumps are taken before any copying, so the comparison at the end also shows whether
    // copying changed the source.
    for (const Kind& k : kinds) before[k.name] = Dump(*Vector(source.GetDataset(k.name)));

    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        CVrDataset* from = source.GetDataset(k.name);
        // The source is closed on purpose: the copy has to open it by itself, and it stays open
        // afterwards.
        from->Close();
        ASSERT_NE(source.CopyDatasetLocal(from, CString(k.name) + "Copy", 0, -1), nullptr);
        EXPECT_TRUE(from->IsOpen());
        // The same name is free in the other data source, whereas the copy beside its source needs
        // the suffix because a name in use is refused.
        ASSERT_NE(guarded.CopyDatasetLocal(from, k.name, 0, -1), nullptr);
    }
    Reopen();
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Dump(*Vector(source.GetDataset(k.name))), before[k.name]);
        EXPECT_EQ(Dump(*Vector(source.GetDataset(CString(k.name) + "Copy"))), before[k.name]);
        EXPECT_EQ(Dump(*Vector(guarded.GetDataset(k.name))), before[k.name]);
    }
}

TEST_F(CopyDataset, AHistoryCopyAnswersAQueryAtAMomentAsTheSource) {
    vrtest::TestClock clock(2024, 3, 1, 12, 0, 0);
    Fill(source, "History", CElemDatasetInfo::Point, long(CElemDatasetInfo::kOptSequence), &clock);
    auto* from = Vector(source.GetDataset("History"));
    // A recordset the host holds on the source outlives the copy.
    CVrRecordset* held = from->Query(CVrQueryDef());
    ASSERT_NE(held, nullptr);
    auto* copy = Vector(guarded.CopyDatasetLocal(from, "History", 0, -1));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(held->MoveFirst());
    EXPECT_EQ(held->GetID(), 1);
    // The one recordset is the held one; any that the copy opened on the source must be released
    // by now.
    EXPECT_EQ(from->GetRecordsets().GetSize(), 1);
    EXPECT_EQ(copy->GetRegistSequenceTime(), from->GetRegistSequenceTime());
    EXPECT_EQ(copy->GetLUSequenceTime(), from->GetLUSequenceTime());
    CVrQueryDef def;
    // Five seconds past the clock's start: after the adds, and before the delete and the edit,
    // which Fill makes once it has advanced the clock by 10.
    def.m_time = COleDateTime(2024, 3, 1, 12, 0, 5);
    std::vector<std::string> seen[2];
    for (int i = 0; i < 2; ++i) {
        CVrRecordset* rs = (i ? copy : from)->Query(def);
        ASSERT_NE(rs, nullptr);
        // MoveFirst answers 0 when it finds no record, which ends the loop before anything is
        // read.
        for (int ok = rs->MoveFirst(); ok && !rs->IsEOF(); ok = rs->MoveNext()) {
            COleVariant code;
            ASSERT_TRUE(rs->GetFieldValue(CString("Code"), code));
            seen[i].push_back(std::to_string(rs->GetID()) + ":" + Text(code));
        }
    }
    // At that moment every record answers in its first version: the edited one as its retired copy.
    EXPECT_EQ(seen[0].size(), size_t(kRecords));
    // Two empty answers would be equal as well, which is why the size of the first is checked
    // before this.
    EXPECT_EQ(seen[1], seen[0]);
}

TEST_F(CopyDataset, RefusalsAnswerNullAndCreateNothing) {
    Fill(source, "Points", CElemDatasetInfo::Point);
    CVrDataset* from = source.GetDataset("Points");
    EXPECT_EQ(source.CopyDatasetLocal(nullptr, "Other", 0, -1), nullptr);
    EXPECT_EQ(source.CopyDatasetLocal(from, "Points", 0, -1), nullptr);
    EXPECT_EQ(source.CopyDatasetLocal(from, "Bad[name]", 0, -1), nullptr);
    // Only this name can be searched for here, because "Points" belongs to the source dataset
    // itself.
    ExpectNone(source, "Other");
    ASSERT_EQ(source.SaveInfo(), 1);

    // Closed first, so that the read-only data source below is the only one in this test open on
    // that pair.
    guarded.Close();
    Probe readOnly;
    ASSERT_EQ(readOnly.Open(Path("b").c_str(), CVrDataSource::kOptReadOnly, "secret"), 1);
    EXPECT_EQ(readOnly.CopyDatasetLocal(from, "Points", 0, -1), nullptr);
    readOnly.Close();
    // The same call on a closed data source must also answer null.
    EXPECT_EQ(readOnly.CopyDatasetLocal(from, "Points", 0, -1), nullptr);
}

TEST_F(CopyDataset, ACancelledCopyLeavesNothingBehind) {
    Fill(source, "Network", CElemDatasetInfo::Network);
    VrScriptedProgress script;
    // The script lives on the stack, so the previous sink has to be put back before the test ends.
    // The check in between is an EXPECT, which does not return early and skip that step.
    VrProgressSink* previous = VrSetProgressSink(&script);
    script.CancelAfterChecks(1);
    EXPECT_EQ(guarded.CopyDatasetLocal(source.GetDataset("Network"), "Network", 1, -1), nullptr);
    VrSetProgressSink(previous);
    // Shows that the copy got as far as asking about cancelling, so the null above is not a
    // refusal made earlier.
    EXPECT_GT(script.Checks(), 0);
    ExpectNone(guarded, "Network");
    // Looked up as well because a network has its nodes in a dataset of its own, named after it
    // with this suffix.
    ExpectNone(guarded, "Network_Node");
    Reopen();
    ExpectNone(guarded, "Network");
    ExpectNone(guarded, "Network_Node");
}

TEST_F(CopyDataset, ACopyOfADamagedSourceFailsAndLeavesNothingBehind) {
    Fill(source, "Lines", CElemDatasetInfo::Line);
    auto* from = Vector(source.GetDataset("Lines"));
    ASSERT_TRUE(from->Open());
    // Record 5 points past the end of its stream.
    EXPECT_TRUE(from->SetGeoPosByIndex(4, long(from->GetGeometryFile()->GetLength()) + 100));
    EXPECT_EQ(guarded.CopyDatasetLocal(from, "Lines", 0, -1), nullptr);
    EXPECT_EQ(source.CopyDatasetLocal(from, "LinesCopy", 0, -1), nullptr);
    ExpectNone(guarded, "Lines");
    ExpectNone(source, "LinesCopy");
    // The bad position is meant for memory only. Both flags are cleared before Reopen closes the
    // source, so that it does not count as a change to save.
    from->SetModifiedFlag(0);
    from->GetDatasetInfo().SetModifiedFlag(false);
    Reopen();
    ExpectNone(guarded, "Lines");
    ExpectNone(source, "LinesCopy");
}

TEST_F(CopyDataset, ACopyCutOffOrOutOfRoomLeavesNothingInThePair) {
    auto* many = Vector(source.CreateDataset("Many", CElemDatasetInfo::Point, 0, kBounds));
    ASSERT_NE(many, nullptr);
    ASSERT_TRUE(many->CreateField("Name", dbText, 200, 0));
    CVrRecordset* rs = many->Query(CVrQueryDef());
    ASSERT_NE(rs, nullptr);
    for (int i = 0; i < 3000; ++i) {
        // Keeps the points inside kBounds: x runs from 0 to 99, and y ends at 2999 / 30, just
        // under 100.
        CGeoPoint p(CPoint2D(i % 100, i / 30.0));
        ASSERT_GT(rs->AddNew(&p), 0);
        ASSERT_TRUE(
            rs->SetFieldValue(CString("Name"), COleVariant(CString(std::string(150, 'a' + i % 26).c_str()))));
        ASSERT_GT(rs->Update(), 0);
    }
    // Saved and closed in this process first, since each child below opens the two pairs for
    // itself.
    ASSERT_EQ(source.SaveInfo(), 1);
    source.Close();
    guarded.Close();
    const std::string a = Path("a"), b = Path("b");

    // Killed at the dialog's first question, in the middle of the copy.
    struct Killer : VrProgressSink {
        // _exit ends the process at once, without running destructors, so neither data source gets
        // to close or undo anything.
        bool IsCanceled(int) override { _exit(0); }
    };
    const std::string killed = vrtest::RunInChild([&] {
        Probe from, to;
        if (from.Open(a.c_str(), 0u, "") != 1 || to.Open(b.c_str(), 0u, "secret") != 1)
            return std::string("open");
        Killer killer;
        VrSetProgressSink(&killer);
        // Progress is switched on here because Killer acts only when the copy asks whether it was
        // cancelled.
        to.CopyDatasetLocal(from.GetDataset("Many"), "Killed", 1, -1);
        return std::string("the copy was not cut off");
    });
    // The child must neither fail to open the pairs nor come back from the copy; either would hand
    // back one of these two strings.
    EXPECT_NE(killed, "open");
    EXPECT_NE(killed, "the copy was not cut off");

    // No room to grow the files: the copy fails and takes itself back.
    const std::string full = vrtest::RunInChild([&] {
        Probe from, to;
        if (from.Open(a.c_str(), 0u, "") != 1 || to.Open(b.c_str(), 0u, "secret") != 1)
            return std::string("open");
        std::string failures;
        {
            // The limit holds for this inner block only, so Close below runs with the files free
            // to grow again.
            vrtest::FileSizeLimit limit(b);
            if (!limit.error().empty()) return limit.error();
            // Each thing that goes wrong adds its own words, so a failing run names all of them at
            // once.
            if (to.CopyDatasetLocal(from.GetDataset("Many"), "Full", 0, -1)) failures += "copied; ";
            if (to.GetDataset("Full")) failures += "still listed; ";
        }
        to.Close();
        return failures;
    });
    EXPECT_EQ(full, "");

    ASSERT_EQ(guarded.Open(b.c_str(), 0u, "secret"), 1);
    ExpectNone(guarded, "Killed");
    ExpectNone(guarded, "Full");
    EXPECT_EQ(dstest::CheckOpenPair(guarded), "");
    ASSERT_EQ(source.Open(a.c_str(), 0u, ""), 1);
    // The name that failed for lack of room is used again: the copy now succeeds, so the failed
    // attempt does not block it.
    EXPECT_NE(guarded.CopyDatasetLocal(source.GetDataset("Many"), "Full", 0, -1), nullptr);
}

TEST_F(CopyDataset, APartOfADatasetIsAppendedRecordByRecordUnderNewIDs) {
    Fill(source, "Points", CElemDatasetInfo::Point);
    auto* from = Vector(source.GetDataset("Points"));
    auto* into = Vector(source.CreateDataset("Into", CElemDatasetInfo::Point, 0, kBounds));
    ASSERT_NE(into, nullptr);
    // The target has just this one field, while the records appended to it also carry a name, a
    // value and a note.
    ASSERT_TRUE(into->CreateField("Code", dbLong, 4, 0));
    CVrQueryDef def;
    // Matches codes 103, 104 and 105, which are IDs 4, 5 and 6 in the source. The edit of ID 4
    // changed its note and geometry but not its code.
    def.m_strFilter = "Code >= 103";
    CVrRecordset* part = from->Query(def);
    ASSERT_NE(part, nullptr);
    ASSERT_TRUE(into->Append(part, 0, CString(), CRect2D(0, 0, 0, 0)));
    CVrRecordset* added = into->Query(CVrQueryDef());
    ASSERT_NE(added, nullptr);
    std::vector<std::pair<long, long>> got;
    for (int ok = added->MoveFirst(); ok && !added->IsEOF(); ok = added->MoveNext()) {
        COleVariant code;
        ASSERT_TRUE(added->GetFieldValue(CString("Code"), code));
        got.emplace_back(added->GetID(), code.lVal);
    }
    // The IDs start at 1 in the empty target instead of carrying on as 4, 5 and 6, and the records
    // keep their order.
    EXPECT_EQ(got, (std::vector<std::pair<long, long>>{{1, 103}, {2, 104}, {3, 105}}));
}

}  // namespace
