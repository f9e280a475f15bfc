// The dataset's bulk-load exports: the three text forms through a recordset over the whole dataset, and
// the Oracle loader control file with its data file for line datasets.
#include <cmath>
#include <memory>

#include "kvt/recordset/export_file.h"
#include "kvt/recordset/export_format.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/os.h"
#include "platform/element/geo_line.h"
#include "platform/engine/vr_data_source.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/sys_params.h"
#include "platform/ui/dlg_progress.h"

namespace {

constexpr double kGridSteps = 32768.0;
// One below the largest 32-bit signed value, so the rounded-down quotients fit a long that has
// only 32 bits.
constexpr double kGridLimit = 2147483646.0;

// The export recordset over every record; attributes only for a dataset without geometry.
struct ExportRecordset {
    // Holds the recordset for the length of an export, so that each return path closes and
    // releases it. The pointer is null when the query fails, and callers test it before use.
    CKvtDatasetVectorPlus& dataset;
    CKvtRecordsetPlus* recordset = nullptr;

    explicit ExportRecordset(CKvtDatasetVectorPlus& d) : dataset(d) {
        CVrQueryDef def;
        if (!d.HasGeometry()) def.m_nOptions = CVrQueryDef::Attribute;
        recordset = static_cast<CKvtRecordsetPlus*>(d.Query(def));
    }
    ~ExportRecordset() {
        if (!recordset) return;
        // Closed first, because the pointer must not be used once the dataset has taken it back.
        recordset->Close();
        dataset.ReleaseRecordset(recordset);
    }
    // A copy would release the same recordset twice.
    ExportRecordset(const ExportRecordset&) = delete;
    ExportRecordset& operator=(const ExportRecordset&) = delete;
};

bool Fits(double v, double cell) {
    const double q = v / cell;
    return q >= -kGridLimit && q <= kGridLimit;
}

// A text literal of the loader's control language: single quotes, an inner quote doubled.
std::string LoaderLiteral(const CString& text) {
    // The text it's becomes 'it''s', so a quote in a path does not end the literal early.
    std::string out = "'";
    for (char c : std::string(text.str())) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

// Must agree with what Export writes: three fields ended by a bar, then the geometry on lines
// starting with '#', which the loader joins to the record before them. TRAILING NULLCOLS lets a
// record without geometry lines load with nulls in their place.
const char* const kControlFields[] = {
    "TRUNCATE",
    "CONTINUEIF NEXT(1:1) = '#'",
    "INTO TABLE rg",
    "FIELDS TERMINATED BY '|'",
    "TRAILING NULLCOLS (",
    "VrID INTEGER EXTERNAL,",
    "VrUserID INTEGER EXTERNAL,",
    "VrTopoError INTEGER EXTERNAL,",
    "VrGeometry COLUMN OBJECT",
    "(",
    "SDO_GTYPE INTEGER EXTERNAL,",
    "SDO_ELEM_INFO VARRAY TERMINATED BY '|/'",
    "(elements FLOAT EXTERNAL),",
    "SDO_ORDINATES VARRAY TERMINATED BY '|/'",
    "(ordinates FLOAT EXTERNAL)",
    ")",
    ")",
};

// The continuation lines of a line record: element information, then the ordinates.
void AppendLineGeometry(std::string& out, const CGeoLine& line) {
    const std::vector<int32_t>& counts = line.GetPartCounts();
    if (counts.size() < 2) {
        out += "#2002|1|2|1|/\n";
    } else {
        out += "#2002|";
        // Each part is described by the 1-based position of its first ordinate, and a point takes
        // two ordinates. Parts of 3 and 2 points start at 1 and 7, giving #2002|1|2|1|7|2|1|/.
        long long start = 1;
        for (int32_t c : counts) {
            vrexport::AppendInteger(out, start);
            out += "|2|1|";
            start += 2LL * c;
        }
        out += "/\n";
    }
    out += '#';
    // Each number is followed by a bar, so the closing slash completes the "|/" that ends the
    // array in the control file.
    for (const CPoint2D& p : line.GetPoints()) {
        vrexport::AppendNumber(out, p.x);
        out += '|';
        vrexport::AppendNumber(out, p.y);
        out += '|';
    }
    out += "/\n";
}

}  // namespace

// Finds a square cell for numbering the bounds and gives the four edges as cell numbers. The
// outputs are written only on success.
bool CKvtDatasetVectorPlus::ComputeExportGrid(const CRect2D& bounds, double& cell, long& left, long& top,
                                              long& right, long& bottom) {
    CRect2D b = bounds;
    b.NormalizeGeoRect();
    // Must come before the doubling loop below, which would never end for an edge that is infinite
    // or not a number.
    if (!std::isfinite(b.left) || !std::isfinite(b.top) || !std::isfinite(b.right) ||
        !std::isfinite(b.bottom))
        return false;
    // The longer side is divided into 32768 cells: bounds of 65536 by 1000 get cell 2.
    double c = (b.Width() > b.Height() ? b.Width() : b.Height()) / kGridSteps;
    // Bounds with practically no extent take the cell from the left edge instead; at x 327.68 that
    // is 0.01.
    if (c > -1e-10 && c < 1e-10) c = std::fabs(b.left / kGridSteps);
    // Bounds without extent on the y axis at x 0 give no cell from the left edge: take it from the
    // largest edge, so that every such rectangle is numbered.
    if (c == 0.0) {
        const double edge = std::fmax(std::fmax(std::fabs(b.top), std::fabs(b.bottom)), std::fabs(b.right));
        // With all edges at 0 the cell is 1/32768 and the four numbers are 0.
        c = edge > 0.0 ? edge / kGridSteps : 1.0 / kGridSteps;
    }
    while (!(Fits(b.left, c) && Fits(b.top, c) && Fits(b.right, c) && Fits(b.bottom, c))) c *= 2.0;
    // Doubling matters for small bounds far from the origin. A width of 1 at x 1000000 starts with
    // cell 1/32768, whose quotient is about 32.8 billion; four doublings give 1/2048 and left edge
    // 2048000000.
    cell = c;
    // Rounding is downwards, not towards zero, so -0.5 cells becomes -1 and cells have the same
    // width on both sides of the origin.
    left = std::lround(std::floor(b.left / c));
    top = std::lround(std::floor(b.top / c));
    right = std::lround(std::floor(b.right / c));
    bottom = std::lround(std::floor(b.bottom / c));
    return true;
}

int CKvtDatasetVectorPlus::Export2Txt(CString path, double& cell, long& left, long& top, long& right,
                                      long& bottom, CString separator) {
    // The bounds are brought up to date first, since the grid is derived from them. A dataset with
    // null bounds returns 0 before any recordset is opened.
    ComputeBounds();
    const CRect2D bounds = GetBounds();
    if (bounds.IsRectNull()) return 0;
    if (!ComputeExportGrid(bounds, cell, left, top, right, bottom)) return 0;
    ExportRecordset rs(*this);
    if (!rs.recordset) return 0;
    return rs.recordset->Export2Txt(path, cell, separator, 1);
}

// The count and bounds are handed back to the caller and also passed to the recordset's export.
// They are set before the query, so they are filled even when it fails.
int CKvtDatasetVectorPlus::ExportSybaseText(CString path, long& count, CRect2D& bounds, CString separator) {
    ComputeBounds();
    bounds = GetBounds();
    count = GetObjectCount();
    ExportRecordset rs(*this);
    if (!rs.recordset) return 0;
    return rs.recordset->ExportSybaseTxt(path, count, bounds, separator, 1);
}

int CKvtDatasetVectorPlus::ExportSqlPlusText(CString path, long& count, CRect2D& bounds, CString separator) {
    ComputeBounds();
    bounds = GetBounds();
    count = GetObjectCount();
    ExportRecordset rs(*this);
    if (!rs.recordset) return 0;
    return rs.recordset->ExportSqlPlusTxt(path, count, bounds, separator, 1, 1);
}

int CKvtDatasetVectorPlus::Export() {
    const CString controlPath =
        m_strExportControlPath.IsEmpty() ? CVrSysParams::GetLoaderControlFile() : m_strExportControlPath;
    const CString dataPath =
        m_strExportDataPath.IsEmpty() ? CVrSysParams::GetLoaderDataFile() : m_strExportDataPath;
    CVrLogManage* log = VrGetLogManageObj();
    // The data path is written into the control file, where a line break would start a new statement.
    if (dataPath.str().find_first_of("\r\n") != std::string::npos) {
        log->StoreItem("The loader's data path holds a line break", 4);
        return 0;
    }
    if (VrIsSameTarget(controlPath, dataPath)) {
        log->StoreItem("The loader's control file and data file are one file", 4);
        return 0;
    }
    if (m_pDataSource && (VrIsPairFile(controlPath, m_pDataSource->GetFileName()) ||
                          VrIsPairFile(dataPath, m_pDataSource->GetFileName()))) {
        log->StoreItem("An export may not overwrite a file of its own data source", 4);
        return 0;
    }
    CVrExportFile control;
    if (!control.Open(controlPath)) return 0;
    std::string text = "LOAD DATA\nINFILE " + LoaderLiteral(dataPath) + "\n";
    for (const char* line : kControlFields) text += std::string(line) + "\n";
    if (!control.Write(text)) return 0;

    CVrDlgProgressEx dialog(nullptr);
    const bool shown = dialog.Create(1) != 0;
    if (shown) {
        dialog.ShowWindow(SW_SHOW);
        dialog.SetTitleMessage("导出为Oracle Spatial交换格式");
        dialog.SetProgressPos(0);
        dialog.RedrawWindow();
    }
    CVrExportFile data;
    if (!data.Open(dataPath)) return 0;
    ExportRecordset rs(*this);
    if (!rs.recordset) return 0;
    CKvtRecordsetPlus& r = *rs.recordset;
    const bool geometry = r.HasGeometry() != 0;

    CElemGeometry* shape = nullptr;
    std::unique_ptr<CElemGeometry*, void (*)(CElemGeometry**)> shapeGuard(
        &shape, [](CElemGeometry** g) { delete *g; });
    r.MoveFirst();
    const long total = r.GetRecordCount();
    long n = 0, skipped = 0;
    int answer = 1;
    while (!r.IsEOF()) {
        COleVariant user;
        long userID = 0;
        if (r.GetFieldValue(CString("VRUSERID"), user)) {
            try {
                user.ChangeType(VT_I4);
                userID = user.lVal;
            } catch (const COleException&) {
                userID = 0;
            }
        }
        text.clear();
        text += ' ';
        vrexport::AppendInteger(text, r.GetID());
        text += '|';
        vrexport::AppendInteger(text, userID);
        text += "|0|\n";
        if (geometry) {
            if (r.GetGeometry(shape) && shape && shape->GetType() == VrGeoType::kLine)
                AppendLineGeometry(text, *static_cast<const CGeoLine*>(shape));
            else
                ++skipped;
        }
        if (!data.Write(text)) {
            answer = 0;
            break;
        }
        r.MoveNext();
        ++n;
        if (n % 20 == 0 && shown) {
            dialog.SetProgressPos(total > 0 ? MulDiv(100, int32_t(n), int32_t(total)) : 100);
            dialog.FormatMessage("(%ld/%ld)条记录已处理", n, total);
            if (dialog.IsCanceled()) {
                answer = 0;
                break;
            }
        }
    }
    if (shown) dialog.DestroyWindow();
    if (skipped > 0) {
        CString note;
        note.Format("%ld records without a readable line geometry were exported without geometry", skipped);
        VrGetLogManageObj()->StoreItem(note, 2);
    }
    if (!answer) return 0;
    return CVrExportFile::CommitPair(data, control) ? 1 : 0;
}
