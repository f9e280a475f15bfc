#pragma once
// The engine's progress dialogs, reporting to the progress sink (progress_sink.h).
#include "platform/base/cstring.h"
#include "platform/base/main_window.h"
#include "platform/ui/progress_sink.h"

class CVrDlgProgress {
public:
    explicit CVrDlgProgress(CWnd* parent = nullptr);
    virtual ~CVrDlgProgress();
    CVrDlgProgress(const CVrDlgProgress&) = delete;
    CVrDlgProgress& operator=(const CVrDlgProgress&) = delete;

    // cancel: nonzero offers the user a cancel. Answers nonzero once created.
    BOOL Create(int cancel = 0);
    void SetTitleMessage(const char* text);
    void SetMessage(const char* text);
    void FormatMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A percentage, held within 0..100.
    void SetProgressPos(int percent);
    BOOL ShowWindow(int command);
    BOOL RedrawWindow(const void* rect = nullptr, const void* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    BOOL CloseWindow();
    BOOL DestroyWindow() { return CloseWindow(); }

    int GetProgressPos() const { return m_pos; }
    CString GetTitle() const { return m_title; }
    CString GetMessage() const { return m_message; }
    bool IsCreated() const { return m_created; }

protected:
    int m_id;
    VrProgressSink* m_sink;
    bool m_created = false;
    bool m_closed = false;
    int m_pos = 0;
    CString m_title;
    CString m_message;
};

class CVrDlgProgressEx : public CVrDlgProgress {
public:
    explicit CVrDlgProgressEx(CWnd* parent = nullptr) : CVrDlgProgress(parent) {}

    using CVrDlgProgress::SetTitleMessage;
    // The title from a string of the resource chain.
    void SetTitleMessage(UINT stringId);
    // Nonzero when the user asked to stop; the caller asks after each step.
    BOOL IsCanceled();
};
