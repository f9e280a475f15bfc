#pragma once
// The recordset of a dataset that keeps record history (option 8). An add stamps the new record as its own
// current version; a stored edit keeps the record's VrID for the new version and appends the previous one
// as a retired history row with a copy of its values and geometry; a delete retires the record and
// removes nothing. An edit stores both versions or neither.
#include <map>
#include <memory>

#include "kvt/recordset/kvt_recordset_plus.h"

class CKvtRecordsetSequence : public CKvtRecordsetPlus {
public:
    CKvtRecordsetSequence();
    explicit CKvtRecordsetSequence(CKvtDatasetVectorPlus* dataset);
    ~CKvtRecordsetSequence() override;

    void Close() override;
    long Update() override;
    int Edit() override;
    int Delete() override;

protected:
    // Rows retired through this recordset stay in its attribute cursor: walking in cursor order checks
    // each row against the bitmap.
    bool CursorHoldsStrayRows() const override;

private:
    long UpdateAdded();
    long UpdateEdited(unsigned char mode);
    // Appends the version the record had before the edit as a retired row that ended at retiredAt, with
    // its old geometry. The row is written through a recordset of its own, so that this one never holds
    // it and stays on the record with its count, bounds and ordinal. False when it could not be stored.
    bool StoreHistoryRow(CElemGeometry* oldGeometry, const COleDateTime& retiredAt);
    // Writes the values saved by Edit back over the record, and its old geometry after a geometry edit,
    // when the history row could not be stored.
    void RestoreEditedRecord(CElemGeometry* oldGeometry, bool geometryWritten);
    // The record's stored geometry, read through the dataset's index whatever this recordset reads; null
    // when the dataset has none or it cannot be read.
    std::unique_ptr<CElemGeometry> ReadStoredGeometry(long id);
    // Puts the attribute cursor on the record with this VrID; false when it is not found.
    bool PlaceOnRecord(long id);
    // Whether the attribute cursor's row is a retired version; throws CDaoException.
    bool IsRetiredRow();
    // Whether the attribute cursor has every column of the attribute table, so that a version can be
    // copied whole.
    bool CursorHasEveryColumn();
    // The saved value of a column of the attribute cursor, or an empty variant.
    COleVariant SavedValue(const char* column);

    // Values of the record's columns, by the attribute cursor's column number, taken by Edit.
    std::map<long, COleVariant> m_SavedValues;
    // The recordset that writes history rows, opened on first use.
    std::unique_ptr<CKvtRecordsetPlus> m_pHistoryWriter;
};
