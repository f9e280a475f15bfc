#pragma once
// Where progress dialogs go. There is no window system: each dialog reports to the process's progress
// sink, taken when the dialog is made. Without a sink (the default) dialogs are silent and never cancelled.
// The host program sets a VrTerminalProgress; tests set a VrScriptedProgress.
#include <vector>

#include "platform/base/cstring.h"

class VrProgressSink {
public:
    virtual ~VrProgressSink() = default;
    // dialog numbers a dialog in this process; cancellable says whether the user is offered a cancel.
    virtual void OnCreate(int dialog, bool cancellable) { (void)dialog, (void)cancellable; }
    virtual void OnShow(int dialog, bool shown) { (void)dialog, (void)shown; }
    virtual void OnTitle(int dialog, const CString& text) { (void)dialog, (void)text; }
    virtual void OnMessage(int dialog, const CString& text) { (void)dialog, (void)text; }
    virtual void OnPosition(int dialog, int percent) { (void)dialog, (void)percent; }
    virtual void OnClose(int dialog) { (void)dialog; }
    virtual bool IsCanceled(int dialog) {
        (void)dialog;
        return false;
    }
};

// Sets the sink that dialogs made from now on report to (null: silent); answers the one it replaces.
// The sink must outlive the dialogs that report to it.
VrProgressSink* VrSetProgressSink(VrProgressSink* sink);
VrProgressSink* VrGetProgressSink();

// A one-line bar on standard error, drawn only when standard error is a terminal; never cancels.
class VrTerminalProgress : public VrProgressSink {
public:
    void OnCreate(int dialog, bool cancellable) override;
    void OnTitle(int dialog, const CString& text) override;
    void OnMessage(int dialog, const CString& text) override;
    void OnPosition(int dialog, int percent) override;
    void OnClose(int dialog) override;

    static VrTerminalProgress& Instance();

private:
    void Draw();

    bool m_tty = false;
    bool m_drawn = false;
    int m_percent = 0;
    CString m_title;
    CString m_message;
};

// Records what every dialog was told, and answers "cancelled" when the script says so.
class VrScriptedProgress : public VrProgressSink {
public:
    enum Kind { create, show, hide, title, message, position, close };
    struct Event {
        int dialog;
        Kind kind;
        int value;     // the position, or 1 for a cancellable create
        CString text;  // title or message
    };

    void OnCreate(int dialog, bool cancellable) override {
        Record({dialog, create, cancellable ? 1 : 0, {}});
    }
    void OnShow(int dialog, bool shown) override { Record({dialog, shown ? show : hide, 0, {}}); }
    void OnTitle(int dialog, const CString& text) override { Record({dialog, title, 0, text}); }
    void OnMessage(int dialog, const CString& text) override { Record({dialog, message, 0, text}); }
    void OnPosition(int dialog, int percent) override;
    void OnClose(int dialog) override { Record({dialog, close, 0, {}}); }
    bool IsCanceled(int dialog) override;

    // Answer cancelled from the n-th IsCanceled question on (1 = the first); 0 never.
    void CancelAfterChecks(int n) { m_cancelAfterChecks = n; }
    // Answer cancelled once a dialog's position has reached percent; -1 never.
    void CancelAtPosition(int percent) { m_cancelAtPosition = percent; }

    const std::vector<Event>& Events() const { return m_events; }
    std::vector<int> Positions() const;
    std::vector<CString> Messages() const;
    std::vector<CString> Titles() const;
    int Checks() const { return m_checks; }
    void Clear() { m_events.clear(), m_checks = 0, m_reached = false; }

private:
    void Record(Event e) { m_events.push_back(std::move(e)); }

    std::vector<Event> m_events;
    int m_cancelAfterChecks = 0;
    int m_cancelAtPosition = -1;
    int m_checks = 0;
    bool m_reached = false;
};
