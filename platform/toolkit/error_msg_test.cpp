/*
 * Exercises the shared error object: recording numbers and texts, taking them from exceptions and
 * from the system, and showing them through a presenter. As all the tests use one object, each
 * ends by clearing it, and the last also puts the earlier presenter back.
 */
#include "platform/toolkit/error_msg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/base/os.h"

namespace {

// A database exception as the attribute-database layer throws it.
class FakeDaoException : public CException {
public:
    // The number comes through the virtual call, so catching it as a plain CException is enough.
    LONG GetErrorNumber() const override { return 3031; }
    CString GetMessageText() const override { return "Not a valid password."; }
};

TEST(CVrErrorMsgTest, RecordsTheLastNumberAndItsText) {
    CVrErrorMsg* e = VrGetErrorMsgObj();
    EXPECT_EQ(e, VrGetErrorMsgObj());
    // No text is given, so the message has to come from the string table.
    e->SetMessage(13167);
    EXPECT_EQ(e->GetErrorCode(), 13167);
    EXPECT_EQ(e->GetErrorLine(), -1);
    EXPECT_NE(e->GetErrorMessage().Find("password"), -1);  // the engine string of the number
    e->SetMessage(-31341, 120, "given text");
    EXPECT_EQ(e->GetErrorCode(), -31341);
    EXPECT_EQ(e->GetErrorLine(), 120);
    EXPECT_EQ(e->GetErrorMessage(), "given text");
    // No engine string has this number, which leads to the last fallback.
    e->SetMessage(424242);
    EXPECT_EQ(e->GetErrorMessage(), "Error 424242");

    // The argument itself contains "%s", which must come out unchanged and not be taken as another
    // placeholder.
    e->FormatMessage(13261, "道路名称字段%s");
    EXPECT_EQ(e->GetErrorCode(), 13261);
    EXPECT_NE(e->GetErrorMessage().Find("\"道路名称字段%s\""), -1);
    e->Clear();
    EXPECT_EQ(e->GetErrorCode(), 0);
    EXPECT_EQ(e->GetErrorMessage(), "");
}

// One that carries its number only behind GetErrorCode().
class CodedDaoException : public CException {
public:
    // GetErrorNumber is not overridden, so 3022 is recorded only if the template overload is
    // chosen over the one taking a CException.
    long GetErrorCode() const { return 3022; }
    CString GetMessageText() const override { return "Duplicate key."; }
};

TEST(CVrErrorMsgTest, CatchesExceptionsWithTheirNumbers) {
    VrGetErrorMsgObj()->CatchDaoException(CodedDaoException());
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 3022);
    CodedDaoException coded;
    // Wipes the number and text of the call above, so that the pointer form must record them
    // itself.
    VrGetErrorMsgObj()->SetMessage(0);
    VrGetErrorMsgObj()->CatchDaoException(&coded);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorMessage(), "Duplicate key.");

    CVrErrorMsg* e = VrGetErrorMsgObj();
    e->CatchDaoException(FakeDaoException());
    EXPECT_EQ(e->GetErrorCode(), 3031);  // Jet's number
    EXPECT_EQ(e->GetErrorMessage(), "Not a valid password.");
    e->CatchException(CMemoryException());
    EXPECT_EQ(e->GetErrorCode(), 31333);
    // The recorded number is the OS error, the second argument, and not the cause given first.
    e->CatchFileException(CFileException(CFileException::diskFull, ENOSPC, "/x/a.kvt"));
    EXPECT_EQ(e->GetErrorCode(), ENOSPC);
    EXPECT_NE(e->GetErrorMessage().Find("/x/a.kvt"), -1);
    // A null pointer leaves the earlier record in place, so ENOSPC is still there afterwards.
    e->CatchException(static_cast<const CException*>(nullptr));  // nothing to record
    EXPECT_EQ(e->GetErrorCode(), ENOSPC);

    // The directory does not exist, so the failed delete leaves ENOENT as the last error.
    EXPECT_FALSE(VrDeleteFile("/nonexistent-dir-for-test/f"));
    e->CatchLastError();
    EXPECT_EQ(e->GetErrorCode(), ENOENT);
    EXPECT_FALSE(e->GetErrorMessage().IsEmpty());
    e->Clear();
}

TEST(CVrErrorMsgTest, ShowGoesToThePresenterOnly) {
    CVrErrorMsg* e = VrGetErrorMsgObj();
    std::vector<std::pair<LONG, CString>> shown;
    e->Show(0);  // no presenter: silent
    // The lambda holds a reference to the local vector, so it must be taken out again before the
    // test returns.
    auto old = e->SetPresenter([&](LONG code, const CString& text) { shown.emplace_back(code, text); });
    e->Clear();
    e->Show(0);  // nothing recorded: nothing shown
    e->SetMessage(17303, -1, "");
    e->Show(0);
    // Of the three Show calls only the last had both a presenter and an error.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, 17303);
    EXPECT_NE(shown[0].second.Find("room"), -1);
    e->SetPresenter(old);
    e->Clear();
}

}  // namespace
