/*
 * Routes window messages to one process-wide listener, whose presence alone decides whether there
 * is a main window; the window object just forwards.
 */
#include "platform/base/main_window.h"

#include <utility>

namespace {

// Built on first use, so static initialisers elsewhere can already set it.
VrMessageListener& listener() {
    static VrMessageListener l;
    return l;
}

CWnd g_mainWindow;

}  // namespace

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Without a listener the send leaves result untouched, so the answer stays 0.
    VrSendToMainWindow(message, wParam, lParam, &result);
    return result;
}

VrMessageListener VrSetMainWindowListener(VrMessageListener l) {
    return std::exchange(listener(), std::move(l));
}

CWnd* AfxGetMainWnd() {
    return listener() ? &g_mainWindow : nullptr;
}

bool VrSendToMainWindow(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // A copy, so that a listener may replace itself while it runs.
    VrMessageListener l = listener();
    if (!l) return false;
    LRESULT r = l(message, wParam, lParam);
    if (result) *result = r;
    return true;
}
