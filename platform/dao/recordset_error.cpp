/*
 * Throws a CDaoException with a message text for the cursor error codes listed here, and hands
 * other codes to VrThrowDao.
 */
#include "platform/dao/recordset_error.h"

void VrThrowCursor(long code, const CString& arg) {
    const char* text = nullptr;
    switch (code) {
        case jet_err::kNoEditPending:
            text = "Update or CancelUpdate without AddNew or Edit.";
            break;
        case jet_err::kNoCurrentIndex:
            text = "Operation invalid without a current index.";
            break;
        case jet_err::kRecordDeleted:
            text = "Record is deleted.";
            break;
        case jet_err::kFieldNotUpdatable:
            text = "Field cannot be updated.";
            break;
        case jet_err::kNotSupported:
            text = "Operation is not supported for this type of object.";
            break;
        case jet_err::kNotAnIndex:
            text = "'%s' is not an index in this table.";
            break;
        default:
            // Relies on VrThrowDao to throw, since text is still null here.
            VrThrowDao(code, arg);
    }
    std::string s = text;
    size_t at = s.find("%s");
    // Just the kNotAnIndex text has a place for arg: ByDate gives "'ByDate' is not an index in
    // this table."
    if (at != std::string::npos) s.replace(at, 2, arg.str());
    throw CDaoException(code, CString(s));
}
