#pragma once
// The class library's exception roots. Thrown by value, caught by reference.
#include "platform/base/cstring.h"

class CException {
public:
    virtual ~CException() = default;
    // Writes the message into buf (at most max bytes with the NUL); false when there is none.
    virtual bool GetErrorMessage(char* buf, UINT max) const;
    virtual CString GetMessageText() const { return CString(); }
    // The number the exception carries (Jet's error number for a database exception, the OS error of a
    // file exception); 0 when it has none.
    virtual LONG GetErrorNumber() const { return 0; }
};

// A failed OLE variant conversion.
class COleException : public CException {
public:
    explicit COleException(HRESULT sc) : m_sc(sc) {}
    CString GetMessageText() const override;
    LONG GetErrorNumber() const override { return m_sc; }
    HRESULT m_sc;
};

class CMemoryException : public CException {
public:
    CString GetMessageText() const override { return "Out of memory."; }
    // The engine's number for memory exhausted.
    LONG GetErrorNumber() const override { return 31333; }
};
