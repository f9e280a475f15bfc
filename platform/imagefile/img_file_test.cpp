/*
 * Opens files through the built-in readers, then through a replaced one, and checks the log items
 * the refusals leave.
 */
#include "platform/imagefile/img_file.h"

#include <gtest/gtest.h>

#include "platform/toolkit/log_manage.h"

namespace {

class FakeECW : public CImgFileECW {
public:
    BOOL Open(const CString&) override { return TRUE; }
};

}  // namespace

TEST(ImageFileReaders, BuiltInReadersRefuseWithALogItemAndMakersCanBeReplaced) {
    // Emptied first, so that the two items counted below are those of the two refused calls.
    VrGetLogManageObj()->Clear();
    auto mrsid = VrMakeMrSIDReader();
    mrsid->SetPassetword("secret-pw");
    EXPECT_FALSE(mrsid->Open("/data/a.sid"));
    EXPECT_FALSE(VrMakeECWReader()->Open("/data/a.ecw"));
    const auto& items = VrGetLogManageObj()->GetItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0].text.str().find("MrSID"), std::string::npos);
    EXPECT_NE(items[0].text.str().find("/data/a.sid"), std::string::npos);
    EXPECT_EQ(items[0].text.str().find("secret-pw"), std::string::npos);
    EXPECT_EQ(items[1].level, 8);

    // An empty MrSID maker beside a set ECW one shows that each format falls back alone.
    VrSetImageFileReaders(nullptr, [] { return std::make_unique<FakeECW>(); });
    EXPECT_TRUE(VrMakeECWReader()->Open("/data/a.ecw"));
    EXPECT_FALSE(VrMakeMrSIDReader()->Open("/data/a.sid"));
    // The makers outlive the test, so the built-in readers are put back.
    VrSetImageFileReaders(nullptr, nullptr);
    EXPECT_FALSE(VrMakeECWReader()->Open("/data/a.ecw"));
}
