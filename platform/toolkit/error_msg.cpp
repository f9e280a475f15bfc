/*
 * Holds the last error as a number, line and text, each new record replacing the one before. The
 * Format and Catch methods all end in SetMessage; Show passes the number and the message worked
 * out by GetErrorMessage to the presenter. VrGetErrorMsgObj hands every caller the same object,
 * made at the first call.
 */
#include "platform/toolkit/error_msg.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/os.h"
#include "platform/base/string_table.h"

void CVrErrorMsg::SetMessage(LONG code, int line, const char* text) {
    m_code = code;
    m_line = line;
    m_text = text;
}

void CVrErrorMsg::FormatMessage(LONG code, const char* argument) {
    // Codes may be negative while string ids are not, so -31341 looks up string 31341.
    CString text = VrFormatResourceString(static_cast<UINT>(std::labs(code)), argument);
    // Without an engine string the argument alone becomes the text, so the detail is not lost.
    if (text.IsEmpty()) text = argument;
    SetMessage(code, -1, text);
}

void CVrErrorMsg::CatchException(const CException& e) {
    SetMessage(e.GetErrorNumber(), -1, e.GetMessageText());
}

void CVrErrorMsg::CatchLastError() {
    int err = VrGetLastError();
    SetMessage(err, -1, err ? std::strerror(err) : "");
}

CString CVrErrorMsg::GetErrorMessage() const {
    if (!m_text.IsEmpty()) return m_text;
    if (m_code == 0) return CString();
    UINT id = static_cast<UINT>(std::labs(m_code));
    if (VrFindResourceString(id)) return VrFormatResourceString(id, "");
    CString t;
    t.Format("Error %d", m_code);
    return t;
}

void CVrErrorMsg::Clear() {
    m_code = 0;
    m_line = -1;
    m_text.Empty();
}

void CVrErrorMsg::Show(int) {
    // A text recorded with code 0 still counts as an error and is shown.
    if (!m_presenter || (m_code == 0 && m_text.IsEmpty())) return;
    Presenter p = m_presenter;  // a presenter may replace itself
    p(m_code, GetErrorMessage());
}

CVrErrorMsg::Presenter CVrErrorMsg::SetPresenter(Presenter presenter) {
    // The former presenter goes back to the caller, who can restore it later.
    return std::exchange(m_presenter, std::move(presenter));
}

CVrErrorMsg* VrGetErrorMsgObj() {
    static CVrErrorMsg object;
    return &object;
}
