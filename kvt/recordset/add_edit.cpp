// Adding and editing records, their system fields, and the change message.
#include <cmath>

#include "kvt/format/system_fields.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/base/main_window.h"
#include "platform/base/string_table.h"
#include "platform/dao/dao_exception.h"
#include "platform/element/element.h"
#include "platform/element/geo_region.h"
#include "platform/engine/refusals.h"
#include "platform/toolkit/error_msg.h"

using vrengine::NoteRefusal;

namespace {

// The first limit is for lengths and perimeters, and in AddNew for areas too. The second is its
// square and serves for the area in SetGeometry.
constexpr double kDegenerate = 1e-10;
constexpr double kDegenerateArea = 1e-20;

// The limits themselves do not count as degenerate: 5e-11 does, 1e-10 does not. NaN fails both
// comparisons and answers false.
bool Degenerate(double v, double limit = kDegenerate) {
    return v > -limit && v < limit;
}

// A geometry of a kind made of points that has none has nothing to index or measure. Vertex numbers,
// compounds and raw elements carry no points of their own.
bool WithoutPoints(CElemGeometry& g) {
    const int32_t t = g.GetType();
    if (t == VrGeoType::kPoint3 || t == VrGeoType::kCompound || t == VrGeoType::kRaw) return false;
    // No bounds may only mean that they were not computed yet, so they are computed before the
    // answer is taken from them. This can change the geometry, which is why it is not const.
    if (!g.HasBounds()) g.ComputeBounds();
    return !g.HasBounds();
}

bool IsLineDataset(int32_t type) {
    return type == CElemDatasetInfo::Line || type == CElemDatasetInfo::Network;
}

// A region's measures, whichever of the two region kinds it is.
template <class F>
void WithRegion(const CElemGeometry& g, F f) {
    // The casts rest on the type number tested before them. For any other kind f is not called, so
    // callers have to set their results beforehand.
    if (g.GetType() == VrGeoType::kRegion) f(static_cast<const CGeoRegion&>(g));
    if (g.GetType() == VrGeoType::kRegionZ) f(static_cast<const CGeoRegionZ&>(g));
}

// A geometry the dataset does not take: none where one is needed, one of a kind the dataset does not hold,
// or one without points.
void NoteRefusedGeometry(const CElemGeometry* g, const CKvtDatasetVectorPlus& d, bool noPoints = false) {
    // The order of the cases matters: a coordinate that is not finite is reported first, even when
    // the caller refused the geometry for another reason. The null case must come before the last
    // two, which read the geometry's type.
    CString detail;
    if (g && !g->HasFiniteCoordinates())
        detail.Format(
            "The geometry of element type %d given to dataset \"%s\" has a coordinate that is not "
            "a finite number.",
            int(g->GetType()), d.GetName().c_str());
    else if (!g)
        detail.Format("Dataset \"%s\" of type %d needs a geometry for each record.", d.GetName().c_str(),
                      int(d.GetType()));
    else if (noPoints)
        detail.Format("The geometry of element type %d given to dataset \"%s\" has no points.",
                      int(g->GetType()), d.GetName().c_str());
    else
        detail.Format("A geometry of element type %d does not fit dataset \"%s\" of type %d.",
                      int(g->GetType()), d.GetName().c_str(), int(d.GetType()));
    NoteRefusal(jet_err::kInvalidArgument, detail);
}

}  // namespace

// Coordinate system type 1 is measured on the spheroid; for the others both results are the same
// planar length. SetGeometry needs both to judge a line.
void CKvtRecordsetPlus::MeasureLine(const CElemGeometry& g, double& spheroidal, double& planar) const {
    planar = g.GetLength();
    spheroidal = GetCoordSysType() == 1 ? g.GetLengthOnSpheroid(GetSpheroidAxis()) : planar;
}

