#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"
#include "platform/element/headers.h"

using vectest::Host;
using vectest::Rows;

namespace {

// One row of expectations. The field names are compared in order, so a new system field must be
// entered here at its place in the table.
struct TypeCase {
    int32_t type;
    std::vector<std::string> fields;
    const char* child;  // suffix, or null
    std::vector<std::string> childFields;
};

const std::vector<std::string> kBase = {kvtfmt::kIDField, kvtfmt::kUserIDField};

std::vector<TypeCase> Cases() {
    return {
        {0, kBase, nullptr, {}},
        {1, kBase, nullptr, {}},
        {3,
         {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kLengthField, kvtfmt::kTopoErrorField},
         nullptr,
         {}},
        {4,
         {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kFNodeField, kvtfmt::kTNodeField,
          kvtfmt::kResistanceAField, kvtfmt::kResistanceBField, kvtfmt::kLengthField, kvtfmt::kTopoErrorField,
          kvtfmt::kEdgeIDField},
         "_Node",
         {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kNodeIDField}},
        {5,
         {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kAreaField, kvtfmt::kPerimeterField},
         nullptr,
         {}},
        {6, kBase, "_Node", {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kNodeIDField}},
        {35, {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kLengthField}, nullptr, {}},
        {101, kBase, nullptr, {}},
        {103, kBase, nullptr, {}},
        {105, kBase, nullptr, {}},
        {107, kBase, nullptr, {}},
        {137,
         {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kPointColorField, kvtfmt::kConjointPointsField},
         nullptr,
         {}},
        {139,
         {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kSlopeField, kvtfmt::kAspectField},
         "_TINVertex",
         {kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kPointColorField, kvtfmt::kConjointPointsField}},
        {149, kBase, nullptr, {}},
    };
}

// Type 4 gives T4, so its child is expected as T4_Node.
CString NameOf(int32_t type) {
    CString s;
    s.Format("T%d", type);
    return s;
}

// Reads the first 16 bytes of a stream. A null folder or a stream that does not open yields a
// default-constructed header, leaving it to the caller's expectations to notice. The buffer starts
// zeroed, so a short read never exposes stray bytes.
CElemFileHeader HeaderOf(CVrssFolder* folder, const char* stream) {
    CVrssFile* f = nullptr;
    CElemFileHeader h;
    if (folder && folder->OpenFile(stream, f)) {
        uint8_t b[16] = {};
        f->Read(b, 16);
        h.Read(b, 16);
        f->Close();
    }
    return h;
}

// What every created dataset of a type holds, before and after a reopen.
void CheckDataset(Host& host, CKvtDatasetVectorPlus& d, const TypeCase& c) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    ASSERT_TRUE(d.Open());
    EXPECT_EQ(vectest::FieldNames(d), c.fields);
    // One row per field, captioned by the field name on reading.
    auto rows =
        Rows(host.Db(), "SELECT VrFieldName FROM VrFieldInfo WHERE VrTableName = '" + d.GetName() + "'");
    EXPECT_EQ(rows.size(), c.fields.size());
    CVrFieldInfo info;
    ASSERT_TRUE(d.GetFieldInfo(CString(kvtfmt::kUserIDField), info, CVrQueryDef::All));
    EXPECT_EQ(info.m_strCaption, kvtfmt::kUserIDField);
    CVrIndexInfos* ix = d.GetIndexInfos();
    ASSERT_NE(ix, nullptr);
    ASSERT_GE(ix->size(), 1u);
    EXPECT_EQ((*ix)[0].m_strName, kvtfmt::kPrimaryIndex);
    EXPECT_TRUE((*ix)[0].m_bPrimary && (*ix)[0].m_bUnique);

