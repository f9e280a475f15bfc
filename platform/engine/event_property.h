#pragma once
// Event settings of an event table: which route dataset locates its rows and which fields carry each
// event's route ID and measures. The route dataset is held by its data source and its name and looked up
// at each use, so a route dataset that was deleted, renamed, or whose data source is gone is simply not
// found.
#include <memory>

#include "platform/base/cstring.h"

class CVrDataSource;
class CDatasetVector;

class CVrEventProperty {
public:
    enum EventType { None = 0, PointEvent = 1, LineEvent = 2 };

    int m_nEventType = None;
    CString m_strRouteIDField;       // in the event table
    CString m_strRouteRouteIDField;  // in the route dataset
    CString m_strMeasureField;       // point events
    CString m_strOffsetField;        // point events; empty: offset 0
    CString m_strFromMeasureField;   // line events
    CString m_strToMeasureField;     // line events

    // Null clears the route.
    void SetRouteDataset(const CDatasetVector* route);
    void SetRouteDataset(const CVrDataSource* dataSource, const CString& name);
    // The route dataset, or null when none is named or it is no longer there.
    CDatasetVector* GetRouteDataset() const;
    const CString& GetRouteDatasetName() const { return m_strRouteDataset; }
    bool HasRoute() const { return !m_strRouteDataset.IsEmpty(); }

private:
    std::weak_ptr<CVrDataSource* const> m_routeSource;
    CString m_strRouteDataset;
};