void CKvtRecordsetPlus::MeasureRegion(const CElemGeometry& g, double& perimeter, double& area,
                                      double& planarPerimeter) const {
    // A geometry that is no region leaves all three at zero, since WithRegion then does not call
    // the lambda.
    perimeter = area = planarPerimeter = 0;
    const bool onSpheroid = GetCoordSysType() == 1;
    const double axis = GetSpheroidAxis();
    WithRegion(g, [&](const auto& r) {
        planarPerimeter = r.GetPerimeter();
        perimeter = onSpheroid ? r.GetPerimeterOnSpheroid(axis) : planarPerimeter;
        area = onSpheroid ? r.GetAreaOnSpheroid(axis) : r.GetArea();
    });
}

// AddNew passes 0 here when it has no geometry, so the type check also decides whether a record
// without one is allowed.
bool CKvtRecordsetPlus::AcceptsGeometry(int32_t elementType) const {
    // A TIN also takes a triangle, whose vertices go to its vertex child and their numbers to the record.
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (d && d->GetType() == CElemDatasetInfo::Tin && elementType == VrGeoType::kTriangle) return true;
    return IsGeometryTypeValid(elementType) != 0;
}

int CKvtRecordsetPlus::CanTransact() {
    return IsOpen() && m_DaoRecordset.IsOpen() ? m_DaoRecordset.CanTransact() : 0;
}

// Both sides can forbid the change, the dataset and the DAO recordset. A recordset without a
// dataset is judged by DAO alone.
int CKvtRecordsetPlus::CanUpdate() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!IsOpen() || (d && !d->CanUpdate()) || !m_DaoRecordset.IsOpen()) return 0;
    return m_DaoRecordset.CanUpdate();
}

int CKvtRecordsetPlus::CanAppend() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!IsOpen() || (d && !d->CanUpdate()) || !m_DaoRecordset.IsOpen()) return 0;
    return m_DaoRecordset.CanAppend();
}

