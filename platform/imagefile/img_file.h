#pragma once
// Readers of the two compressed image formats that raster link datasets (types 82 and 85) point to. This
// build reads neither format: Open fails with a log item that says so. The raster datasets make their readers
// through VrMakeMrSIDReader and VrMakeECWReader, which a host (or a test) can point at readers of its own.
#include <functional>
#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

class CImgFileMrSID20 {
public:
    CImgFileMrSID20() = default;
    CImgFileMrSID20(const CImgFileMrSID20&) = delete;
    CImgFileMrSID20& operator=(const CImgFileMrSID20&) = delete;
    virtual ~CImgFileMrSID20() = default;

    // The password the file is protected with, used by the next Open.
    virtual void SetPassetword(const CString& password) { m_strPassword = password; }
    // Nonzero when the file at path is open for reading.
    virtual BOOL Open(const CString& path);
    virtual void Close() {}
    virtual BOOL IsOpen() const { return FALSE; }

protected:
    CString m_strPassword;  // never logged
};

class CImgFileECW {
public:
    CImgFileECW() = default;
    CImgFileECW(const CImgFileECW&) = delete;
    CImgFileECW& operator=(const CImgFileECW&) = delete;
    virtual ~CImgFileECW() = default;

    virtual BOOL Open(const CString& path);
    virtual void Close() {}
    virtual BOOL IsOpen() const { return FALSE; }
};

using VrMrSIDReaderMaker = std::function<std::unique_ptr<CImgFileMrSID20>()>;
using VrECWReaderMaker = std::function<std::unique_ptr<CImgFileECW>()>;

std::unique_ptr<CImgFileMrSID20> VrMakeMrSIDReader();
std::unique_ptr<CImgFileECW> VrMakeECWReader();
// Replaces both makers; an empty maker puts the built-in reader back.
void VrSetImageFileReaders(VrMrSIDReaderMaker mrsid, VrECWReaderMaker ecw);
