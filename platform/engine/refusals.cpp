/*
 * Puts the reason for a refused call into the error object, where a caller that got only a failure
 * result can read it. Refusals by a data source choose a Jet code by whether the source is closed
 * or read-only and go through NoteRefusal; refusals of a dataset name build their own text under
 * error 13116.
 */
#include "platform/engine/refusals.h"

#include "platform/base/string_table.h"
#include "platform/dao/dao_exception.h"
#include "platform/engine/names.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

namespace vrengine {

void NoteRefusal(long code, const CString& detail) {
    VrGetErrorMsgObj()->SetMessage(code, -1, VrDaoMessage(code) + " " + detail);
}

bool IsTakenDatasetName(const CString& name) {
    // No list of datasets is consulted: a name that passes both rules is taken by elimination, so
    // the answer means something only for a name already refused.
    return VrIsValidObjectName(name.str(), kVrMaxDatasetNameChars) && !VrIsReservedTableName(name.str());
}

void NoteRefusedDatasetName(const CString& name) {
    const CString text = RefusedDatasetNameText(name);
    VrGetErrorMsgObj()->SetMessage(13116, -1, text);
    if (IsTakenDatasetName(name)) VrGetLogManageObj()->StoreItem(13116, 2, text);
}

void NoteNoNewDataset(bool open, const CString& dataSource, const CString& name) {
    // With open true the reason given is read-only without a further check, so call this only once
    // one of the two states has caused a refusal.
    if (!open)
        NoteRefusal(jet_err::kObjectInvalid,
                    "The data source is not open: dataset \"" + name + "\" is not made.");
    else
        NoteRefusal(jet_err::kReadOnly, "The data source \"" + dataSource +
                                            "\" is open read-only: dataset \"" + name + "\" is not made.");
}

void NoteDataSourceRefuses(bool open, const CString& dataSource, const CString& what) {
    if (!open)
        NoteRefusal(jet_err::kObjectInvalid, "The data source is not open: " + what + " is refused.");
    else
        NoteRefusal(jet_err::kReadOnly,
                    "The data source \"" + dataSource + "\" is open read-only: " + what + " is refused.");
}

CString RefusedDatasetNameText(const CString& name) {
    CString text = VrFormatResourceString(13116, name);
    if (IsTakenDatasetName(name))
        text += " A dataset of that name exists.";
    else if (!VrIsValidObjectName(name.str(), kVrMaxDatasetNameChars))
        text +=
            " A dataset name is 1 to 54 characters without . ! ` [ ], control characters or a leading "
            "blank.";
    else if (VrIsReservedTableName(name.str()))
        text += " It is the name of a table of the attribute database itself.";
    return text;
}

}  // namespace vrengine
