/*
 * Runs the dialogs against no sink, the scripted sink that records events, and the terminal sink
 * that draws on standard error. A dialog takes its sink when it is made, so each test installs the
 * sink before making the dialog. The terminal tests point the standard error descriptor at a
 * temporary file or a pseudo-terminal and restore it before checking what was written.
 */
#include "platform/ui/dlg_progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/base/os.h"
#include "platform/base/string_table.h"

namespace {

// Installs a sink for one test and puts the old one back.
struct SinkScope {
    // The call that installs s also answers the sink to restore, so scopes can be nested.
    explicit SinkScope(VrProgressSink* s) : old(VrSetProgressSink(s)) {}
    ~SinkScope() { VrSetProgressSink(old); }
    VrProgressSink* old;
};

TEST(ProgressTest, SilentByDefault) {
    SinkScope none(nullptr);
    CVrDlgProgressEx d;
    EXPECT_TRUE(d.Create(1));
    d.SetTitleMessage("t");
    d.SetProgressPos(50);
    EXPECT_TRUE(d.ShowWindow(SW_SHOW));
    EXPECT_FALSE(d.IsCanceled());
    EXPECT_EQ(d.GetProgressPos(), 50);
}

TEST(ProgressTest, ScriptedSinkRecordsWhatTheDialogIsTold) {
    VrScriptedProgress script;
    // Declared after script and so destroyed before it: the old sink is back before the recorder
    // goes away.
    SinkScope scope(&script);
    {
        CVrDlgProgress d(AfxGetMainWnd());
        d.SetTitleMessage("导出为Oracle Spatial交换格式");  // before Create: shown with it
        ASSERT_TRUE(d.Create(1));
        d.ShowWindow(SW_SHOW);
        d.SetProgressPos(0);
        d.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        long n = 20, total = 60;
        // 100 * 20 / 60 is 33.3, which gives the 33 expected in the positions below.
        d.SetProgressPos(MulDiv(100, static_cast<int32_t>(n), static_cast<int32_t>(total)));
        d.FormatMessage("(%ld/%ld)条记录已处理", n, total);
        d.SetProgressPos(140);  // held at 100
        d.SetProgressPos(-3);
        EXPECT_TRUE(d.CloseWindow());
        EXPECT_FALSE(d.CloseWindow());
        d.SetProgressPos(77);  // after close: not reported
    }
    EXPECT_EQ(script.Positions(), (std::vector<int>{0, 33, 100, 0}));
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0], "(20/60)条记录已处理");
    ASSERT_EQ(script.Titles().size(), 1u);
    const auto& ev = script.Events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front().kind, VrScriptedProgress::create);
    EXPECT_EQ(ev.front().value, 1);
    EXPECT_EQ(ev.back().kind, VrScriptedProgress::close);
    int closes = 0;
    for (const auto& e : ev) closes += e.kind == VrScriptedProgress::close;
    EXPECT_EQ(closes, 1);  // the destructor does not close twice
}

TEST(ProgressTest, ScriptedCancel) {
    VrScriptedProgress script;
    SinkScope scope(&script);
    // The sink counts the questions it receives. The one asked before Create is answered by the
    // dialog itself, so the third question after Create is the one that cancels, and Checks ends
    // at 3.
    script.CancelAfterChecks(3);
    CVrDlgProgressEx a;
    EXPECT_FALSE(a.IsCanceled());  // not created: never cancelled
    a.Create(1);
    a.SetTitleMessage(13182u);
    EXPECT_FALSE(script.Titles().empty());
    // The expected title is looked up by the same number, so the test does not depend on the
    // wording of the string.
    EXPECT_EQ(script.Titles().back(), CString(VrFindResourceString(13182)));
    EXPECT_FALSE(a.IsCanceled());
    EXPECT_FALSE(a.IsCanceled());
    EXPECT_TRUE(a.IsCanceled());
    EXPECT_EQ(script.Checks(), 3);

    VrScriptedProgress byPos;
    SinkScope scope2(&byPos);
    byPos.CancelAtPosition(50);
    CVrDlgProgressEx b;
    b.Create(1);
    for (int y = 0; y < 10; ++y) {
        b.SetProgressPos(MulDiv(100, y + 1, 10));
        if (b.IsCanceled()) {
            // y = 4 reports 100 * 5 / 10 = 50, the first position to reach the limit.
            EXPECT_EQ(y, 4);
            break;
        }
    }
}

TEST(ProgressTest, TerminalBarWritesNothingWhenStderrIsNoTerminal) {
    // Flushed before the swap so that earlier output does not land in the temporary file.
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    FILE* tmp = tmpfile();
    ASSERT_NE(tmp, nullptr);
    dup2(fileno(tmp), STDERR_FILENO);
    {
        SinkScope scope(&VrTerminalProgress::Instance());
        CVrDlgProgress d;
        d.Create(0);
        d.SetTitleMessage("title");
        d.SetProgressPos(40);
        d.CloseWindow();
    }
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // After dup2 the descriptor behind tmp and standard error shared one file offset, so a write
    // to standard error would show here as a position above 0.
    EXPECT_EQ(ftell(tmp), 0L);
    fclose(tmp);
}

TEST(ProgressTest, TerminalBarDrawsOnATerminal) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(slave, STDERR_FILENO);
    {
        SinkScope scope(&VrTerminalProgress::Instance());
        CVrDlgProgress d;
        d.Create(0);
        d.SetTitleMessage("Building pyramids");
        d.SetProgressPos(50);
        d.CloseWindow();
    }
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The last slave descriptor has to be closed before the loop below; with one still open, read
    // would wait for more instead of reporting the end.
    close(slave);
    // A pty hands its bytes over in pieces; read until the closed slave side reports the end.
    std::string out;
    char buf[1024];
    // Stops on an error as well as on 0, because Linux reports a closed slave side as EIO.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(master);
    ASSERT_FALSE(out.empty());
    // 50 * 30 / 100 = 15 of the 30 marks are filled. The number is padded to three columns, hence
    // two spaces before it.
    EXPECT_NE(out.find("[###############...............]  50% Building pyramids"), std::string::npos) << out;
}

}  // namespace
