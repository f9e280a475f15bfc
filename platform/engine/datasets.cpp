/*
 * Keeps the lists of datasets and of recordsets as plain pointers in insertion order, deleting an
 * object when it is released. Adding registers a pointer once, and the release methods look it up
 * by address before touching it. Detaching a dataset removes it from the list without deleting it,
 * which leaves its lifetime to the caller.
 */
#include "platform/engine/datasets.h"

#include <algorithm>

#include "platform/engine/vr_dataset.h"
#include "platform/engine/vr_recordset.h"

CVrDataset* CVrDatasets::GetAt(int i) const {
    // The range test runs before the cast, since a negative index would turn into a huge unsigned
    // one.
    return i >= 0 && i < GetSize() ? m_items[static_cast<size_t>(i)] : nullptr;
}

CVrDataset* CVrDatasets::Find(const char* name) const {
    if (!name) return nullptr;
    for (CVrDataset* d : m_items)
        if (VrCompareNoCase(d->GetName().str(), name) == 0) return d;
    return nullptr;
}

int CVrDatasets::IndexOf(const CVrDataset* dataset) const {
    const auto it = std::find(m_items.begin(), m_items.end(), dataset);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// Answers the position in the list: a dataset already held keeps its place, so no pointer is
// stored twice and later deleted twice. Null gives -1.
int CVrDatasets::Add(CVrDataset* dataset) {
    if (!dataset) return -1;
    const int at = IndexOf(dataset);
    if (at >= 0) return at;
    m_items.push_back(dataset);
    return GetSize() - 1;
}

bool CVrDatasets::Detach(CVrDataset* dataset) {
    const int at = IndexOf(dataset);
    if (at < 0) return false;
    // Later entries move down by one, so positions obtained earlier from Add or IndexOf may no
    // longer match.
    m_items.erase(m_items.begin() + at);
    return true;
}

bool CVrDatasets::Release(CVrDataset* dataset) {
    if (!Detach(dataset)) return false;
    delete dataset;
    return true;
}

void CVrDatasets::ReleaseAll() {
    // Each one leaves the list before it is deleted, so that its destructor finds a consistent list.
    while (!m_items.empty()) {
        CVrDataset* d = m_items.front();
        m_items.erase(m_items.begin());
        delete d;
    }
}

CVrRecordset* CVrRecordsets::GetAt(int i) const {
    return i >= 0 && i < GetSize() ? m_items[static_cast<size_t>(i)] : nullptr;
}

int CVrRecordsets::IndexOf(const CVrRecordset* recordset) const {
    const auto it = std::find(m_items.begin(), m_items.end(), recordset);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

int CVrRecordsets::Add(CVrRecordset* recordset) {
    if (!recordset) return -1;
    const int at = IndexOf(recordset);
    if (at >= 0) return at;
    m_items.push_back(recordset);
    return GetSize() - 1;
}

bool CVrRecordsets::Release(CVrRecordset* recordset) {
    const int at = IndexOf(recordset);
    if (at < 0) return false;
    // Taken out before the delete, so the list holds no dangling pointer while the destructor
    // runs.
    m_items.erase(m_items.begin() + at);
    delete recordset;
    return true;
}

void CVrRecordsets::ReleaseAll() {
    // Tests the list afresh on each pass and takes the front entry, so no iterator is held across
    // a delete.
    while (!m_items.empty()) {
        CVrRecordset* r = m_items.front();
        m_items.erase(m_items.begin());
        delete r;
    }
}
