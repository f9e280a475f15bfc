/*
 * Runs the sequence recordset against a real point dataset in a temporary directory, under a clock
 * that the tests set by hand. Each test builds its own History, whose helpers open a recordset,
 * make one change and release it again. Results are read back as lists of Version sorted by
 * record, either for the present or for a past moment, and compared whole. Play is a fixed script
 * of changes used by two tests, so its row numbers and times are relied on outside it. Some tests
 * go round the recordset with SQL, to count rows or to set up a state that it would not produce.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "kvt/format/store_names.h"
#include "kvt/recordset/kvt_recordset_sequence.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/base/main_window.h"
#include "testing/test_clock.h"

namespace {

using rstest::Host;

// One version as a query answers it: its record (VrSequenceOrgID), its values and its place.
struct Version {
    // The same for all versions of a record, unlike the VrID of the row: a history row has a VrID
    // of its own.
    long record;
    std::string name;
    long code;
    double x, y;
    bool operator==(const Version&) const = default;
};

// Lets a failed comparison print the versions in readable form.
std::ostream& operator<<(std::ostream& os, const Version& v) {
    return os << "{" << v.record << " " << v.name << " " << v.code << " (" << v.x << "," << v.y << ")}";
}

using Versions = std::vector<Version>;

// The day is the one the test clock starts on, so moments and stamps differ only in their time of
// day.
COleDateTime At(int hour, int minute, int second) {
    return COleDateTime(2026, 3, 1, hour, minute, second);
}

// The order of the members counts: the directory exists and the clock stands at 12:00:00 before
// the host is built, and the host is destroyed before either of them.
struct History {
    vrtest::TempDir dir;
    vrtest::TestClock clock{2026, 3, 1, 12, 0, 0};
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;

    History() {
        d = host.Make("Hist", CElemDatasetInfo::Point, CElemDatasetInfo::kOptSequence);
        if (d) Host::AddUserFields(*d);
    }
    void SetTime(int hour, int minute, int second) {
        // OLE dates count days, so the difference is turned into seconds. For a step forward of
        // one minute the product is about 60, and the added half keeps a value just below it from
        // being cut to 59.
        clock.Advance(int((At(hour, minute, second).m_dt - clock.Now().m_dt) * 86400.0 + 0.5));
    }

    // A recordset over every current record, standing on the record with this ID (0: on the first).
    CVrRecordset* On(long id, long options = CVrQueryDef::Both) {
        CVrQueryDef def;
        def.m_nOptions = options;
        CVrRecordset* r = d->Query(def);
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        // An attribute recordset is placed by walking it from the first record, and stands at its
        // end if the ID is not there. The caller releases the recordset in either case.
        if (id == 0 || options == CVrQueryDef::Attribute) {
            r->MoveFirst();
            while (id && !r->IsEOF() && r->GetID() != id) r->MoveNext();
        } else {
            EXPECT_TRUE(r->SeekID(id)) << id;
        }
        return r;
    }
    static void SetValues(CVrRecordset& r, const char* name, long code) {
        EXPECT_TRUE(r.SetFieldValue(CString("Name"), COleVariant(name)));
        EXPECT_TRUE(r.SetFieldValue(CString("Code"), COleVariant(code, VT_I4)));
    }
    // AddNew already tells the ID the record will get, and Update has to confirm the same one.
    long Add(const char* name, long code, double x, double y) {
        CVrRecordset* r = On(0);
        auto p = rstest::Point(x, y);
        long id = r->AddNew(p.get());
        SetValues(*r, name, code);
        EXPECT_EQ(r->Update(), id);
        d->ReleaseRecordset(r);
        return id;
    }
    // Records 1..n named "r", with their number as code and place.
    void AddNumbered(long n) {
        // Number and ID agree only in a dataset that has not given out an ID yet.
        for (long k = 1; k <= n; ++k) Add("r", k, double(k), double(k));
    }
    // The answer of Update is passed on unchecked, since some tests expect the edit to be refused
    // with -1.
    long EditValues(long id, const char* name, long code, long options = CVrQueryDef::Both) {
        CVrRecordset* r = On(id, options);
        EXPECT_TRUE(r->Edit());
        SetValues(*r, name, code);
        long answer = r->Update();
        d->ReleaseRecordset(r);
        return answer;
    }
    // Values and place change within one edit, so the old version makes one history row, not two.
    long EditAll(long id, const char* name, long code, double x, double y) {
        CVrRecordset* r = On(id);
        EXPECT_TRUE(r->Edit());
        SetValues(*r, name, code);
        auto p = rstest::Point(x, y);
        EXPECT_TRUE(r->SetGeometry(*p));
        long answer = r->Update();
        d->ReleaseRecordset(r);
        return answer;
    }
    long Move(long id, double x, double y) {
        CVrRecordset* r = On(id);
        EXPECT_TRUE(r->Edit());
        auto p = rstest::Point(x, y);
        EXPECT_TRUE(r->SetGeometry(*p));
        long answer = r->Update();
        d->ReleaseRecordset(r);
        return answer;
    }
    int Remove(long id) {
        CVrRecordset* r = On(id);
        int answer = r->Delete();
        d->ReleaseRecordset(r);
        return answer;
    }

    static Versions Read(CVrRecordset& r) {
        Versions out;
        for (r.MoveFirst(); !r.IsEOF(); r.MoveNext()) {
            COleVariant record, name, code;
            EXPECT_TRUE(r.GetFieldValue(CString(kvtfmt::kSeqOrgID), record));
            EXPECT_TRUE(r.GetFieldValue(CString("Name"), name));
            EXPECT_TRUE(r.GetFieldValue(CString("Code"), code));
            CElemGeometry* g = nullptr;
            EXPECT_TRUE(r.GetGeometry(g));
            auto* point = dynamic_cast<CGeoPoint*>(g);
            // A geometry that is missing or not a point shows up as (-1,-1), a place no test uses.
            CPoint2D at = point ? point->GetPoint() : CPoint2D(-1, -1);
            delete g;
            out.push_back({record.lVal, name.GetString().str(), code.lVal, at.x, at.y});
        }
        // Rows need not come in the order of their records. At 12:00:00 in Play the versions of
        // records 1, 2 and 3 lie in rows 4, 5 and 3, so expected lists are written by record and
        // not by row.
        std::sort(out.begin(), out.end(),
                  [](const Version& a, const Version& b) { return a.record < b.record; });
        return out;
    }
    // The versions a query answers at the moment, or the current ones without it, by record.
    Versions Query(const COleDateTime* when = nullptr) {
        CVrQueryDef def;
        if (when) def.m_time = *when;
        CVrRecordset* r = d->Query(def);
        // A failed query must not look like an empty answer, so it gives one version that matches
        // no expected list.
        if (!r) return {{-1, "no recordset", 0, 0, 0}};
        Versions out = Read(*r);
        d->ReleaseRecordset(r);
        return out;
    }
    // Counts the rows in the table itself, retired versions included, without going through a
    // recordset.
    long Rows() { return long(vectest::Rows(host.Db(), "SELECT VrID FROM [Hist]").size()); }
};

// Adds, attribute edits, geometry edits and deletes on three records, with the versions each moment sees.
struct Moment {
    COleDateTime at;
    Versions expected;
};

// The row numbers follow from the order of the calls. The adds take 1 to 3, each edit takes the
// next ID for its history row, and a delete takes none because it retires the row where it stands.
// The record added last therefore gets 7.
std::vector<Moment> Play(History& h) {
    h.SetTime(12, 0, 0);
    EXPECT_EQ(h.Add("a", 1, 1, 1), 1);
    EXPECT_EQ(h.Add("b", 2, 2, 2), 2);
    EXPECT_EQ(h.Add("c", 3, 3, 3), 3);
    h.SetTime(12, 1, 0);
    EXPECT_EQ(h.EditValues(1, "a2", 10), 1);  // history row 4
    h.SetTime(12, 2, 0);
    EXPECT_EQ(h.Move(2, 20, 20), 2);  // history row 5
    h.SetTime(12, 3, 0);
    EXPECT_EQ(h.Remove(3), 1);
    h.SetTime(12, 4, 0);
    EXPECT_EQ(h.EditAll(1, "a3", 11, 10, 10), 1);  // history row 6
    h.SetTime(12, 5, 0);
    EXPECT_EQ(h.Remove(1), 1);
    EXPECT_EQ(h.Add("d", 4, 4, 4), 7);

    // a2 differs from a in its values only, b20 from b in its place only, and a3 from a2 in both,
    // so each kind of edit is covered.
    const Version a{1, "a", 1, 1, 1}, a2{1, "a2", 10, 1, 1}, a3{1, "a3", 11, 10, 10};
    const Version b{2, "b", 2, 2, 2}, b20{2, "b", 2, 20, 20}, c{3, "c", 3, 3, 3}, dd{7, "d", 4, 4, 4};
    // A version is seen from its start up to, but not at, its end. At 12:01:00 the answer is a2
    // and no longer a, and at 12:05:00 both a3 and c are gone while the new record is already
    // there.
    return {{At(11, 59, 59), {}},       {At(12, 0, 0), {a, b, c}},    {At(12, 0, 30), {a, b, c}},
            {At(12, 1, 0), {a2, b, c}}, {At(12, 2, 0), {a2, b20, c}}, {At(12, 2, 59), {a2, b20, c}},
            {At(12, 3, 0), {a2, b20}},  {At(12, 4, 0), {a3, b20}},    {At(12, 4, 59), {a3, b20}},
            {At(12, 5, 0), {b20, dd}},  {At(13, 0, 0), {b20, dd}}};
}

void ExpectMoments(History& h, const std::vector<Moment>& moments) {
    for (const Moment& m : moments) EXPECT_EQ(h.Query(&m.at), m.expected) << m.at.Format().str();
    // Without a moment the answer has to be the same as for the last moments of the script.
    EXPECT_EQ(h.Query(), (Versions{{2, "b", 2, 20, 20}, {7, "d", 4, 4, 4}}));
}

}  // namespace

TEST(SequenceRecordset, EveryMomentSeesOneVersionOfEachLiveRecordAlsoAfterReopen) {
    History h;
    ASSERT_NE(h.d, nullptr);
    const std::vector<Moment> moments = Play(h);
    // Checked here and once more after reopening, so the history has to come from the stored
    // dataset and not from memory.
    ExpectMoments(h, moments);

    // Every version is a row with its own index entry; only the current ones count as objects.
    EXPECT_EQ(h.Rows(), 7);
    EXPECT_EQ(h.d->GetDatasetInfo().GetElementCount(), 7);
    EXPECT_EQ(h.d->GetObjectCount(), 2);
    EXPECT_EQ(h.d->GetRegistSequenceTime(), At(12, 0, 0));
    EXPECT_EQ(h.d->GetLUSequenceTime(), At(12, 5, 0));

    // ID and bounds queries see the current versions only, or those of their moment.
    long ids[] = {1, 2, 3, 4, 5, 6, 7};
    CVrRecordset* byId = h.d->QueryWithIDs(ids, 7, CVrQueryDef::Both, 0);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(History::Read(*byId), (Versions{{2, "b", 2, 20, 20}, {7, "d", 4, 4, 4}}));
    CVrQueryDef timedIds;
    timedIds.m_nType = CVrQueryDef::IDs;
    // All three rows belong to record 1: row 4 holds it from 12:00, row 6 from 12:01 and row 1
    // from 12:04. Only row 4 was valid at the moment asked for.
    timedIds.m_IDs = {1, 4, 6};
    timedIds.m_time = At(12, 0, 0);
    CVrRecordset* past = h.d->Query(timedIds);
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(History::Read(*past), (Versions{{1, "a", 1, 1, 1}}));
    // The box takes in every place used by the script, so the count of 2 comes from the state of
    // the versions and not from where they lie.
    CVrRecordset* inside = h.d->QueryWithBounds(CRect2D(0, 0, 100, 100), CVrQueryDef::Both, 0);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->GetRecordCount(), 2);

    ASSERT_EQ(h.d->SaveInfo(), 1);
    h.host.Reopen();
    h.d = h.host.Get("Hist");
    ASSERT_NE(h.d, nullptr);
    ASSERT_EQ(h.d->Open(), 1);
    ExpectMoments(h, moments);
    EXPECT_EQ(h.d->GetObjectCount(), 2);
    EXPECT_EQ(h.d->GetRegistSequenceTime(), At(12, 0, 0));
    EXPECT_EQ(h.d->GetLUSequenceTime(), At(12, 5, 0));
}

TEST(SequenceRecordset, AnEditedRecordKeepsItsPlaceAndTheHistoryRowStaysOutside) {
    History h;
    ASSERT_NE(h.d, nullptr);
    h.AddNumbered(3);
    h.SetTime(12, 1, 0);
    CVrRecordset* r = h.On(2);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->Edit());
    History::SetValues(*r, "changed", 20);
    auto p = rstest::Point(7, 7);
    ASSERT_TRUE(r->SetGeometry(*p));
    EXPECT_EQ(r->Update(), 2);
    EXPECT_EQ(r->GetID(), 2);
    // The history row is now in the table as well, but this recordset still holds three records
    // and its walk ends after record 3.
    EXPECT_EQ(r->GetRecordCount(), 3);
    COleVariant name;
    ASSERT_TRUE(r->GetFieldValue(CString("Name"), name));
    EXPECT_EQ(name.GetString(), CString("changed"));
    ASSERT_TRUE(r->MoveNext());
    EXPECT_EQ(r->GetID(), 3);
    r->MoveNext();
    EXPECT_TRUE(r->IsEOF());

    // Walking in the cursor's order skips a record retired through the recordset.
    CVrQueryDef sorted;
    // Record 2 now has code 20, so the order is 2, 3, 1.
    sorted.m_strSort = "ORDER BY Code DESC";
    CVrRecordset* s = h.d->Query(sorted);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->MoveFirst());
    EXPECT_EQ(s->GetID(), 2);
    EXPECT_EQ(s->Delete(), 1);
    // The first delete left the cursor on a neighbouring row. The second must be refused and not
    // retire that neighbour, which the walk below confirms.
    EXPECT_EQ(s->Delete(), 0);
    std::vector<long> walked;
    for (s->MoveFirst(); !s->IsEOF(); s->MoveNext()) walked.push_back(s->GetID());
    EXPECT_EQ(walked, (std::vector<long>{3, 1}));
    EXPECT_EQ(s->GetRecordCount(), 2);
}

TEST(SequenceRecordset, AnEditStoresBothVersionsOrNeither) {
    History h;
    ASSERT_NE(h.d, nullptr);
    h.Add("a", 1, 1, 1);
    h.Add("b", 2, 2, 2);
    const COleDateTime before = At(12, 0, 30);
    h.SetTime(12, 1, 0);

    // The history rows cannot take the next IDs: rows of them are already in the table.
    for (int k = 0; k < 2; ++k) {
        // With two records the next ID is 3, so rows 3 and 4 are planted and the history row of
        // either edit meets a taken ID. They have no VrSequenceStart, which is how they are found
        // and removed later.
        CString sql;
        sql.Format("INSERT INTO [Hist] (VrID, VrSequenceState) VALUES (%d, FALSE)",
                   h.d->GetDatasetInfo().GetNextID() + k);
        h.host.Db().Execute(sql);
    }
    // By the time the history row fails, the edited row has already been written, so these edits
    // test that it is put back. The second one has a new geometry to undo as well.
    EXPECT_EQ(h.EditValues(1, "lost", 9), -1);
    EXPECT_EQ(h.EditAll(2, "lost", 9, 50, 50), -1);
    const Versions original{{1, "a", 1, 1, 1}, {2, "b", 2, 2, 2}};
    EXPECT_EQ(h.Query(), original);
    EXPECT_EQ(h.Query(&before), original);
    EXPECT_EQ(h.d->GetDatasetInfo().GetElementCount(), 2);
    // The moved record is found at its old place only.
    CVrRecordset* old = h.d->QueryWithBounds(CRect2D(1.5, 1.5, 2.5, 2.5), CVrQueryDef::Both, 0);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetRecordCount(), 1);
    CVrRecordset* moved = h.d->QueryWithBounds(CRect2D(49, 49, 51, 51), CVrQueryDef::Both, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetRecordCount(), 0);

    // An old geometry that cannot be read cannot be kept: nothing is written.
    h.host.Db().Execute("DELETE FROM [Hist] WHERE VrSequenceStart IS NULL");
    const long offset = h.d->GetGeoPosByIndex(0);
    // Index position 0 belongs to record 1. Its geometry now seems to lie beyond the end of the
    // stream, so Update gives up before writing anything; the true position is put back
    // afterwards.
    EXPECT_TRUE(h.d->SetGeoPosByIndex(0, long(h.d->GetGeometryFile()->GetLength()) + 1000));
    EXPECT_EQ(h.EditValues(1, "lost", 9), -1);
    EXPECT_TRUE(h.d->SetGeoPosByIndex(0, offset));
    EXPECT_EQ(h.Query(), original);

    // Once the table is sound again the edit keeps both versions.
    EXPECT_EQ(h.EditValues(1, "a2", 10), 1);
    EXPECT_EQ(h.Query(&before), original);
    EXPECT_EQ(h.Query(), (Versions{{1, "a2", 10, 1, 1}, {2, "b", 2, 2, 2}}));
}

TEST(SequenceRecordset, RetiredVersionsAreReadOnlyAndAttributeEditsKeepTheOldGeometry) {
    History h;
    ASSERT_NE(h.d, nullptr);
    h.Add("a", 1, 1, 1);
    h.SetTime(12, 1, 0);
    // A recordset without geometry still keeps the old version whole, its place included.
    EXPECT_EQ(h.EditValues(1, "a2", 10, CVrQueryDef::Attribute), 1);
    const COleDateTime first = At(12, 0, 0);
    EXPECT_EQ(h.Query(&first), (Versions{{1, "a", 1, 1, 1}}));

    CVrQueryDef then;
    then.m_time = first;
    CVrRecordset* r = h.d->Query(then);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->MoveFirst());
    // The version of 12:00 sits in history row 2, although the record it belongs to is 1.
    EXPECT_EQ(r->GetID(), 2);
    EXPECT_EQ(r->Edit(), 0);
    EXPECT_EQ(r->Delete(), 0);
    EXPECT_EQ(h.Query(&first), (Versions{{1, "a", 1, 1, 1}}));
    EXPECT_EQ(h.Query(), (Versions{{1, "a2", 10, 1, 1}}));
}

TEST(SequenceRecordset, DeleteAllRetiresEveryRecordAndKeepsThemAll) {
    History h;
    ASSERT_NE(h.d, nullptr);
    h.AddNumbered(3);
    h.SetTime(12, 1, 0);
    CVrRecordset* r = h.On(0);
    EXPECT_EQ(r->DeleteAll(), 1);
    EXPECT_TRUE(r->IsEmpty());
    EXPECT_EQ(r->FlushCurrentRecord(), 0);
    EXPECT_EQ(r->Refresh(), 1);
    EXPECT_TRUE(h.Query().empty());
    EXPECT_EQ(h.d->GetObjectCount(), 0);
    // Retiring takes nothing out of the table, so the elements stay at 3 while the objects drop to
    // 0.
    EXPECT_EQ(h.d->GetDatasetInfo().GetElementCount(), 3);
    const COleDateTime before = At(12, 0, 30);
    EXPECT_EQ(h.Query(&before).size(), 3u);
    // A retirement counts as a change to the history, just like an add or an edit.
    EXPECT_EQ(h.d->GetLUSequenceTime(), At(12, 1, 0));
}

TEST(SequenceRecordset, ChangeMessagesOfAddsAndGeometryEdits) {
    History h;
    ASSERT_NE(h.d, nullptr);
    h.host.SetChangeNotification(true);
    std::vector<std::pair<long, int32_t>> sent;
    VrMessageListener was = VrSetMainWindowListener([&](UINT message, WPARAM w, LPARAM l) -> LRESULT {
        // The message carries the record's ID in w and a pointer to the notice in l; the action is
        // copied out at once.
        if (message == CKvtRecordsetPlus::kChangeMessage)
            sent.push_back({long(w), reinterpret_cast<const CKvtRecordsetPlus::ChangeNotice*>(l)->action});
        return 0;
    });
    h.Add("a", 1, 1, 1);
    h.EditValues(1, "a2", 10);
    h.Move(1, 5, 5);
    h.Remove(1);
    // The listener refers to the local list, so the earlier one is put back before that list goes
    // away.
    VrSetMainWindowListener(was);
    // Four changes give two messages: the attribute edit and the delete send none. The history
    // rows stay silent too, as their writer has its messages switched off.
    EXPECT_EQ(sent, (std::vector<std::pair<long, int32_t>>{{1, CKvtRecordsetPlus::kActionAdded},
                                                           {1, CKvtRecordsetPlus::kActionAttributes}}));
}

TEST(SequenceRecordset, UnregisteringDeletesTheRetiredVersionsForGood) {
    History h;
    ASSERT_NE(h.d, nullptr);
    Play(h);
    ASSERT_EQ(h.d->UnRegisterSequence(), 1);
    EXPECT_FALSE(h.d->HasFlag(CElemDatasetInfo::kOptSequence));
    EXPECT_EQ(h.Rows(), 2);
    EXPECT_EQ(h.d->GetObjectCount(), 2);
    // Index entries are found at ID - 1. Those of the removed rows stay in place but answer -1, so
    // records 2 and 7 keep their IDs.
    for (long id : {1, 3, 4, 5, 6}) EXPECT_EQ(h.d->GetIDByIndex(id - 1), -1) << id;
    CVrRecordset* r = h.d->Query(CVrQueryDef());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dynamic_cast<CKvtRecordsetSequence*>(r), nullptr);
    std::vector<long> ids;
    for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) ids.push_back(r->GetID());
    EXPECT_EQ(ids, (std::vector<long>{2, 7}));
    // Asking again for a dataset that is no longer registered succeeds and removes nothing more.
    EXPECT_EQ(h.d->UnRegisterSequence(), 1);
    EXPECT_EQ(h.Rows(), 2);

    // Registered again, the remaining records start a new history.
    h.SetTime(13, 0, 0);
    ASSERT_EQ(h.d->RegisterSequence(), 1);
    EXPECT_EQ(h.d->GetRegistSequenceTime(), At(13, 0, 0));
    EXPECT_EQ(h.Query(), (Versions{{2, "b", 2, 20, 20}, {7, "d", 4, 4, 4}}));
}

TEST(SequenceRecordset, AWalkInTheCursorsOrderPassesOverRetiredRecords) {
    History h;
    ASSERT_NE(h.d, nullptr);
    h.AddNumbered(4);
    h.SetTime(12, 1, 0);
    for (long options : {long(CVrQueryDef::Attribute), long(CVrQueryDef::Both)}) {
        SCOPED_TRACE(options);
        CVrQueryDef def;
        def.m_nOptions = options;
        def.m_strSort = "ORDER BY Code DESC";
        CVrRecordset* r = h.d->Query(def);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->MoveFirst());
        ASSERT_TRUE(r->MoveNext());
        // By falling code the walk is 4, 3, 2, 1, so this is record 3. Deleting from the middle
        // leaves rows on both sides that the next walk has to reach.
        const long second = r->GetID();
        EXPECT_EQ(r->Delete(), 1);
        std::vector<long> walked;
        for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) walked.push_back(r->GetID());
        EXPECT_EQ(long(walked.size()), r->GetRecordCount());
        EXPECT_EQ(std::count(walked.begin(), walked.end(), second), 0);
        // Every record is retired, none skipped.
        EXPECT_EQ(r->DeleteAll(), 1);
        EXPECT_TRUE(h.Query().empty());
        h.d->ReleaseRecordset(r);
        // The next round starts from the same four records.
        CVrQueryDef all;
        all.m_nOptions = CVrQueryDef::Attribute;
        CVrRecordset* w = h.d->Query(all);
        ASSERT_NE(w, nullptr);
        h.SetTime(12, 2, 0);
        // No edit was made, so the table holds just the four rows, and marking all of them as
        // current restores the start.
        h.host.Db().Execute("UPDATE [Hist] SET VrSequenceState = TRUE, VrSequenceEnd = #9999-12-31#");
        h.d->ReleaseRecordset(w);
    }
}

// However the clock moves, a record has exactly one version at each moment of its life: an edit or a
// retirement is stamped no earlier than the start of the version it retires.
TEST(SequenceRecordset, AClockSetBackStillGivesOneVersionPerMoment) {
    History h;
    ASSERT_NE(h.d, nullptr);
    h.SetTime(12, 0, 0);
    ASSERT_EQ(h.Add("a", 1, 1, 1), 1);
    h.SetTime(12, 10, 0);
    ASSERT_EQ(h.EditValues(1, "a2", 2), 1);
    h.SetTime(12, 5, 0);  // set back
    ASSERT_EQ(h.EditValues(1, "a3", 3), 1);
    // The second edit may not be stamped before a2 began, so it is stamped 12:10 as well. a2 then
    // ends at the moment it starts and no query sees it: a holds until 12:10 and a3 from there on.
    const Version a{1, "a", 1, 1, 1}, a3{1, "a3", 3, 1, 1};
    for (const auto& [at, expected] : std::vector<std::pair<COleDateTime, Versions>>{
             {At(12, 4, 0), {a}}, {At(12, 7, 0), {a}}, {At(12, 10, 0), {a3}}, {At(13, 0, 0), {a3}}})
        EXPECT_EQ(h.Query(&at), expected) << at.Format().str();
    // The same rule stamps the delete 12:10, which leaves a3 without any moment, so at 12:10 the
    // record is already gone.
    h.SetTime(12, 1, 0);
    ASSERT_EQ(h.Remove(1), 1);
    const COleDateTime before = At(12, 7, 0), after = At(12, 10, 0);
    EXPECT_EQ(h.Query(&before), (Versions{a}));
    EXPECT_EQ(h.Query(&after), Versions{});
    // No version ends before it starts.
    EXPECT_TRUE(
        vectest::Rows(h.host.Db(), "SELECT VrID FROM [Hist] WHERE VrSequenceEnd < VrSequenceStart").empty());
}

// A moment inside a second sees the version of that second, as versions are stamped to the second.
TEST(SequenceRecordset, AMomentIsTakenToItsSecond) {
    History h;
    ASSERT_NE(h.d, nullptr);
    h.SetTime(12, 30, 0);
    ASSERT_EQ(h.Add("a", 1, 1, 1), 1);
    h.SetTime(12, 30, 1);
    ASSERT_EQ(h.EditValues(1, "b", 2), 1);
    // 0.6 seconds past 12:30:00 would round up to 12:30:01 and find "b"; finding "a" shows that
    // the fraction is dropped.
    const COleDateTime inside(At(12, 30, 0).m_dt + 0.6 / 86400.0), next = At(12, 30, 1);
    EXPECT_EQ(h.Query(&inside), (Versions{{1, "a", 1, 1, 1}}));
    EXPECT_EQ(h.Query(&next), (Versions{{1, "b", 2, 1, 1}}));
}

// A clock past the last date an OLE date holds stamps nothing: adds, edits and deletes are refused.
TEST(SequenceRecordset, AClockPastTheYear9999RefusesEveryChange) {
    History h;
    ASSERT_NE(h.d, nullptr);
    ASSERT_EQ(h.Add("a", 1, 1, 1), 1);
    // Each step is about 63 years and still fits a 32-bit int, which is why it takes 130 of them
    // to pass the year 9999.
    for (int i = 0; i < 130; ++i) h.clock.Advance(2000000000);  // about 8,200 years on
    CVrRecordset* r = h.On(0);
    auto p = rstest::Point(5, 5);
    r->AddNew(p.get());
    History::SetValues(*r, "late", 9);
    EXPECT_EQ(r->Update(), -1);
    h.d->ReleaseRecordset(r);
    EXPECT_EQ(h.EditValues(1, "late", 9), -1);
    EXPECT_EQ(h.Remove(1), 0);
    // The single row shows that neither the refused add nor the refused edit left anything in the
    // table.
    EXPECT_EQ(h.Rows(), 1);
    EXPECT_EQ(h.Query(), (Versions{{1, "a", 1, 1, 1}}));
}
