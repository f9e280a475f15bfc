#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/recordset/testing/row_of_squares.h"
#include "platform/toolkit/log_manage.h"

namespace {

class Probe : public rstest::Probe {
public:
    using CKvtRecordsetPlus::ChangeVariantType;
};

using FieldCopy = rstest::RowOfSquares;

TEST(RecordsetFieldCopy, ChangeVariantTypeFitsValuesToFieldTypes) {
    struct Case {
        COleVariant in;
        short fieldType;
        int converted;
        COleVariant out;  // the value afterwards
    };
    const Case cases[] = {
        {COleVariant(LONG(12)), dbText, 1, COleVariant("12")},
        {COleVariant(2.5), dbMemo, 1, COleVariant("2.5")},
        {COleVariant("42"), dbLong, 1, COleVariant(LONG(42))},
        {COleVariant("4x2"), dbLong, 0, COleVariant("4x2")},
        {COleVariant(7.75), dbLong, 1, COleVariant(LONG(8))},
        {COleVariant(LONG(3)), dbDouble, 1, COleVariant(3.0)},
        {COleVariant(LONG(300)), dbByte, 0, COleVariant(LONG(300))},
        {COleVariant(LONG(1)), dbBoolean, 1, COleVariant(int16_t(-1), VT_BOOL)},
        {COleVariant(LONG(5)), dbLongBinary, 0, COleVariant(LONG(5))},
        {COleVariant(LONG(5)), dbBinary, 0, COleVariant(LONG(5))},
        {COleVariant(LONG(5)), 13, 0, COleVariant(LONG(5))},
    };
    for (const Case& c : cases) {
        COleVariant v = c.in;
        EXPECT_EQ(Probe::ChangeVariantType(v, c.fieldType), c.converted) << c.fieldType;
        EXPECT_EQ(v.vt, c.out.vt) << c.fieldType;
        EXPECT_TRUE(v == c.out) << c.fieldType;
    }
}

// Code, Name and Value of every record, as text, by VrID.
std::vector<std::vector<std::string>> Table(CDaoDatabase& db) {
    return vectest::Rows(db, "SELECT VrID, Code, Name, [Value] FROM Regions ORDER BY VrID");
}

// Copies between types on a filtered recordset (record by record) and between fields of one type on a
// recordset chosen by bounds: only the recordset's records change, and a value that does not fit leaves
// its record as it was.
TEST_F(FieldCopy, OnlyTheRecordsetsRecordsChange) {
    // Names 1 to 20: numbers for even IDs, words for odd ones.
    for (long id = 1; id <= kRecords; ++id) {
        CString sql;
        sql.Format("UPDATE Regions SET Name = '%s' WHERE VrID = %ld",
                   id % 2 ? ("w" + std::to_string(id)).c_str() : std::to_string(100 + id).c_str(), id);
        host.Db().Execute(sql, dbFailOnError);
    }
    ASSERT_TRUE(d->CreateField("Whole", dbLong, 4, 0));
    ASSERT_TRUE(d->CreateField("Label", dbText, 20, 0));
    CVrQueryDef bounds = Def(CVrQueryDef::Bounds, CVrQueryDef::Both);
    bounds.m_rcBounds = Covering(3, 6);
    struct Case {
        const char* name;
        CVrQueryDef def;
        const char* source;
        const char* target;
        std::function<bool(long id)> in;             // the records of the recordset
        std::function<std::string(long id)> copied;  // the target's text afterwards, for a record of it
    };
    auto small = [](long id) { return CodeOf(id) < 8; };
    const std::vector<Case> cases = {
        {"Long to Text", Def(CVrQueryDef::General, CVrQueryDef::Attribute, "Code < 8"), "Code", "Label",
         small, [](long id) { return std::to_string(CodeOf(id)); }},
        {"Text to Long", Def(CVrQueryDef::General, CVrQueryDef::Both, "Code < 8"), "Name", "Whole", small,
         [](long id) { return id % 2 ? std::string("NULL") : std::to_string(100 + id); }},
        {"Double to Long", Def(CVrQueryDef::General, CVrQueryDef::Attribute, "Code >= 8"), "Value", "Whole",
         [](long id) { return CodeOf(id) >= 8; },
         [](long id) { return std::to_string(std::lround(std::nearbyint(ValueOf(id)))); }},
        {"Long to Long by bounds", bounds, "code", "WHOLE", [](long id) { return id >= 3 && id <= 6; },
         [](long id) { return std::to_string(CodeOf(id)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.Db().Execute("UPDATE Regions SET Whole = NULL, Label = NULL", dbFailOnError);
        const auto before =
            vectest::Rows(host.Db(), "SELECT VrID, Code, Name, [Value], Whole, Label FROM Regions");
        std::unique_ptr<rstest::Probe> r = Open(c.def);
        ASSERT_TRUE(r->MoveFirst() && r->MoveNext());
        const long standing = r->GetID();
        VrGetLogManageObj()->Clear();
        EXPECT_EQ(r->CopyField(c.source, c.target), 1);
        EXPECT_EQ(r->GetID(), standing);
        const auto after =
            vectest::Rows(host.Db(), "SELECT VrID, Code, Name, [Value], Whole, Label FROM Regions");
        ASSERT_EQ(after.size(), before.size());
        const size_t column = CString(c.target).CompareNoCase("Whole") == 0 ? 4 : 5;
        long unchanged = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            const long id = std::stol(after[i][0]);
            std::vector<std::string> want = before[i];
            if (c.in(id)) {
                want[column] = c.copied(id);
                if (want[column] == "NULL") ++unchanged;
            }
            EXPECT_EQ(after[i], want) << id;
        }
        // Values that did not convert are counted in the log.
        EXPECT_EQ(VrGetLogManageObj()->GetItems().empty(), unchanged == 0);
    }
}

TEST_F(FieldCopy, RefusesUnknownFieldsAndTheIdentity) {
    std::unique_ptr<rstest::Probe> r = Open(Def(CVrQueryDef::General, CVrQueryDef::Attribute, "Code < 8"));
    const auto before = Table(host.Db());
    EXPECT_EQ(r->CopyField("Code", "NoSuchField"), 0);
    EXPECT_EQ(r->CopyField("NoSuchField", "Code"), 0);
    EXPECT_EQ(r->CopyField("Code", kvtfmt::kIDField), 0);
    EXPECT_EQ(Table(host.Db()), before);
    // Between fields of one type the copy is one statement over the filter's rows.
    EXPECT_EQ(r->CopyField("Code", kvtfmt::kUserIDField), 1);
    for (const auto& row : vectest::Rows(host.Db(), "SELECT VrID, Code, VrUserID FROM Regions"))
        EXPECT_EQ(row[2], CodeOf(std::stol(row[0])) < 8 ? row[1] : "0") << row[0];
}

// Each copied record of a record history leaves its previous version behind as a retired row; the copy
// reaches the current versions only, each once.
TEST(FieldCopyOfHistory, CopiesTheCurrentVersionsOnce) {
    vrtest::TempDir dir;
    rstest::Host host(dir);
    CKvtDatasetVectorPlus* d = rstest::MakeHistory(host, CElemDatasetInfo::Tabular);
    ASSERT_NE(d, nullptr);
    CVrQueryDef def;
    def.m_nOptions = CVrQueryDef::Attribute;
    CVrRecordset* r = d->Query(def);
    ASSERT_NE(r, nullptr);
    for (long code : {1, 2, 3}) {
        ASSERT_GT(r->AddNew(nullptr), 0);
        ASSERT_TRUE(r->SetFieldValue("Code", COleVariant(LONG(code))));
        ASSERT_GT(r->Update(), 0);
    }
    EXPECT_EQ(r->CopyField("Code", "Name"), 1);
    EXPECT_EQ(vectest::Rows(host.Db(), "SELECT Code, Name FROM Hist WHERE VrSequenceState ORDER BY VrID"),
              (std::vector<std::vector<std::string>>{{"1", "1"}, {"2", "2"}, {"3", "3"}}));
    EXPECT_EQ(vectest::Rows(host.Db(), "SELECT Code FROM Hist WHERE NOT VrSequenceState").size(), 3u);
}

}  // namespace
