/*
 * Answers Open for the built-in readers with a refusal, and makes readers through two replaceable
 * makers. The makers sit in function-local statics that the factories read and the setter
 * overwrites, so a change reaches only readers made afterwards.
 */
#include "platform/imagefile/img_file.h"

#include "platform/toolkit/log_manage.h"

namespace {

VrMrSIDReaderMaker& MrSIDMaker() {
    static VrMrSIDReaderMaker maker;
    return maker;
}

VrECWReaderMaker& ECWMaker() {
    static VrECWReaderMaker maker;
    return maker;
}

BOOL RefuseFormat(const char* format, const CString& path) {
    const CString text = CString("No reader for ") + format + " image files in this build; cannot open " + path;
    VrGetLogManageObj()->StoreItem(text.c_str(), 8);
    return FALSE;
}

}  // namespace

BOOL CImgFileMrSID20::Open(const CString& path) {
    return RefuseFormat("MrSID", path);
}

BOOL CImgFileECW::Open(const CString& path) {
    return RefuseFormat("ECW", path);
}

// An empty maker tests false and gives the built-in reader; a set maker's result is returned as it
// comes.
std::unique_ptr<CImgFileMrSID20> VrMakeMrSIDReader() {
    return MrSIDMaker() ? MrSIDMaker()() : std::make_unique<CImgFileMrSID20>();
}

std::unique_ptr<CImgFileECW> VrMakeECWReader() {
    return ECWMaker() ? ECWMaker()() : std::make_unique<CImgFileECW>();
}

void VrSetImageFileReaders(VrMrSIDReaderMaker mrsid, VrECWReaderMaker ecw) {
    MrSIDMaker() = std::move(mrsid);
    ECWMaker() = std::move(ecw);
}
