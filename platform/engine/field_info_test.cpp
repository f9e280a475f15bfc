/*
 * Checks that AddField puts each argument into its own member and answers the new index, that
 * lookups ignore case, and which names and column types count as system fields or as equal.
 */
#include "platform/engine/field_info.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldInfos, AddFieldFillsTheSevenValuesAndFindsWithoutCase) {
    CVrFieldInfos infos;
    EXPECT_EQ(infos.AddField("VrID", dbLong, 4, dbAutoIncrField, TRUE, FALSE, ""), 0);
    // The quotes inside the default value are part of the text and must come back unchanged.
    EXPECT_EQ(infos.AddField("VrFieldFormat", dbText, 64, 0, TRUE, FALSE, "\"######.#####\""), 1);
    const CVrFieldInfo& f = infos[1];
    EXPECT_EQ(f.m_strName, "VrFieldFormat");
    EXPECT_EQ(f.m_nType, dbText);
    EXPECT_EQ(f.m_lSize, 64);
    EXPECT_EQ(f.m_lAttributes, 0);
    EXPECT_EQ(f.m_bRequired, TRUE);
    EXPECT_EQ(f.m_bAllowZeroLength, FALSE);
    EXPECT_EQ(f.m_strDefaultValue, "\"######.#####\"");
    EXPECT_EQ(infos[0].m_lAttributes, dbAutoIncrField);

    EXPECT_EQ(infos.Find("vrfieldformat"), 1);
    EXPECT_EQ(infos.Find("VRID"), 0);
    EXPECT_EQ(infos.Find("Other"), -1);
    EXPECT_EQ(infos.Find(nullptr), -1);
    ASSERT_NE(infos.GetFieldInfo("vrid"), nullptr);
    // Writing through the pointer must reach the list's own element, not a copy.
    infos.GetFieldInfo("vrid")->m_strCaption = "ID";
    EXPECT_EQ(infos[0].m_strCaption, "ID");
    // The other field moves down to index 0, and the removed name must no longer be found.
    infos.RemoveAt(0);
    EXPECT_EQ(infos.Find("VrID"), -1);
}

TEST(FieldInfo, SystemFieldsAndTypeEquality) {
    for (const char* name : {"VrID", "vruserid", "VRLENGTH", "VrArea", "VrPerimeter", "VrNodeID", "VrFNode",
                             "VrEditState", "VrSequenceOrgID", "VrConjointPoints", "VrAspect"})
        EXPECT_TRUE(CVrFieldInfo::IsSystemFieldName(name)) << name;
    // Only whole names match: "Vr" is too short and "VrIDx" too long. Null answers false.
    for (const char* name : {"Vr", "VrIDx", "Name", "ID", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(CVrFieldInfo::IsSystemFieldName(name)) << (name ? name : "null");

    CVrFieldInfo a, b;
    a.m_nType = b.m_nType = dbText;
    a.m_lSize = 20;
    b.m_lSize = 40;
    EXPECT_FALSE(a.IsTypeEqual(b));  // widening a text column alters it
    b.m_lSize = 20;
    EXPECT_TRUE(a.IsTypeEqual(b));
    // With a type other than text, the sizes 4 and 8 must not matter.
    a.m_nType = b.m_nType = dbLong;
    a.m_lSize = 4;
    b.m_lSize = 8;
    EXPECT_TRUE(a.IsTypeEqual(b));
    b.m_nType = dbSingle;
    EXPECT_FALSE(a.IsTypeEqual(b));
}

}  // namespace
