#pragma once
// The owning lists of the engine: a data source's datasets and a vector dataset's recordsets.
#include <vector>

#include "platform/base/cstring.h"

class CVrDataset;
class CVrRecordset;

class CVrDatasets {
public:
    CVrDatasets() = default;
    ~CVrDatasets() { ReleaseAll(); }
    CVrDatasets(const CVrDatasets&) = delete;
    CVrDatasets& operator=(const CVrDatasets&) = delete;

    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    // Null outside the list.
    CVrDataset* GetAt(int i) const;
    // The first dataset of that name, compared without case; null when none.
    CVrDataset* Find(const char* name) const;
    int IndexOf(const CVrDataset* dataset) const;

    // Takes ownership; answers the index.
    int Add(CVrDataset* dataset);
    // Gives ownership back to the caller; false when the dataset is not in the list.
    bool Detach(CVrDataset* dataset);
    // Deletes the dataset; false when it is not in the list.
    bool Release(CVrDataset* dataset);
    void ReleaseAll();

private:
    std::vector<CVrDataset*> m_items;
};

class CVrRecordsets {
public:
    CVrRecordsets() = default;
    ~CVrRecordsets() { ReleaseAll(); }
    CVrRecordsets(const CVrRecordsets&) = delete;
    CVrRecordsets& operator=(const CVrRecordsets&) = delete;

    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    CVrRecordset* GetAt(int i) const;
    int IndexOf(const CVrRecordset* recordset) const;
    int Add(CVrRecordset* recordset);
    bool Release(CVrRecordset* recordset);
    void ReleaseAll();

private:
    std::vector<CVrRecordset*> m_items;
};
