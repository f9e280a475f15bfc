#pragma once
// The application's main window, as the engine sees it: a listener that takes window messages synchronously
// on the caller's thread. A host without a window sets none, and then nothing is sent.
#include <functional>

#include "platform/base/types.h"

using VrMessageListener = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

class CWnd {
public:
    // Calls the listener at once; 0 when there is none.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
};

// Sets the main window's listener (an empty one removes the main window); answers the one it replaces.
VrMessageListener VrSetMainWindowListener(VrMessageListener listener);
// The main window of the calling thread, or null when no listener is set.
CWnd* AfxGetMainWnd();
// Sends to the main window when there is one; false when nothing was sent.
bool VrSendToMainWindow(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);

// Window flags the engine passes to its dialogs.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_UPDATENOW = 0x0100;
