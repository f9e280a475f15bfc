/*
 * Exercises deleting, restoring and bulk deleting records through a recordset, and checks after
 * each step that the stores behind it agree: attribute rows, the ID/position index, geometry
 * records, the spatial index and the counts. The fixture builds a dataset whose record i has ID i
 * and sits at index position i - 1, so many expected values differ by one between IDs and
 * positions. A typical test saves the current record into an undo table, deletes it, and later
 * hands that table's row to Restore. Saving has to come first, because it reads the values from
 * the live record. Small helpers read each store directly, so a result does not rest on the
 * recordset's own answers alone.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <set>

#include "kvt/recordset/testing/recordset_probe.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/base/main_window.h"
#include "platform/dao/dao_tabledef.h"

namespace {

using rstest::Square;

using rstest::Host;

// The using declaration makes Restore callable from the tests, and the inherited constructors let
// a probe be built straight from a dataset pointer.
class Probe : public rstest::Probe {
public:
    using CKvtRecordsetPlus::Restore;
    using rstest::Probe::Probe;
};

// The name serves as the dataset's name, as the table name in SQL and as the ending of the undo
// table's name, so it has to be unique within one host.
struct Kind {
    const char* name;
    int32_t type;
    std::function<std::unique_ptr<CElemGeometry>(int)> make;  // record i; null for an attribute table
};

// The order matters: Regions() picks its entry by index 4. The list is static, so references into
// it stay valid for the whole run.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"Table", 0, [](int) { return nullptr; }},
        {"Points", 1, [](int i) { return std::make_unique<CGeoPoint>(CPoint2D(10.0 * i, 5)); }},
        {"Lines", 3,
         [](int i) {
             auto l = std::make_unique<CGeoLine>();
             l->AddPart({{10.0 * i, 0}, {10.0 * i + 4, 3}, {10.0 * i + 8, 1}});
             return l;
         }},
        {"Network", 4,
         [](int i) {
             auto l = std::make_unique<CGeoLine>();
             l->AddPart({{10.0 * i, 0}, {10.0 * i + 6, 6}});
             return l;
         }},
        {"Regions", 5, [](int i) { return Square(10.0 * i, 0, 4); }},
        {"Routes", 35,
         [](int i) {
             auto l = std::make_unique<CGeoLineM>();
             l->AddPart({{10.0 * i, 0, 0}, {10.0 * i + 5, 0, 5}});
             return l;
         }},
        {"Points3D", 101, [](int i) { return std::make_unique<CGeoPointZ>(CPoint3D(10.0 * i, 1, -i)); }},
        {"Lines3D", 103,
         [](int i) {
             auto l = std::make_unique<CGeoLineZ>();
             l->AddPart({{10.0 * i, 0, 1}, {10.0 * i + 3, 4, 2}});
             return l;
         }},
        {"Regions3D", 105,
         [](int i) {
             auto r = std::make_unique<CGeoRegionZ>();
             r->AddPart({{10.0 * i, 0, 1}, {10.0 * i + 4, 0, 2}, {10.0 * i + 4, 4, 3}});
             return r;
         }},
        // Triangle i joins the vertices 3i - 3 to 3i - 1 of the vertex child.
        {"Tin", 139, [](int i) { return std::make_unique<CGeoPoint3>(3 * i - 3, 3 * i - 2, 3 * i - 1); }},
        {"Styled", 149, [](int i) { return Square(10.0 * i, 20, 3); }},
    };
    return kinds;
}

// Every change message the main window receives, as (VrID, action).
class Messages {
public:
    // The listener captures this, so the destructor has to clear it before the object goes;
    // otherwise a later message would write into a dead vector.
    Messages() {
        VrSetMainWindowListener([this](UINT message, WPARAM w, LPARAM l) -> LRESULT {
            // The LPARAM is a pointer to a notice only for this message. The action is copied out
            // during the call, so the pointer is not kept.
            if (message == CKvtRecordsetPlus::kChangeMessage)
                got.push_back({long(w), reinterpret_cast<const CKvtRecordsetPlus::ChangeNotice*>(l)->action});
            return 0;
        });
    }
    ~Messages() { VrSetMainWindowListener({}); }
    std::vector<std::pair<long, int32_t>> got;
};

// This moves the recordset and leaves it at EOF, so a caller that needs a current record
// afterwards has to position it again.
std::vector<long> Walk(CVrRecordset& r) {
    std::vector<long> out;
    for (r.MoveFirst(); !r.IsEOF(); r.MoveNext()) out.push_back(r.GetID());
    return out;
}

// The entries are index positions, not IDs: record 2 shows up as 1. The query rectangle is far
// larger than any test shape, and both result lists are merged because either may hold an entry.
std::set<LONG> QuadTreeEntries(CKvtDatasetVectorPlus& d) {
    std::vector<LONG> certain, maybe;
    d.GetQTreeManager().Query(CRect2D(-1e9, 1e9, 1e9, -1e9), certain, maybe);
    std::set<LONG> all(certain.begin(), certain.end());
    all.insert(maybe.begin(), maybe.end());
    return all;
}

std::vector<uint8_t> StreamBytes(CVrssFile* f, long at, size_t n) {
    std::vector<uint8_t> b(n);
    f->Seek(at, CVrssFile::begin);
    // A short read shrinks the result, so a caller comparing or indexing the bytes notices missing
    // data instead of seeing padding zeros.
    b.resize(f->Read(b.data(), UINT(n)));
    return b;
}

uint32_t HeaderFlags(CKvtDatasetVectorPlus& d, long offset) {
    std::vector<uint8_t> h = StreamBytes(d.GetGeometryFile(), offset, 16);
    // The flags are read as four bytes at 8 to 11, lowest first: 01 00 00 00 gives 1. With fewer
    // bytes read, at() throws and the test fails.
    return uint32_t(h.at(8)) | uint32_t(h.at(9)) << 8 | uint32_t(h.at(10)) << 16 | uint32_t(h.at(11)) << 24;
}

// The question goes to the database itself, past the recordset. The answer is 0 for a deleted row
// and would be 2 if a restore had doubled it.
long RowCount(Host& host, const CString& table, long id) {
    CString sql;
    sql.Format("SELECT VrID FROM [%s] WHERE VrID = %ld", table.c_str(), id);
    return long(vectest::Rows(host.Db(), sql).size());
}

CVrQueryDef Everything(CKvtDatasetVectorPlus& d) {
    CVrQueryDef def;
    // An attribute table has no geometry to ask for, so its query is limited to the attributes.
    def.m_nOptions = d.HasGeometry() ? CVrQueryDef::Both : CVrQueryDef::Attribute;
    return def;
}

// The host's undo of a deletion: the record's values under the table's column names and its position in
// the ID/position index, kept in a table of their own.
void SaveForUndo(CDaoDatabase& db, CVrRecordset& r, const CString& table, long position) {
    // The recordset must stand on the record to be saved. A failed ASSERT in here leaves only this
    // helper, and the calling test runs on.
    CVrFieldInfos fields;
    ASSERT_TRUE(r.GetFieldInfos(fields, CVrQueryDef::Primary));
    CDaoTableDef def(&db);
    def.Create(table);
    for (int i = 0; i < fields.GetSize(); ++i)
        def.CreateField(fields[i].m_strName, fields[i].m_nType, fields[i].m_lSize, 0);
    // The position is counted from 0, so record 2 of an untouched dataset is saved with 1. Restore
    // is given the ID separately, and the two must belong together.
    def.CreateField("vrObjIndexPos", dbLong, 4, 0);
    def.Append();
    CDaoRecordset rows(&db);
    rows.Open(dbOpenDynaset, CString("SELECT * FROM [") + table + "]");
    rows.AddNew();
    // Fields are matched by their index in the field list that also created the columns, so both
    // loops have to use the same list.
    for (int i = 0; i < fields.GetSize(); ++i) {
        COleVariant v;
        ASSERT_TRUE(r.GetFieldValue(long(i), v));
        rows.SetFieldValue(fields[i].m_strName, v);
    }
    rows.SetFieldValue("vrObjIndexPos", COleVariant(LONG(position)));
    rows.Update();
    rows.Close();
}

class DeleteRestore : public ::testing::Test {
protected:
    // A dataset of the kind with records 1 to n added through a recordset (Code = 10 * ID).
    CKvtDatasetVectorPlus* MakeWith(const Kind& k, int n) {
        CKvtDatasetVectorPlus* d = host.Make(k.name, k.type);
        // gtest's ASSERT macros need a void function, so a failure is recorded with EXPECT and
        // null is returned. The tests check for null before going on.
        EXPECT_NE(d, nullptr);
        if (!d) return nullptr;
        Host::AddUserFields(*d);
        // A TIN's triangles refer to vertices by number, so the vertex child is filled first, with
        // three vertices for each triangle.
        if (CKvtDatasetVectorPlus* vertices = d->GetTinVertexDataset()) {
            Probe v(vertices);
            CVrQueryDef def;
            def.m_nOptions = CVrQueryDef::Both;
            EXPECT_TRUE(v.Create(def));
            for (int i = 0; i < 3 * n; ++i) {
                CGeoPointGL vertex;
                // The integer division groups the vertices by triangle. For i = 4 the point is x =
                // 10 * (1 + 1) + 1 = 21, y = 0, which belongs to the second triangle.
                vertex.SetPoint3D({10.0 * (i / 3 + 1) + i % 3, double(i % 2), 1});
                EXPECT_EQ(v.AddNew(&vertex), i + 1);
                EXPECT_EQ(v.Update(), i + 1);
            }
        }
        Probe r(d);
        EXPECT_TRUE(r.Create(Everything(*d)));
        for (int i = 1; i <= n; ++i) {
            // An attribute table pushes a null here too, so each record adds exactly one entry and
            // the list can be indexed from its end.
            geometries.push_back(k.make(i));
            long id = r.AddNew(geometries.back().get());
            EXPECT_EQ(id, i);
            EXPECT_TRUE(r.SetFieldValue("Code", COleVariant(LONG(10 * i))));
            EXPECT_TRUE(r.SetFieldValue("Name", COleVariant(CString("r") + std::to_string(i).c_str())));
            EXPECT_EQ(r.Update(), id);
        }
        return d;
    }
    // The caller has to replace its old dataset pointer with the one returned. The tests let their
    // recordsets go out of scope before they call this.
    CKvtDatasetVectorPlus* Reopen(const char* name) {
        host.Reopen();
        CKvtDatasetVectorPlus* d = host.Get(name);
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_TRUE(d->Open());
        }
        return d;
    }

    // Members are destroyed in reverse order, so the host is gone before the directory it was
    // given is removed.
    vrtest::TempDir dir;
    Host host{dir};
    // Owns the shapes passed to AddNew as raw pointers. The fixture outlives the recordsets local
    // to a test body, and growing the vector moves only the pointers, not the shapes.
    std::vector<std::unique_ptr<CElemGeometry>> geometries;
};

// Deleting the middle record of three and restoring it, on every main type, with the stores checked after
// each step and after a save and reopen.
TEST_F(DeleteRestore, DeleteSaveReopenRestoreOnEveryMainType) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        CKvtDatasetVectorPlus* d = MakeWith(k, 3);
        ASSERT_NE(d, nullptr);
        const bool spatial = d->HasGeometry();
        // Taken while the record is live: the deletion has to keep this offset in the index, and
        // the restore has to bring the record back at the same place.
        const long offset = spatial ? d->GetGeoPosByIndex(1) : -1;
        // Only records without a fixed size are checked for flags in a header. For fixed-size
        // kinds the test expects the first 12 bytes to stay as they were.
        const bool header = spatial && CGeoRecordFormat::Of(d->GetDatasetInfo()).FixedSize() == 0;
        std::vector<uint8_t> before;
        std::set<LONG> indexed, withoutSecond;
        if (spatial) {
            before = StreamBytes(d->GetGeometryFile(), offset, 12);
            indexed = QuadTreeEntries(*d);
            // Vertex numbers carry no bounds of their own: a TIN's triangles enter the tree when restored.
            if (k.type != 139) {
                EXPECT_EQ(indexed, (std::set<LONG>{0, 1, 2}));
            }
            // Two expected states are derived from one reading: the tree with position 1 and the
            // tree without it. The insert changes nothing except for a TIN, whose triangle may not
            // have been in the tree before.
            withoutSecond = indexed;
            withoutSecond.erase(1);
            indexed.insert(1);
        }
        const CString undo = CString("Undo") + k.name;
        host.SetChangeNotification(true);
        {
            Messages messages;
            Probe r(d);
            ASSERT_TRUE(r.Create(Everything(*d)));
            ASSERT_TRUE(r.MoveFirst() && r.MoveNext());
            ASSERT_EQ(r.GetID(), 2);
            SaveForUndo(host.Db(), r, undo, 1);
            EXPECT_EQ(r.Delete(), 1);
            EXPECT_EQ(r.GetRecordCount(), 2);
            // Record 2 is neither the first nor the last of three, and two remain, so none of the
            // three flags may be raised.
            EXPECT_FALSE(r.GetFirstChanged() || r.GetLastChanged() || r.GetEmptyChanged());
            EXPECT_EQ(d->GetObjectCount(), 2);
            EXPECT_EQ(d->GetDatasetInfo().GetRecordCount(), 2);
            EXPECT_EQ(RowCount(host, k.name, 2), 0);
            if (spatial) {
                // The pair is ID 2 with action 3, the value a deletion sends. An attribute table
                // is expected to send nothing on deletion.
                EXPECT_EQ(messages.got, (std::vector<std::pair<long, int32_t>>{{2, 3}}));
                // The position is not closed up: its ID becomes -1 while its offset stays, so
                // record 3 keeps position 2 and a restore can refill the gap.
                EXPECT_EQ(d->GetIDByIndex(1), -1);
                EXPECT_EQ(d->GetGeoPosByIndex(1), offset);
                EXPECT_EQ(d->GetLiveCount(), 2);
                EXPECT_FALSE(r.GetSpatialFilterFlag(1));
                EXPECT_EQ(QuadTreeEntries(*d), withoutSecond);
                if (header)
                    EXPECT_EQ(HeaderFlags(*d, offset) & CElemRecordHeader::kSuperseded, 1u);
                else
                    EXPECT_EQ(StreamBytes(d->GetGeometryFile(), offset, 12), before);
            } else {
                EXPECT_TRUE(messages.got.empty());
            }
            EXPECT_EQ(Walk(r), (std::vector<long>{1, 3}));
        }
        host.SetChangeNotification(false);
        ASSERT_TRUE(d->SaveInfo());

        d = Reopen(k.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetObjectCount(), 2);
        {
            Probe r(d);
            ASSERT_TRUE(r.Create(Everything(*d)));
            // The gap has to survive on disk as well, so the same checks are repeated on a dataset
            // read afresh.
            EXPECT_EQ(Walk(r), (std::vector<long>{1, 3}));
            if (spatial) {
                EXPECT_EQ(d->GetIDByIndex(1), -1);
                EXPECT_EQ(QuadTreeEntries(*d), withoutSecond);
            }
        }

        host.SetChangeNotification(true);
        {
            Messages messages;
            Probe r(d);
            ASSERT_TRUE(r.Create(Everything(*d)));
            CDaoRecordset saved(&host.Db());
            saved.Open(dbOpenDynaset, CString("SELECT * FROM [") + undo + "]");
            // A new but equal shape is passed, since record 2 is built from i = 2 alone. Other
            // tests pass null, and then the stored record supplies the bounds.
            std::unique_ptr<CElemGeometry> g = k.make(2);
            EXPECT_EQ(r.Restore(2, g.get(), &saved), 1);
            EXPECT_EQ(r.GetRecordCount(), 3);
            EXPECT_EQ(d->GetObjectCount(), 3);
            // Action 2 marks a restore. Unlike the deletion, it is expected for the attribute
            // table too, so this check stands outside the spatial branch.
            EXPECT_EQ(messages.got, (std::vector<std::pair<long, int32_t>>{{2, 2}}));
            COleVariant code;
            // There is no move before this read: Restore has to leave the recordset on the
            // restored record, whose Code is 10 * 2 = 20.
            ASSERT_TRUE(r.GetFieldValue(CString("Code"), code));
            EXPECT_TRUE(code == COleVariant(LONG(20)));
            if (spatial) {
                EXPECT_EQ(r.CurrentPos(), 1);
                EXPECT_EQ(d->GetIDByIndex(1), 2);
                EXPECT_EQ(d->GetGeoPosByIndex(1), offset);
                EXPECT_EQ(d->GetLiveCount(), 3);
                EXPECT_TRUE(r.GetSpatialFilterFlag(1));
                EXPECT_EQ(QuadTreeEntries(*d), indexed);
                if (header) {
                    EXPECT_EQ(HeaderFlags(*d, offset) & CElemRecordHeader::kSuperseded, 0u);
                }
            }
            EXPECT_EQ(Walk(r), (std::vector<long>{1, 2, 3}));
            saved.Close();
        }
        host.SetChangeNotification(false);
        ASSERT_TRUE(d->SaveInfo());

        d = Reopen(k.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetObjectCount(), 3);
        Probe r(d);
        ASSERT_TRUE(r.Create(Everything(*d)));
        EXPECT_EQ(Walk(r), (std::vector<long>{1, 2, 3}));
        // The attribute table is positioned by walking to its second row, the others by looking up
        // the ID.
        if (spatial) {
            ASSERT_TRUE(r.SeekID(2));
        } else {
            ASSERT_TRUE(r.MoveFirst() && r.MoveNext());
        }
        COleVariant name;
        ASSERT_TRUE(r.GetFieldValue(CString("Name"), name));
        EXPECT_EQ(name.GetString(), "r2");
        if (spatial) {
            CElemGeometry* g = nullptr;
            ASSERT_TRUE(r.GetGeometry(g));
            // GetGeometry hands over a shape that the caller has to free, so it goes straight into
            // an owning pointer.
            std::unique_ptr<CElemGeometry> read(g);
            // The last three entries belong to this kind, so the second from the end is record 2.
            // For the second kind, size 6 gives index 4, after records 1 at 3.
            const std::unique_ptr<CElemGeometry>& want = geometries.at(geometries.size() - 2);
            if (k.type != 139) {
                EXPECT_EQ(read->GetBounds(), want->GetBounds());
            }
        }
    }
}

const Kind& Regions() {
    return Kinds().at(4);
}

TEST_F(DeleteRestore, ChangedFlagsFollowTheDeletedPositions) {
    CKvtDatasetVectorPlus* d = MakeWith(Regions(), 3);
    ASSERT_NE(d, nullptr);
    {
        Probe r(d);
        ASSERT_TRUE(r.Create(Everything(*d)));
        ASSERT_TRUE(r.MoveFirst());
        EXPECT_EQ(r.Delete(), 1);
        EXPECT_TRUE(r.GetFirstChanged());
        EXPECT_FALSE(r.GetLastChanged() || r.GetEmptyChanged());
        // Deleted once: the entry is gone, so a second call removes nothing more.
        EXPECT_EQ(r.Delete(), 0);
        EXPECT_EQ(r.GetRecordCount(), 2);
        EXPECT_EQ(d->GetObjectCount(), 2);
        ASSERT_TRUE(r.MoveFirst());
        EXPECT_EQ(r.GetID(), 2);
        EXPECT_EQ(r.Ordinal(), 0);
        // Moving to the first record clears the flag, as the recordset has now settled on record 2
        // as its new start.
        EXPECT_FALSE(r.GetFirstChanged());
    }
    {
        // Through a recordset that reads only geometry the row is found by its VrID, and through one that
        // reads only attributes the record by its row.
        CVrQueryDef def;
        def.m_nOptions = CVrQueryDef::Geometry;
        Probe geometry(d);
        ASSERT_TRUE(geometry.Create(def));
        ASSERT_TRUE(geometry.SeekID(3));
        EXPECT_EQ(geometry.Delete(), 1);
        EXPECT_TRUE(geometry.GetLastChanged());
        EXPECT_EQ(RowCount(host, "Regions", 3), 0);
        EXPECT_EQ(d->GetIDByIndex(2), -1);
        def.m_nOptions = CVrQueryDef::Attribute;
        Probe attributes(d);
        ASSERT_TRUE(attributes.Create(def));
        // Records 1 and 3 are already gone, so this recordset holds only record 2 and deleting it
        // has to raise the empty flag.
        ASSERT_TRUE(attributes.MoveFirst());
        EXPECT_EQ(attributes.Delete(), 1);
        EXPECT_EQ(attributes.GetRecordCount(), 0);
        EXPECT_TRUE(attributes.GetEmptyChanged());
        EXPECT_EQ(d->GetIDByIndex(1), -1);
        EXPECT_EQ(d->GetObjectCount(), 0);
        EXPECT_EQ(d->GetLiveCount(), 0);
    }
    Probe r(d);
    ASSERT_TRUE(r.Create(Everything(*d)));
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.MoveFirst(), 0);
}

TEST_F(DeleteRestore, TheOnlyRecordLeavesAnEmptyRecordsetThatARestoreFillsAgain) {
    CKvtDatasetVectorPlus* d = MakeWith(Regions(), 1);
    ASSERT_NE(d, nullptr);
    Probe r(d);
    ASSERT_TRUE(r.Create(Everything(*d)));
    // No move comes before this, so the test relies on a newly created recordset standing on its
    // first record.
    SaveForUndo(host.Db(), r, "Undo", 0);
    EXPECT_EQ(r.Delete(), 1);
    EXPECT_EQ(r.GetRecordCount(), 0);
    EXPECT_TRUE(r.GetEmptyChanged());
    EXPECT_TRUE(r.IsEmpty());
    CDaoRecordset saved(&host.Db());
    saved.Open(dbOpenDynaset, "SELECT * FROM Undo");
    EXPECT_EQ(r.Restore(1, nullptr, &saved), 1);
    EXPECT_FALSE(r.GetEmptyChanged());
    EXPECT_EQ(Walk(r), (std::vector<long>{1}));
    // The bounds came from the stored record.
    EXPECT_EQ(QuadTreeEntries(*d), (std::set<LONG>{0}));

    // The first of two deleted, then restored: walking starts at it again.
    geometries.push_back(Regions().make(2));
    ASSERT_EQ(r.AddNew(geometries.back().get()), 2);
    ASSERT_EQ(r.Update(), 2);
    ASSERT_TRUE(r.MoveFirst());
    EXPECT_EQ(r.Delete(), 1);
    EXPECT_TRUE(r.GetFirstChanged());
    // The undo row is still in its table, so reading it again lets the same row serve a second
    // restore.
    saved.Requery();
    EXPECT_EQ(r.Restore(1, nullptr, &saved), 1);
    EXPECT_FALSE(r.GetFirstChanged());
    EXPECT_EQ(Walk(r), (std::vector<long>{1, 2}));
    saved.Close();
}

TEST_F(DeleteRestore, ARecordsetEmptiedRecordByRecordKeepsTheRecordAddedNext) {
    for (bool notify : {false, true}) {
        SCOPED_TRACE(notify);
        const std::string name = notify ? "Notified" : "Quiet";
        CKvtDatasetVectorPlus* d = host.Make(name.c_str(), CElemDatasetInfo::Region);
        ASSERT_NE(d, nullptr);
        host.SetChangeNotification(notify);
        Messages messages;
        Probe r(d);
        ASSERT_TRUE(r.Create(Everything(*d)));
        for (int i = 1; i <= 2; ++i) {
            geometries.push_back(Square(10.0 * i, 20, 3));
            ASSERT_EQ(r.AddNew(geometries.back().get()), i);
            ASSERT_EQ(r.Update(), i);
        }
        // Drops the messages of the two adds, so the final comparison covers only the two
        // deletions and the add after them.
        messages.got.clear();
        ASSERT_TRUE(r.MoveFirst());
        ASSERT_EQ(r.Delete(), 1);
        r.MoveNext();
        ASSERT_EQ(r.Delete(), 1);
        geometries.push_back(Square(50, 20, 3));
        // The new record gets ID 3 although the recordset is empty: the IDs of deleted records are
        // not handed out again here.
        ASSERT_EQ(r.AddNew(geometries.back().get()), 3);
        ASSERT_EQ(r.Update(), 3);
        EXPECT_EQ(r.GetRecordCount(), 1);
        // The add has to clear what the deletions raised, or walking would still look for a start
        // or an end that no longer exists.
        EXPECT_FALSE(r.GetFirstChanged() || r.GetLastChanged() || r.GetEmptyChanged());
        EXPECT_EQ(r.MoveFirst(), 1);
        EXPECT_EQ(r.GetID(), 3);
        EXPECT_EQ(Walk(r), std::vector<long>{3});
        EXPECT_EQ(r.GetRecordCount(), 1);
        if (notify) {
            // In order: records 1 and 2 deleted with action 3, then record 3 added with action 0.
            EXPECT_EQ(messages.got, (std::vector<std::pair<long, int32_t>>{{1, 3}, {2, 3}, {3, 0}}));
        }
        host.SetChangeNotification(false);
    }
}

TEST_F(DeleteRestore, RestoreRefusesWhatDoesNotNameTheDeletedRecord) {
    CKvtDatasetVectorPlus* d = MakeWith(Regions(), 3);
    ASSERT_NE(d, nullptr);
    Probe r(d);
    ASSERT_TRUE(r.Create(Everything(*d)));
    ASSERT_TRUE(r.SeekID(2));
    SaveForUndo(host.Db(), r, "Undo", 1);
    CDaoRecordset saved(&host.Db());
    saved.Open(dbOpenDynaset, "SELECT * FROM Undo");
    // Record 2 is live: restoring it would give its row twice.
    EXPECT_EQ(r.Restore(2, nullptr, &saved), -1);
    ASSERT_EQ(r.Delete(), 1);
    // An ID that is not the saved position's, a position past the index, and a pending add.
    EXPECT_EQ(r.Restore(3, nullptr, &saved), -1);
    // ID 100 and position 99 fit each other as ID 2 and position 1 do, so only the range check can
    // refuse this pair.
    host.Db().Execute("UPDATE Undo SET vrObjIndexPos = 99", dbFailOnError);
    saved.Requery();
    EXPECT_EQ(r.Restore(100, nullptr, &saved), -1);
    host.Db().Execute("UPDATE Undo SET vrObjIndexPos = 1", dbFailOnError);
    saved.Requery();
    geometries.push_back(Regions().make(4));
    ASSERT_EQ(r.AddNew(geometries.back().get()), 4);
    EXPECT_EQ(r.Restore(2, nullptr, &saved), -1);
    ASSERT_TRUE(r.CancelUpdate());
    // The refusals must leave no trace: no row for record 2 and an unchanged count. The restore
    // that follows succeeds with the same undo row.
    EXPECT_EQ(RowCount(host, "Regions", 2), 0);
    EXPECT_EQ(d->GetObjectCount(), 2);
    EXPECT_EQ(r.Restore(2, nullptr, &saved), 1);
    EXPECT_EQ(RowCount(host, "Regions", 2), 1);
    saved.Close();
}

// A row that the attribute cursor cannot delete (here another statement took it first) leaves the record
// whole: the entry, the geometry record, the spatial index and the counts stay, and the answer is 0.
TEST_F(DeleteRestore, ARowTheCursorRefusesLeavesTheRecordWhole) {
    CKvtDatasetVectorPlus* d = MakeWith(Regions(), 4);
    ASSERT_NE(d, nullptr);
    const long offset = d->GetGeoPosByIndex(1);
    Probe r(d);
    ASSERT_TRUE(r.Create(Everything(*d)));
    ASSERT_TRUE(r.SeekID(2));
    // The recordset already stands on record 2 when its row disappears, so Delete meets a cursor
    // whose row is no longer there.
    host.Db().Execute("DELETE FROM Regions WHERE VrID = 2", dbFailOnError);
    EXPECT_EQ(r.Delete(), 0);
    EXPECT_EQ(d->GetIDByIndex(1), 2);
    EXPECT_EQ(HeaderFlags(*d, offset) & CElemRecordHeader::kSuperseded, 0u);
    EXPECT_EQ(QuadTreeEntries(*d), (std::set<LONG>{0, 1, 2, 3}));
    EXPECT_TRUE(r.GetSpatialFilterFlag(1));
    EXPECT_EQ(r.GetRecordCount(), 4);
    EXPECT_EQ(d->GetObjectCount(), 4);

    // DeleteAll takes every other record and answers that one stayed.
    EXPECT_EQ(r.DeleteAll(), 0);
    EXPECT_EQ(d->GetObjectCount(), 1);
    EXPECT_EQ(r.GetRecordCount(), 1);
    EXPECT_EQ(d->GetIDByIndex(1), 2);
    EXPECT_EQ(QuadTreeEntries(*d), (std::set<LONG>{1}));
}

TEST_F(DeleteRestore, ADeletionTheDatabaseRefusesIsNotAnnounced) {
    CKvtDatasetVectorPlus* d = MakeWith(Regions(), 2);
    ASSERT_NE(d, nullptr);
    host.SetChangeNotification(true);
    Messages messages;
    Probe r(d);
    ASSERT_TRUE(r.Create(Everything(*d)));
    ASSERT_TRUE(r.SeekID(2));
    // Ends this connection's own pending transaction first; while it held the write lock, the
    // second connection could not take it.
    ASSERT_NO_THROW(host.Db().CommitPending());
    // Another connection holds the write lock: the row delete fails at once.
    sqlite3_busy_timeout(host.Db().GetHandle(), 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(host.Db().GetName().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock without changing anything. With the busy timeout
    // at 0, the blocked delete fails at once instead of waiting.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(r.Delete(), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(messages.got.empty());
    EXPECT_EQ(d->GetIDByIndex(1), 2);
    EXPECT_EQ(r.GetRecordCount(), 2);
    host.SetChangeNotification(false);
}

TEST_F(DeleteRestore, DeleteAllTakesTheRecordsetsRecordsOnly) {
    CKvtDatasetVectorPlus* d = MakeWith(Regions(), 6);
    ASSERT_NE(d, nullptr);
    for (long options : {long(CVrQueryDef::Both), long(CVrQueryDef::Attribute)}) {
        SCOPED_TRACE(options);
        CVrQueryDef def;
        def.m_nOptions = options;
        // The first pass removes records 2 and 5, the second record 3 through attributes alone.
        // That leaves 1, 4 and 6 at positions 0, 3 and 5.
        def.m_strFilter = options == CVrQueryDef::Both ? "Code = 20 OR Code = 50" : "Code = 30";
        Probe r(d);
        ASSERT_TRUE(r.Create(def));
        EXPECT_EQ(r.DeleteAll(), 1);
        EXPECT_EQ(r.GetRecordCount(), 0);
        EXPECT_TRUE(r.IsEmpty());
    }
    EXPECT_EQ(d->GetObjectCount(), 3);
    Probe r(d);
    ASSERT_TRUE(r.Create(Everything(*d)));
    EXPECT_EQ(Walk(r), (std::vector<long>{1, 4, 6}));
    EXPECT_EQ(QuadTreeEntries(*d), (std::set<LONG>{0, 3, 5}));
    // An empty recordset is emptied at once; an edit in progress refuses.
    EXPECT_EQ(r.AddNew(geometries.front().get()), 7);
    EXPECT_EQ(r.DeleteAll(), 0);
    ASSERT_TRUE(r.CancelUpdate());
    CVrQueryDef none;
    none.m_strFilter = "Code = 12345";
    Probe empty(d);
    ASSERT_TRUE(empty.Create(none));
    EXPECT_EQ(empty.DeleteAll(), 1);
    EXPECT_EQ(d->GetObjectCount(), 3);
}

}  // namespace

// An Index that refuses writes (its stream removed under the open dataset, whose entries are kept in
// memory as well): an add, a deletion and a restore answer failure and the store keeps its records as they
// were. The add and the restore take their rows back; the deletion's row is gone before the store is asked.
TEST_F(DeleteRestore, AnIndexThatRefusesWritesFailsTheChangeAndKeepsTheRecords) {
    CKvtDatasetVectorPlus* d = host.Make("Regions", CElemDatasetInfo::Region);
    ASSERT_NE(d, nullptr);
    Host::AddUserFields(*d);
    // The dataset is closed around the setting, so that the open which follows loads the index
    // entries into memory.
    d->Close();
    d->SetIndexInMemory(1);
    ASSERT_TRUE(d->Open());
    Probe r(d);
    ASSERT_TRUE(r.Create(Everything(*d)));
    for (int i = 1; i <= 2; ++i) {
        geometries.push_back(Regions().make(i));
        ASSERT_EQ(r.AddNew(geometries.back().get()), i);
        ASSERT_EQ(r.Update(), i);
    }
    ASSERT_TRUE(r.MoveFirst());
    SaveForUndo(host.Db(), r, "Undo", 0);
    // This deletion comes while the stream still exists, so it succeeds and leaves the gap at
    // position 0 that the restore later tries to fill.
    ASSERT_EQ(r.Delete(), 1);
    ASSERT_TRUE(d->GetFolder()->RemoveElement(kvtfmt::kIndexStream));

    geometries.push_back(Regions().make(3));
    ASSERT_EQ(r.AddNew(geometries.back().get()), 3);
    // The attribute row is written before the index refuses, so the failed add has to remove it
    // again; the row count shows that it did.
    EXPECT_EQ(r.Update(), -1);
    EXPECT_EQ(RowCount(host, "Regions", 3), 0);
    EXPECT_EQ(r.GetRecordCount(), 1);

    ASSERT_TRUE(r.MoveFirst());
    ASSERT_EQ(r.GetID(), 2);
    EXPECT_EQ(r.Delete(), 0);
    EXPECT_EQ(r.GetRecordCount(), 1);
    EXPECT_EQ(d->GetIDByIndex(1), 2);

    CDaoRecordset saved(&host.Db());
    saved.Open(dbOpenDynaset, "SELECT * FROM Undo");
    // The answer is 0, not the -1 given for input that names no deleted record: the request was
    // valid, but storing it failed.
    EXPECT_EQ(r.Restore(1, nullptr, &saved), 0);
    saved.Close();
    EXPECT_EQ(RowCount(host, "Regions", 1), 0);
    EXPECT_EQ(d->GetIDByIndex(0), -1);
    EXPECT_EQ(d->GetLiveCount(), 1);
    // Still the two positions of the first two records: the gap and record 2. The failed add must
    // not leave a third entry in memory.
    EXPECT_EQ(d->GetIndexCount(), 2);
}
