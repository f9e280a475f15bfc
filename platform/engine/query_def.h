#pragma once
// A query of a vector dataset: what to select (type, bounds, IDs, geometry, filter, time) and what the
// recordset reads (geometry, attributes, field descriptions).
#include <memory>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/ole_datetime.h"
#include "platform/toolkit/rect2d.h"

class CElemGeometry;

struct CVrJoinItem {
    enum JoinType { InnerJoin = 0, LeftOuterJoin = 1, RightOuterJoin = 2, FullOuterJoin = 3 };
    int m_nType = InnerJoin;
    CString m_strTable;
    CString m_strCondition;

    bool operator==(const CVrJoinItem&) const = default;
};

class CVrQueryDef {
public:
    enum QueryType : int {
        General = 0,
        Bounds = 1,
        IDs = 2,
        GeneralEx = 3,
        IDsAndBounds = 5,
        // 10 to 31: spatial relations with the query geometry (VrSpatialRelation names them).
        SpatialFirst = 10,
        SpatialLast = 31,
    };
    enum Options { Geometry = 1, Attribute = 2, Both = 3 };
    // Levels of field descriptions.
    enum FIOptions : int { Primary = 1, Secondary = 2, All = 4 };
    // Mode bit: take the spatial index's candidates without the exact bounds test.
    static constexpr long kModeNoBoundsTest = 1;

    CVrQueryDef() = default;

    QueryType GetType() const { return m_nType; }
    bool IsSpatialRelation() const { return m_nType >= SpatialFirst && m_nType <= SpatialLast; }
    bool HasGeometry() const { return (m_nOptions & Geometry) != 0; }
    bool HasAttribute() const { return (m_nOptions & Attribute) != 0; }

    // The query geometry. The definition keeps its own copy, so that a definition (and each copy of it)
    // stays usable after the caller's geometry is gone.
    const CElemGeometry* GetGeometry() const { return m_pGeometry.get(); }
    const std::shared_ptr<const CElemGeometry>& GetSharedGeometry() const { return m_pGeometry; }
    void SetGeometry(const CElemGeometry* geometry);

    // Time of a sequence query; a null status means none.
    bool HasTime() const { return m_time.GetStatus() != COleDateTime::null; }

    QueryType m_nType = General;
    long m_nOptions = Both;
    long m_nMode = 0;
    FIOptions m_nFIOptions = All;
    CString m_strFilter;               // WHERE condition without the keyword
    CString m_strSort;                 // complete ORDER BY clause
    CString m_strGroupBy;              // complete GROUP BY clause
    std::vector<CString> m_strFields;  // columns to select; empty: all
    std::vector<CVrJoinItem> m_joins;
    CRect2D m_rcBounds;
    std::vector<long> m_IDs;
    COleDateTime m_time = NullTime();

private:
    static COleDateTime NullTime() {
        COleDateTime t;
        t.SetStatus(COleDateTime::null);
        return t;
    }

    std::shared_ptr<const CElemGeometry> m_pGeometry;  // shared between copies, never changed
};
