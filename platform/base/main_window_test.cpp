/*
 * Checks that a main window exists just while a listener is set, and that arguments and results
 * pass through unchanged.
 */
#include "platform/base/main_window.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

TEST(MainWindowTest, MessagesReachTheListenerOnlyWhenSet) {
    // The listener outlives a test, so start from a known state.
    VrSetMainWindowListener({});
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_FALSE(VrSendToMainWindow(WM_USER + 2000, 1, 2));

    std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
    VrSetMainWindowListener([&](UINT m, WPARAM w, LPARAM l) {
        got.emplace_back(m, w, l);
        return LRESULT{7};
    });
    ASSERT_NE(AfxGetMainWnd(), nullptr);
    int record = 0;
    LRESULT r = 0;
    EXPECT_TRUE(VrSendToMainWindow(3024, 42, reinterpret_cast<LPARAM>(&record), &r));
    EXPECT_EQ(r, 7);
    EXPECT_EQ(AfxGetMainWnd()->SendMessage(3024, 43, 0), 7);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_tuple(3024u, WPARAM{42}, reinterpret_cast<LPARAM>(&record)));
    EXPECT_EQ(std::get<1>(got[1]), 43u);

    // The listener refers to locals of this test and must go before they do.
    VrSetMainWindowListener({});
    EXPECT_FALSE(VrSendToMainWindow(3024, 44, 0));
    EXPECT_EQ(got.size(), 2u);
}
