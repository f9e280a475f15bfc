/*
 * Stores new bounds in the information record and marks the dataset modified.
 */
#include "platform/engine/vr_dataset.h"

void CVrDataset::SetBounds(const CRect2D& bounds) {
    m_DatasetInfo.SetBounds(bounds);
    SetModifiedFlag();
}
