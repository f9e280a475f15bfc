#pragma once
// The engine's error object: the last recorded error number with its source line and text, and the way it
// is shown to the user (a presenter the host sets; none by default, so Show is silent).
#include <concepts>
#include <functional>

#include "platform/base/cstring.h"
#include "platform/base/exception.h"
#include "platform/base/file.h"

class CVrErrorMsg {
public:
    using Presenter = std::function<void(LONG code, const CString& text)>;

    // Records an error number; line is the source line or -1, text may be empty.
    void SetMessage(LONG code, int line = -1, const char* text = "");
    // Records a number with the text of its engine string, whose "%s" takes argument literally.
    void FormatMessage(LONG code, const char* argument);
    // An exception of the class library: its number (Jet's for a database exception, the OS error for a
    // file exception, 31333 for memory) and its message. The caller still owns the exception.
    void CatchException(const CException& e);
    void CatchDaoException(const CException& e) { CatchException(e); }
    void CatchFileException(const CFileException& e) { CatchException(e); }
    void CatchException(const CException* e) {
        if (e) CatchException(*e);
    }
    void CatchDaoException(const CException* e) {
        if (e) CatchException(*e);
    }
    void CatchFileException(const CFileException* e) {
        if (e) CatchException(*e);
    }
    // A database exception that answers Jet's number through GetErrorCode() is recorded with that number
    // even when it does not override GetErrorNumber.
    template <class E>
    requires std::derived_from<E, CException> && requires(const E& e) { e.GetErrorCode(); }
    void CatchDaoException(const E& e) {
        SetMessage(static_cast<LONG>(e.GetErrorCode()), -1, e.GetMessageText());
    }
    template <class E>
    requires std::derived_from<E, CException> && requires(const E& e) { e.GetErrorCode(); }
    void CatchDaoException(const E* e) {
        if (e) CatchDaoException(*e);
    }
    // The system's last error of the OS helpers (VrGetLastError), with its text.
    void CatchLastError();

    LONG GetErrorCode() const { return m_code; }
    int GetErrorLine() const { return m_line; }
    // The recorded text, else the engine string of the number, else "Error <number>"; empty with no error.
    CString GetErrorMessage() const;
    void Clear();

    // Presents the recorded error through the presenter; does nothing without one or without an error.
    void Show(int flags = 0);
    Presenter SetPresenter(Presenter presenter);

private:
    LONG m_code = 0;
    int m_line = -1;
    CString m_text;
    Presenter m_presenter;
};

CVrErrorMsg* VrGetErrorMsgObj();

// The engine's handler of a database exception: the error object records it. The file and line name the
// catch site and are not used; the caller still owns the exception.
template <class E>
requires std::derived_from<E, CException> && requires(const E& e) {
    e.GetErrorCode();
}
void CatchDaoError(const E& e, const char* /*file*/ = nullptr, int /*line*/ = -1) {
    VrGetErrorMsgObj()->CatchDaoException(e);
}