    CVrssFolder* folder = host.Datasets()->GetSubFolder(d.GetName());
    ASSERT_NE(folder, nullptr);
    EXPECT_LE(vectest::StreamLength(folder, "Info"), 192);
    EXPECT_TRUE(HeaderOf(folder, "Metadata").HasMagic(kvtfmt::kMetadataMagic));
    if (c.type == 0) {
        EXPECT_EQ(vectest::StreamLength(folder, "Geometry"), -1);
        EXPECT_EQ(vectest::StreamLength(folder, "Index"), -1);
        EXPECT_EQ(vectest::StreamLength(folder, "IndexTree"), -1);
    } else {
        CElemFileHeader g = HeaderOf(folder, "Geometry");
        EXPECT_TRUE(g.HasMagic(kvtfmt::kGeometryMagic));
        EXPECT_EQ(g.m_nVersion, CElemFileHeader::kVersion5002003);
        CElemFileHeader i = HeaderOf(folder, "Index");
        EXPECT_TRUE(i.HasMagic(kvtfmt::kIndexMagic));
        EXPECT_EQ(i.m_nKind, 0);
        EXPECT_EQ(i.m_nCount, 0);
        EXPECT_EQ(vectest::StreamLength(folder, "Index"), 16);
        CElemFileHeader t = HeaderOf(folder, "IndexTree");
        EXPECT_EQ(t.m_nKind, 1);
        EXPECT_EQ(t.m_nCount, 2);
    }

    CKvtDatasetVectorPlus* child = c.type == 139 ? d.GetTinVertexDataset() : d.GetNodeDataset();
    if (!c.child) {
        EXPECT_EQ(d.GetNodeDataset(), nullptr);
        EXPECT_EQ(d.GetTinVertexDataset(), nullptr);
        return;
    }
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetName(), d.GetName() + c.child);
    EXPECT_EQ(child->GetParentDataset(), &d);
    EXPECT_EQ(child->GetType(), c.type == 139 ? 137 : 1);
    ASSERT_TRUE(child->IsOpen());
    EXPECT_EQ(vectest::FieldNames(*child), c.childFields);
    EXPECT_NE(folder->GetSubFolder(child->GetName()), nullptr);
    if (c.type == 139) return;
    EXPECT_EQ(child->GetFieldNameBySign(CDatasetVector::SignNodeID), kvtfmt::kNodeIDField);
    bool hasIdx = false;
    for (const CVrIndexInfo& x : *child->GetIndexInfos())
        if (x.m_strName == kvtfmt::kNodeIDIndex &&
            x.m_strFields == std::vector<CString>{kvtfmt::kNodeIDField})
            hasIdx = true;
    EXPECT_TRUE(hasIdx);
    if (c.type == 4) {
        EXPECT_EQ(d.GetFieldNameBySign(CDatasetVector::SignFNode), kvtfmt::kFNodeField);
        EXPECT_EQ(d.GetFieldNameBySign(CDatasetVector::SignTNode), kvtfmt::kTNodeField);
        EXPECT_EQ(d.GetFieldNameBySign(CDatasetVector::SignEdgeID), kvtfmt::kEdgeIDField);
    } else {
        EXPECT_EQ(d.GetFieldNameBySign(CDatasetVector::SignFNode), "");
    }
}

}  // namespace

TEST(VectorCreate, EveryTypeBeforeAndAfterReopen) {
    vrtest::TempDir dir;
    Host host(dir);
    // All datasets are made before the first is checked, so a creation that disturbs an earlier
    // dataset shows up too.
    for (const TypeCase& c : Cases()) ASSERT_NE(host.Make(NameOf(c.type), c.type), nullptr) << c.type;
    for (const TypeCase& c : Cases()) CheckDataset(host, *host.Get(NameOf(c.type)), c);
    host.Reopen();
    // Children are not counted: the 14 cases give 14 datasets, although three of them also made a
    // child.
    ASSERT_EQ(host.GetDatasetCount(), int(Cases().size()));
    for (const TypeCase& c : Cases()) {
        CKvtDatasetVectorPlus* d = host.Get(NameOf(c.type));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetType(), c.type);
        // No record was added, so the next ID must still be the 1 that Create wrote.
        EXPECT_EQ(d->GetDatasetInfo().GetNextID(), 1);
        CheckDataset(host, *d, c);
    }
}

