/*
 * Keeps the process's current sink and implements the terminal and scripted ones. The terminal
 * sink stores the latest title, message and percentage and redraws its whole line when one of them
 * changes. The scripted sink appends events to a list in the order they arrive, and its queries
 * pick from that list by kind. The sink pointer is not owned here: setting another one deletes
 * nothing.
 */
#include "platform/ui/progress_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

VrProgressSink* g_sink = nullptr;

}  // namespace

VrProgressSink* VrSetProgressSink(VrProgressSink* sink) {
    return std::exchange(g_sink, sink);
}
VrProgressSink* VrGetProgressSink() {
    return g_sink;
}

// ---- terminal ----

VrTerminalProgress& VrTerminalProgress::Instance() {
    static VrTerminalProgress t;
    return t;
}

void VrTerminalProgress::OnCreate(int, bool) {
    // Asked again for each dialog, because the shared instance lives on while standard error may
    // be redirected. The resets below keep the last dialog's texts out of the new bar.
    m_tty = ::isatty(STDERR_FILENO) == 1;
    m_percent = 0;
    m_title.Empty();
    m_message.Empty();
}

void VrTerminalProgress::OnTitle(int, const CString& text) {
    m_title = text;
    Draw();
}

void VrTerminalProgress::OnMessage(int, const CString& text) {
    m_message = text;
    Draw();
}

void VrTerminalProgress::OnPosition(int, int percent) {
    m_percent = percent;
    Draw();
}

void VrTerminalProgress::OnClose(int) {
    // The bar is drawn without a newline, so later output would continue on its line; if nothing
    // was drawn, no empty line is left.
    if (m_tty && m_drawn) std::fputs("\n", stderr);
    m_drawn = false;
}

void VrTerminalProgress::Draw() {
    if (!m_tty) return;
    constexpr int width = 30;
    // Rounds down, so the bar is full at 100 alone: 99 * 30 / 100 gives 29.
    int filled = m_percent * width / 100;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    CString text = m_title;
    if (!m_message.IsEmpty()) text += (text.IsEmpty() ? "" : " - ") + m_message;
    // \033[K clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r[%s] %3d%% %.60s\033[K", bar, m_percent, text.c_str());
    std::fflush(stderr);
    m_drawn = true;
}

// ---- scripted ----

void VrScriptedProgress::OnPosition(int dialog, int percent) {
    Record({dialog, position, percent, {}});
    // Stays set when a later position is lower, until Clear resets it.
    if (m_cancelAtPosition >= 0 && percent >= m_cancelAtPosition) m_reached = true;
}

bool VrScriptedProgress::IsCanceled(int) {
    ++m_checks;
    // This question is already counted: with 3, two questions pass and the third cancels. The
    // count is shared by the dialogs that use this sink.
    if (m_cancelAfterChecks > 0 && m_checks >= m_cancelAfterChecks) return true;
    return m_reached;
}

std::vector<int> VrScriptedProgress::Positions() const {
    std::vector<int> out;
    for (const Event& e : m_events)
        if (e.kind == position) out.push_back(e.value);
    return out;
}

std::vector<CString> VrScriptedProgress::Messages() const {
    std::vector<CString> out;
    for (const Event& e : m_events)
        if (e.kind == message) out.push_back(e.text);
    return out;
}

std::vector<CString> VrScriptedProgress::Titles() const {
    std::vector<CString> out;
    for (const Event& e : m_events)
        if (e.kind == title) out.push_back(e.text);
    return out;
}