// Opens a new row, fills its system fields and leaves it pending; Update stores it. The answer is
// the ID for the record, or -1 with nothing pending. The geometry is kept by pointer and not
// copied, so the caller must keep it alive until the edit ends.
long CKvtRecordsetPlus::AddNew(CElemGeometry* geometry, int) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !IsOpen()) return -1;
    if (!CanAppend()) {
        NoteRefusal(jet_err::kReadOnly, "Dataset \"" + d->GetName() + "\" takes no new records.");
        return -1;
    }
    // One edit at a time: the pending geometry and the DAO row buffer exist only once, and a
    // second AddNew would overwrite them.
    if (GetEditMode() != kEditNone) {
        NoteRefusal(jet_err::kInvalidOperation,
                    "AddNew while an edit of dataset \"" + d->GetName() + "\" is pending.");
        return -1;
    }
    int32_t elementType = geometry ? geometry->GetType() : 0;
    if (!AcceptsGeometry(elementType) || (!geometry && HasGeometry())) {
        NoteRefusedGeometry(geometry, *d);
        return -1;
    }
    if (geometry && WithoutPoints(*geometry)) {
        NoteRefusedGeometry(geometry, *d, true);
        return -1;
    }
    // NaN or infinity would spoil the dataset's bounds and answer every bounds query.
    if (geometry && !geometry->HasFiniteCoordinates()) {
        NoteRefusedGeometry(geometry, *d);
        return -1;
    }
    // Update asks for the next ID again to give its own answer, so nothing may take an ID between
    // the two calls.
    const long id = d->GetDatasetInfo().GetNextID();

    try {
        m_DaoRecordset.AddNew();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return -1;
    }
    // From here on DAO has a row open while the recordset's own edit mode is still none. A failure
    // must therefore go through cancel, or the next AddNew would pass the check above with the old
    // row still open.
    auto cancel = [&] {
        try {
            m_DaoRecordset.CancelUpdate();
        } catch (const CDaoException& e) {
            CatchDaoError(e);
        }
        return -1;
    };
    try {
        // Written as a 32-bit integer, before the type-specific fields. The edit state field,
        // where the dataset has one, gets 1 for an added record; Edit writes 2.
        m_DaoRecordset.SetFieldValue(m_strIDFieldName.c_str(), COleVariant(id, VT_I4));
        if (d->HasFlag(CElemDatasetInfo::kOptEditState))
            m_DaoRecordset.SetFieldValue(kvtfmt::kEditStateField, COleVariant(1L, VT_I4));
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return cancel();
    }

    const int32_t type = d->GetType();
    const bool refuseDegenerate = d->HasFlag(CElemDatasetInfo::kOptRefuseDegenerate);
    // Filled just before the measure fields are written, so that the handler below can log which
    // record failed.
    CString failedText;
    try {
        if (type == CElemDatasetInfo::Point && d->GetParentDataset()) {
            try {
                m_DaoRecordset.SetFieldValue(kvtfmt::kNodeIDField, "1");
            } catch (const CDaoException&) {
                // A node child without the field takes the row as it is.
            }
        } else if (type == CElemDatasetInfo::Line || type == CElemDatasetInfo::Network ||
                   type == CElemDatasetInfo::LineM) {
            // With measuring switched off the length stays 0 and is stored as 0. The test for
            // degenerate lines also asks GetMeasure, as it would otherwise refuse every such
            // record.
            double length = 0, planar = 0;
            if (GetMeasure() && geometry) MeasureLine(*geometry, length, planar);
            if (refuseDegenerate && GetMeasure() && Degenerate(length)) {
                VrGetErrorMsgObj()->SetMessage(13102, -1, "");
                return cancel();
            }
            failedText.Format("在ID为%ld SetFilevalue  失败", id);
            m_DaoRecordset.SetFieldValue(kvtfmt::kLengthField, COleVariant(length));
        } else if (type == CElemDatasetInfo::Region) {
            double perimeter = 0, area = 0, planarPerimeter = 0;
            if (GetMeasure() && geometry) MeasureRegion(*geometry, perimeter, area, planarPerimeter);
            // Either measure being near zero is enough to refuse, but only if the dataset asks for
            // it. SetGeometry refuses degenerate shapes without asking for that option.
            if (refuseDegenerate && GetMeasure() && (Degenerate(perimeter) || Degenerate(area))) {
                VrGetErrorMsgObj()->SetMessage(13101, -1, "");
                return cancel();
            }
            failedText.Format("在ID为%ld SetFilevalue 失败", id);
            m_DaoRecordset.SetFieldValue(kvtfmt::kPerimeterField, COleVariant(perimeter));
            m_DaoRecordset.SetFieldValue(kvtfmt::kAreaField, COleVariant(area));
        } else if (type == CElemDatasetInfo::Styled && geometry && d->HasStyle() && !geometry->HasStyle() &&
                   geometry->GetType() != VrGeoType::kCompound && geometry->GetType() != VrGeoType::kRaw) {
            // The default style is set on the caller's own geometry, not on a copy.
            geometry->SetStyle(CVrGeoStyle());
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        if (GetLogLevel() == 3) WriteLog("addNew", 0, failedText);
        return cancel();
    }

    // The recordset's state changes only after all fields are written, so a refused AddNew leaves
    // the edit mode at none.
    m_pEditGeometry = geometry;
    SetEditMode(kEditAdd);
    d->SetModifiedFlag();
    return id;
}

// Opens the current row for attribute changes. SetGeometry builds on this and accepts no other
// mode.
int CKvtRecordsetPlus::Edit() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!IsOpen() || !CanUpdate() || GetEditMode() != kEditNone) return 0;
    // The cursor stands on the current record unless it was moved behind the recordset's back.
    if (InBitmapOrder() && !PlaceCursor()) return 0;
    try {
        // The row is journalled before DAO opens it, while it still holds its stored values.
        if (d) d->JournalRow(ReadCursorID());
        m_DaoRecordset.Edit();
        if (d && d->HasFlag(CElemDatasetInfo::kOptEditState))
            m_DaoRecordset.SetFieldValue(kvtfmt::kEditStateField, COleVariant(2L, VT_I4));
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        try {
            // The failure may have come before or after the DAO edit began, so DAO is asked before
            // anything is cancelled.
            if (m_DaoRecordset.GetEditMode() != 0) m_DaoRecordset.CancelUpdate();
        } catch (const CDaoException& inner) {
            CatchDaoError(inner);
        }
        return 0;
    }
    SetEditMode(kEditAttributes);
    return 1;
}

