/*
 * Checks name rules at two levels. The first test runs each name of one table through the plain
 * syntax check twice, with the dataset limit and with the field limit, so a name between the two
 * lengths must pass only as a field. The other two ask a fake data source and a fake dataset
 * whether a name is still free, which adds clashes with existing and built-in names to the syntax
 * rules.
 */
#include "platform/engine/names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/engine/testing/test_fakes.h"

namespace {

struct NameCase {
    std::string name;
    bool dataset;  // accepted as a dataset name
    bool field;    // accepted as a field name
};

// The name with a NUL gives its length, 5, because a std::string made from the bare literal would
// stop at "nul", which is a valid name.
const NameCase kNames[] = {
    {"Roads", true, true},
    {"道路中心线", true, true},
    {"O'Brien \"x\"", true, true},  // quotes are doubled wherever a name is quoted
    {"with blank", true, true},
    {"trailing ", true, true},
    {"a-b+c#d$%&()", true, true},
    {"", false, false},
    {" leading", false, false},
    {"a.b", false, false},
    {"a!b", false, false},
    {"a`b", false, false},
    {"a[b", false, false},
    {"a]b", false, false},
    {"tab\there", false, false},
    {"new\nline", false, false},
    {std::string("nul\0x", 5), false, false},
    {"del\x7f", false, false},
    {"\xc2\x85next", false, false},  // C1 control character
    {"bad\xff utf8", false, false},
    {"\xe9\x81", false, false},       // cut multibyte character
    {"\xc0\xafslash", false, false},  // overlong form
    {std::string(54, 'd'), true, true},
    {std::string(55, 'd'), false, true},
    {std::string(64, 'f'), false, true},
    {std::string(65, 'f'), false, false},
    {[] {
         // Each of these characters takes three bytes in UTF-8, so the name has 162 bytes but 54
         // characters; a count of bytes would break both limits.
         std::string s;
         for (int i = 0; i < 54; ++i) s += "地";
         return s;
     }(),
     true, true},  // characters are counted, not bytes
};

TEST(Names, AcceptedAndRefused) {
    for (const NameCase& c : kNames) {
        EXPECT_EQ(VrIsValidObjectName(c.name, kVrMaxDatasetNameChars), c.dataset) << "dataset: " << c.name;
        EXPECT_EQ(VrIsValidObjectName(c.name, kVrMaxFieldNameChars), c.field) << "field: " << c.name;
    }
}

TEST(Names, DatasetNamesOfTheDataSource) {
    vrtest::FakeDataSource ds;
    ds.AddVector("Rivers", 3);
    const std::vector<CString> taken = {"Roads_Node"};
    // Clashes ignore case: "RIVERS" meets the dataset Rivers, "roads_node" the extra list. "Tmp"
    // is refused with a number after it, blanks between or not, but passes alone or before
    // letters.
    const std::pair<const char*, bool> cases[] = {
        {"Lakes", true},        {"RIVERS", false},      {"rivers", false},      {"roads_node", false},
        {"VrFieldInfo", false}, {"vrfieldinfo", false}, {"MSysObjects", false}, {"Tmp    3", false},
        {"Tmp12", false},       {"Tmp", true},          {"Tmpx", true},         {"Temperature", true},
        {"a.b", false},
    };
    for (auto [name, ok] : cases) EXPECT_EQ(ds.IsAvailableDatasetName(name, &taken), ok ? 1 : 0) << name;
    EXPECT_EQ(ds.IsAvailableDatasetName("Roads_Node"), 1);  // without the extra list
}

TEST(Names, FieldNamesOfTheDataset) {
    vrtest::FakeDataSource ds;
    vrtest::FakeVector* v = ds.AddVector("Parcels", 5);
    v->m_fields.AddField("Owner", 10, 50, 0, FALSE, TRUE, "");
    // Built-in names clash as whole names, in either case: "vrarea" is refused, "VrArea2" passes.
    const std::pair<const char*, bool> cases[] = {
        {"Code", true},    {"owner", false},         {"OWNER", false}, {"VrID", false},  {"vrarea", false},
        {"VrArea2", true}, {"VrSequenceEnd", false}, {"a[1]", false},  {" Code", false}, {"Code ", true},
    };
    for (auto [name, ok] : cases) EXPECT_EQ(v->IsAvailableFieldName(name), ok ? 1 : 0) << name;
}

}  // namespace
