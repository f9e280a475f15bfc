/*
 * Passes a dialog's texts, position and visibility on to the progress sink and keeps its own copy
 * of the title, message and position. The sink hears of a dialog between Create and CloseWindow;
 * setters called outside that time change just the stored values. The sink is looked up once, at
 * construction, so setting another one later does not affect a dialog already made.
 */
#include "platform/ui/dlg_progress.h"

#include <algorithm>
#include <cstdarg>

namespace {

int g_nextDialog = 1;

}  // namespace

CVrDlgProgress::CVrDlgProgress(CWnd*) : m_id(g_nextDialog++), m_sink(VrGetProgressSink()) {}

CVrDlgProgress::~CVrDlgProgress() {
    // Ends a dialog that is still open, so that its OnCreate is matched by an OnClose; after an
    // explicit close this does nothing.
    CloseWindow();
}

BOOL CVrDlgProgress::Create(int cancel) {
    if (m_created) return TRUE;
    m_created = true;
    m_closed = false;
    if (!m_sink) return TRUE;
    m_sink->OnCreate(m_id, cancel != 0);
    // Texts given before the dialog existed are shown with it.
    if (!m_title.IsEmpty()) m_sink->OnTitle(m_id, m_title);
    if (!m_message.IsEmpty()) m_sink->OnMessage(m_id, m_message);
    return TRUE;
}

void CVrDlgProgress::SetTitleMessage(const char* text) {
    m_title = text;
    if (m_sink && m_created && !m_closed) m_sink->OnTitle(m_id, m_title);
}

void CVrDlgProgress::SetMessage(const char* text) {
    m_message = text;
    if (m_sink && m_created && !m_closed) m_sink->OnMessage(m_id, m_message);
}

void CVrDlgProgress::FormatMessage(const char* format, ...) {
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    SetMessage(text);
}

void CVrDlgProgress::SetProgressPos(int percent) {
    // Clamped before it is stored, so GetProgressPos and the sink see the same value.
    m_pos = std::clamp(percent, 0, 100);
    if (m_sink && m_created && !m_closed) m_sink->OnPosition(m_id, m_pos);
}

BOOL CVrDlgProgress::ShowWindow(int command) {
    if (!m_created || m_closed) return FALSE;
    if (m_sink) m_sink->OnShow(m_id, command != SW_HIDE);
    return TRUE;
}

BOOL CVrDlgProgress::RedrawWindow(const void*, const void*, UINT) {
    return m_created && !m_closed;
}

BOOL CVrDlgProgress::CloseWindow() {
    if (!m_created || m_closed) return FALSE;
    m_closed = true;
    if (m_sink) m_sink->OnClose(m_id);
    return TRUE;
}

void CVrDlgProgressEx::SetTitleMessage(UINT stringId) {
    CString text;
    text.LoadString(stringId);
    SetTitleMessage(text.c_str());
}

BOOL CVrDlgProgressEx::IsCanceled() {
    // The sink is not asked about a dialog that is not open, so such calls do not add to a sink's
    // own count of questions.
    if (!m_sink || !m_created || m_closed) return FALSE;
    return m_sink->IsCanceled(m_id) ? TRUE : FALSE;
}
