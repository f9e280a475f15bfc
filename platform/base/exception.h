#pragma once
// The class library's exception roots. Thrown by value, caught by reference.
#include "platform/base/cstring.h"

class CException {
public:
    virtual ~CException() = default;
    // Writes the message into buf (at most max bytes with the NUL); false when there is none.
    virtual bool GetErrorMessage(char* buf, UINT max) const;
    virtual CString GetMessageText() const { return CString(); }
};

// A failed OLE variant conversion.
class COleException : public CException {
public:
    explicit COleException(HRESULT sc) : m_sc(sc) {}
    CString GetMessageText() const override;
    HRESULT m_sc;
};

class CMemoryException : public CException {
public:
    CString GetMessageText() const override { return "Out of memory."; }
};
