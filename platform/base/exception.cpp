/*
 * Turns exceptions into message text, as a CString or copied into a caller's buffer.
 */
#include "platform/base/exception.h"

#include <cstring>

bool CException::GetErrorMessage(char* buf, UINT max) const {
    CString text = GetMessageText();
    if (!buf || max == 0) return false;
    // One byte is kept for the NUL, so max 5 cuts "Overflow." to "Over".
    size_t n = std::min(static_cast<size_t>(text.GetLength()), static_cast<size_t>(max) - 1);
    std::memcpy(buf, text.c_str(), n);
    buf[n] = '\0';
    return !text.IsEmpty();
}

CString COleException::GetMessageText() const {
    if (m_sc == DISP_E_TYPEMISMATCH) return "Type mismatch.";
    if (m_sc == DISP_E_OVERFLOW) return "Overflow.";
    CString s;
    s.Format("OLE error 0x%08X.", static_cast<unsigned>(m_sc));
    return s;
}