// The first case passes session bits alone and must end with 0; the third keeps 0x0500, which also
// selects charset 5.
TEST(VectorCreate, OptionsAndCharset) {
    vrtest::TempDir dir;
    Host host(dir);
    struct {
        long options;
        uint32_t kept;
        int charset;  // -1: the system's
    } cases[] = {
        {0x100000 | 0x80 | 0x20 | 0x40 | 0x10000, 0, -1},
        {0x20000 | 0x200000, 0x20000 | 0x200000, -1},
        {0x0500, 0x0500, 5},
        {0x1 | 0x2, 0x3, -1},
    };
    int i = 0;
    for (const auto& c : cases) {
        CString name;
        name.Format("opt%d", i++);
        CKvtDatasetVectorPlus* d = host.Make(name, 3, c.options);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetDatasetInfo().GetOptions(), c.kept) << name.str();
        // The system's charset differs between machines, so cases with -1 leave it unchecked.
        if (c.charset >= 0) {
            EXPECT_EQ(d->GetDatasetInfo().GetCharset(), c.charset);
        }
        EXPECT_EQ(d->GetDatasetInfo().GetStyleFlag(), (c.kept & 1) != 0);
        EXPECT_EQ(d->GetDatasetInfo().IsZipped(), (c.kept & 2) != 0);
    }
}

TEST(VectorCreate, PasswordMasksListedInfoOnly) {
    vrtest::TempDir dir;
    Host host(dir, "s3cret");
    CKvtDatasetVectorPlus* d = host.Make("net", 4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetDatasetInfo().GetKey(), CKvtDatasetKey::FromPassword("s3cret", "").key);
    CVrssFolder* folder = host.Datasets()->GetSubFolder("net");
    std::vector<uint8_t> stored = host.InfoBytes(folder);
    std::vector<uint8_t> mask = CKvtDatasetKey::FromPassword("s3cret", "").mask;
    std::vector<uint8_t> plain = stored;
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= mask[i];
    EXPECT_NE(stored, plain);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), kvtfmt::kInfoMagic);
    std::vector<uint8_t> child = host.InfoBytes(folder->GetSubFolder("net_Node"));
    ASSERT_GE(child.size(), 4u);
    EXPECT_EQ(std::string(child.begin(), child.begin() + 4), kvtfmt::kInfoMagic);

    // Saved again and again: the stored form stays the whole stream masked, head included.
    for (const char* description : {"roads", "streets", "roads"}) {
        d->SetDescription(description);
        d->SetModifiedFlag();
        ASSERT_TRUE(d->SaveInfo());
        stored = host.InfoBytes(folder);
        EXPECT_EQ(stored, kvtvec::InfoStreamBytes(d->GetDatasetInfo(),
                                                  CKvtDatasetKey::FromPassword("s3cret", ""), true))
            << description;
    }
    host.Reopen();
    ASSERT_NE(host.Get("net"), nullptr);
    EXPECT_EQ(host.Get("net")->GetType(), 4);
    ASSERT_TRUE(host.Get("net")->Open());
    EXPECT_EQ(host.Get("net")->GetDescription(), "roads");
}

TEST(VectorCreate, RefusesTakenNamesAndLeavesNothingBehind) {
    vrtest::TempDir dir;
    Host host(dir);
    // A table left under the name, or under the child's name.
    host.Db().Execute("CREATE TABLE [left] (A LONG)");
    host.Db().Execute("CREATE TABLE [net_Node] (A LONG)");
    EXPECT_EQ(host.Make("left", 1), nullptr);
    // The name net itself is free; the table net_Node stands in the way of the child. Both
    // refusals come before a folder is made, hence the count of 0.
    EXPECT_EQ(host.Make("net", 4), nullptr);
    EXPECT_EQ(host.Datasets()->GetSubFolderCount(), 0);
    // A closing bracket would end the bracketed name early in the SQL built from it.
    EXPECT_EQ(host.Make("bad]name", 1), nullptr);
    EXPECT_EQ(host.Make("", 1), nullptr);
    ASSERT_NE(host.Make("ok", 1), nullptr);
    EXPECT_EQ(host.Make("OK", 1), nullptr);  // taken without case
}

TEST(VectorCreate, DatabaseFailureRemovesEverythingMade) {
    vrtest::TempDir dir;
    Host host(dir);
    // Without VrFieldInfo the rows cannot be written: the creation is undone.
    host.Db().DeleteTableDef(kvtfmt::kFieldInfoTable);
    EXPECT_EQ(host.Make("net", 4), nullptr);
    EXPECT_EQ(host.Datasets()->GetSubFolderCount(), 0);
    EXPECT_EQ(host.Db().GetCatalog().Find("net"), nullptr);
    EXPECT_EQ(host.Db().GetCatalog().Find("net_Node"), nullptr);
}
