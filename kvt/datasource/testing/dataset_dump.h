/*
 * Flattens a dataset to one string, so that two datasets compare with plain string equality. The
 * vector Dump writes a header, then schema, rows, index entries and geometry, and calls itself for
 * the child dataset; the raster Dump writes a short header and the raw pixels of its blocks. Text
 * and Hex turn single values and byte runs into characters. Both overloads open the dataset
 * themselves and leave it open. A step that fails is recorded by EXPECT and the dump goes on, so a
 * failed test still has text to compare.
 */
#pragma once
// What a host can ask of a dataset, vector or raster, as one text, so that tests of copying and compaction
// compare a dataset with its copy.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_query.h"
#include "platform/engine/vr_recordset.h"

namespace dstest {

// The variant type goes first, so values that would print alike stay apart: VT_EMPTY gives "0:",
// VT_NULL "1:" and an empty string "8:". Doubles and dates print with the stream's default six
// significant digits, so 0.1234567 shows as 0.123457.
inline std::string Text(const COleVariant& v) {
    std::ostringstream out;
    out << v.vt << ':';
    switch (v.vt) {
        case VT_NULL:
        case VT_EMPTY:
            break;
        case VT_BSTR:
            out << v.GetString().str();
            break;
        case VT_R8:
            out << v.dblVal;
            break;
        case VT_DATE:
            out << v.date;
            break;
        default: {
            // ChangeType converts in place and v is const, so a copy is converted.
            COleVariant copy = v;
            copy.ChangeType(VT_BSTR);
            out << copy.GetString().str();
        }
    }
    return out.str();
}

// Two lowercase digits a byte, high half first: 0x1f gives "1f". The fixed width keeps byte
// borders clear without a separator.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

// Everything a host can ask of a dataset, but its name: fields with their properties, captions and signs,
// indexes, every row (retired versions too), every index entry, each record's geometry bytes, counts, and
// what a query of the whole bounds answers. Its child follows.
inline std::string Dump(CKvtDatasetVectorPlus& d) {
    std::ostringstream out;
    EXPECT_TRUE(d.Open());
    const CElemDatasetInfo& info = d.GetDatasetInfo();
    out << "type " << info.GetDatasetType() << " options " << info.GetOptions() << " next "
        << info.GetNextID() << " objects " << d.GetObjectCount() << " z " << info.GetMinZ() << ".."
        << info.GetMaxZ() << " bounds " << d.GetBounds().left << "," << d.GetBounds().top << ","
        << d.GetBounds().right << "," << d.GetBounds().bottom << " description " << d.GetDescription().str()
        << "\n";
    CVrFieldInfos fields;
    EXPECT_TRUE(d.GetFieldInfos(fields, 0, CVrQueryDef::All));
    for (const CVrFieldInfo& f : fields)
        out << "field " << f.m_strName.str() << " " << f.m_nType << " " << f.m_lSize << " " << f.m_bRequired
            << " " << f.m_bAllowZeroLength << " [" << f.m_strDefaultValue.str() << "] "
            << f.m_strCaption.str() << " " << f.m_strFormat.str() << " " << f.m_strDomain.str() << " "
            << f.m_bUpdatable << "\n";
    for (auto sign : {CDatasetVector::SignNodeID, CDatasetVector::SignFNode, CDatasetVector::SignEdgeID})
        out << "sign " << int(sign) << " " << d.GetFieldNameBySign(sign).str() << "\n";
    for (const CVrIndexInfo& index : *d.GetIndexInfos()) {
        out << "index " << index.m_strName.str() << " " << index.m_bPrimary << index.m_bUnique;
        for (const CString& f : index.m_strFields) out << " " << f.str();
        out << "\n";
    }
    // Sorting by ID keeps the text independent of the order in which rows lie in the table. SELECT
    // * makes the column order part of what is compared.
    CJetQuery rows(*d.GetDatabase(), "SELECT * FROM " + JetBracket(d.GetTableName()) + " ORDER BY " +
                                         JetBracket(kvtfmt::kIDField));
    while (rows.Step()) {
        out << "row";
        for (int c = 0; c < rows.GetColumnCount(); ++c) out << " " << Text(rows.GetValue(c));
        out << "\n";
    }
    // Entries print in index order, not sorted, so two datasets with the same records at different
    // index positions give different text.
    for (long e = 0; e < d.GetIndexCount(); ++e) out << "entry " << d.GetIDByIndex(e) << "\n";
    if (d.GetType() != CElemDatasetInfo::Tabular) {
        CVrQueryDef def;
        def.m_nType = d.GetType() == CElemDatasetInfo::Tin ? CVrQueryDef::GeneralEx : CVrQueryDef::General;
        CVrRecordset* all = d.Query(def);
        EXPECT_NE(all, nullptr);
        // The same pointer is passed to each GetGeometry call, and what it holds after the loop is
        // deleted once; it stays null when there are no records.
        CElemGeometry* g = nullptr;
        // ok carries the result of the last move, so the walk ends at the end of the recordset or
        // at the first move that fails. A null recordset fails the EXPECT above and skips the
        // loop.
        for (int ok = all && !all->IsEmpty() && all->MoveFirst(); ok && !all->IsEOF(); ok = all->MoveNext()) {
            EXPECT_TRUE(all->GetGeometry(g));
            out << "record " << all->GetID() << " " << (g ? Hex(rstest::Bytes(*g)) : "") << "\n";
        }
        delete g;
        // The rectangle is fixed and not taken from the dataset's bounds. IDs are written in the
        // order the query gives them, so that order is compared too.
        CVrRecordset* near = d.QueryWithBounds(CRect2D(0, 0, 30, 60), CVrQueryDef::Both, 0);
        out << "bounds";
        for (int ok = near && !near->IsEmpty() && near->MoveFirst(); ok && !near->IsEOF();
             ok = near->MoveNext())
            out << " " << near->GetID();
        out << "\n";
        // Ends both recordsets opened above; neither all nor near is released by itself.
        d.ReleaseAllRecordsets();
    }
    if (CKvtDatasetVectorPlus* child = d.GetChildDataset()) out << "child\n" << Dump(*child);
    return out.str();
}

// Every block's bytes, the georeference and the description.
inline std::string Dump(CKvtDatasetRasterPlus& r) {
    EXPECT_EQ(r.Open(), 1);
    std::string out = r.GetDescription().str() + " " + std::to_string(r.GetDatasetInfo().GetMinZ()) + ".." +
                      std::to_string(r.GetDatasetInfo().GetMaxZ()) + " " + std::to_string(r.GetType());
    const CRect2D g = r.GetGeoReference();
    out += " " + std::to_string(g.left) + " " + std::to_string(g.bottom) + "\n";
    // Blocks go row by row, each closed by "|". Pixels are raw bytes and can hold zeros or "|"
    // themselves, so the result is for comparing or hashing, not for splitting.
    for (long row = 0; row < r.GetRowBlocks(); ++row)
        for (long column = 0; column < r.GetColumnBlocks(); ++column) {
            CGeoImgBlock* b = r.GetBlockAt(row, column);
            EXPECT_NE(b, nullptr);
            if (b) out.append(reinterpret_cast<const char*>(b->GetPixels()), b->GetDataSize()) += "|";
        }
    return out;
}

}  // namespace dstest