// Turns a pending attribute edit into a geometry edit: it writes the new measures to the open row
// and keeps a copy of the geometry. Update then stores both.
int CKvtRecordsetPlus::SetGeometry(CElemGeometry& geometry) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !IsOpen()) return 0;
    if (!HasGeometry()) {
        NoteRefusal(jet_err::kInvalidOperation, "SetGeometry on a recordset of dataset \"" + d->GetName() +
                                                    "\" opened without geometry.");
        return 0;
    }
    if (GetEditMode() != kEditAttributes) {
        NoteRefusal(jet_err::kNoEditPending,
                    "SetGeometry on dataset \"" + d->GetName() + "\" needs Edit first.");
        return 0;
    }
    int32_t elementType = geometry.GetType();
    if (!AcceptsGeometry(elementType)) {
        NoteRefusedGeometry(&geometry, *d);
        return 0;
    }
    if (WithoutPoints(geometry)) {
        NoteRefusedGeometry(&geometry, *d, true);
        return 0;
    }
    if (!geometry.HasFiniteCoordinates()) {
        NoteRefusedGeometry(&geometry, *d);
        return 0;
    }

    // Common way out for degenerate shapes: sets the error message, drops the open DAO row and
    // answers 0. The log line, written at level 3, uses the resource text of the same code, or an
    // empty text if there is none.
    auto refuse = [&](int code, int line, bool log) {
        VrGetErrorMsgObj()->SetMessage(code, line, "KvtRecordsetPlus");
        try {
            m_DaoRecordset.CancelUpdate();
        } catch (const CDaoException& e) {
            CatchDaoError(e);
        }
        if (log && GetLogLevel() == 3)
            WriteLog("addNew", 0,
                     CString(VrFindResourceString(UINT(code)) ? VrFindResourceString(UINT(code)) : ""));
        return 0;
    };
    try {
        // Without attributes the cursor is first placed on the record by its ID, since the
        // measures below are written to whatever row the cursor stands on.
        if (!HasAttribute()) {
            if (!SeekVrID(GetID())) {
                CancelUpdate();
                return 0;
            }
            d->JournalRow(GetID());
            m_DaoRecordset.Edit();
        }
        const int32_t type = d->GetType();
        const bool geographic = GetCoordSysType() == 1;
        if (IsLineDataset(type)) {
            double length = 0, planar = 0;
            // Measured whatever GetMeasure says, unlike in AddNew.
            MeasureLine(geometry, length, planar);
            // On a spheroid the line is refused only if both lengths are near zero, so one that
            // still has a planar length is kept.
            if (geographic ? Degenerate(length) && Degenerate(planar) : Degenerate(length))
                return refuse(13102, __LINE__, true);
            m_DaoRecordset.SetFieldValue(kvtfmt::kLengthField, COleVariant(length));
        } else if (type == CElemDatasetInfo::Region) {
            double perimeter = 0, area = 0, planarPerimeter = 0;
            MeasureRegion(geometry, perimeter, area, planarPerimeter);
            if (geographic ? Degenerate(perimeter) && Degenerate(planarPerimeter) : Degenerate(perimeter))
                return refuse(13101, __LINE__, true);
            // Areas need the smaller limit: a square with sides of 1e-6 has an area of 1e-12,
            // which the limit for lengths would take for zero. This refusal writes no log line.
            if (Degenerate(area, kDegenerateArea)) return refuse(13101, __LINE__, false);
            m_DaoRecordset.SetFieldValue(kvtfmt::kPerimeterField, COleVariant(perimeter));
            m_DaoRecordset.SetFieldValue(kvtfmt::kAreaField, COleVariant(area));
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    // The copy lets the caller change or free the geometry after this call. m_pEditGeometry points
    // into m_EditCopy, so the copy must not be replaced while the edit is pending.
    m_EditCopy = geometry.Clone();
    m_pEditGeometry = m_EditCopy.get();
    SetEditMode(kEditGeometry);
    return 1;
}

// Stores the pending edit and answers the record's ID, or -1. Failures met while storing end the
// edit, so the caller has to start again with AddNew or Edit; the checks before that leave it
// pending.
long CKvtRecordsetPlus::Update() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !IsOpen()) return -1;
    if (GetEditMode() == kEditNone) {
        NoteRefusal(jet_err::kNoEditPending, "(dataset \"" + d->GetName() + "\")");
        return -1;
    }
    if (!CanUpdate()) {
        NoteRefusal(jet_err::kReadOnly, "Dataset \"" + d->GetName() + "\" cannot be updated.");
        return -1;
    }
    const int mode = GetEditMode();
    long id = mode == kEditAdd ? d->GetDatasetInfo().GetNextID() : GetID();
    // A geometry edit passes through here too: the row with its new measures is saved first, the
    // geometry after it. On success it sends two messages, one for the attributes and one for the
    // geometry.
    if (mode == kEditAttributes || mode == kEditGeometry) {
        try {
            m_DaoRecordset.Update();
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            try {
                // DAO may have closed the edit itself before it threw, so only an edit that is
                // still open is cancelled.
                if (m_DaoRecordset.GetEditMode() != 0) m_DaoRecordset.CancelUpdate();
            } catch (const CDaoException& inner) {
                CatchDaoError(inner);
            }
            m_pEditGeometry = nullptr;
            SetEditMode(kEditNone);
            return -1;
        }
        SendChangeMessage(id, kActionAttributes);
    }
    if (mode == kEditAdd) {
        if (!UpdateAfterAddNew()) {
            SetEditMode(kEditNone);
            return -1;
        }
        // Before the move: a move while the recordset still counts as emptied would drop the new record.
        if (m_nRecordCount != 0) SetEmptyChanged(0);
        if (GetSendMessageToSurvey()) {
            // The message takes its ID from the current record, so the cursor moves to the last
            // one, taken to be the new record. Without messages the cursor is not moved here.
            MoveLast();
            SendChangeMessage(GetID(), kActionAdded);
        }
    }
    if (mode == kEditGeometry) {
        // Runs once the row is saved; the geometry message is sent only if this succeeds.
        if (!UpdateAfterEditOfGeometry()) {
            SetEditMode(kEditNone);
            return -1;
        }
        SendChangeMessage(id, kActionGeometry);
    }
    SetEditMode(kEditNone);
    if (m_nRecordCount != 0) SetEmptyChanged(0);
    d->SetModifiedFlag();
    return id;
}

// Answers 0 if nothing was pending. The recordset's own state is cleared before DAO is asked, so
// an exception there still leaves the edit mode at none.
int CKvtRecordsetPlus::CancelUpdate() {
    if (GetEditMode() == kEditNone) return 0;
    m_pEditGeometry = nullptr;
    SetEditMode(kEditNone);
    try {
        if (m_DaoRecordset.IsOpen() && m_DaoRecordset.GetEditMode() != 0) m_DaoRecordset.CancelUpdate();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

// Steps off the current record and back again. A closed recordset answers 1, an empty one 0
// because it has no record to step from.
int CKvtRecordsetPlus::FlushCurrentRecord() {
    if (!IsOpen()) return 1;
    if (IsEmpty()) return 0;
    MoveNext();
    MovePrev();
    return 1;
}

void CKvtRecordsetPlus::SendChangeMessage(long id, int32_t action) {
    if (!GetSendMessageToSurvey()) return;
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    ChangeNotice notice{d ? d->GetName() : CString(), action};
    // The notice lives on this function's stack and is passed by address, so a receiver may use
    // the pointer only until the call returns and has to copy what it keeps.
    VrSendToMainWindow(kChangeMessage, WPARAM(id), LPARAM(&notice));
}
