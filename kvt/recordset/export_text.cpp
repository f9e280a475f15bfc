// The bulk-load text exports: one line per record with a running number, the geometry (bytes in
// hexadecimal with grid or real bounds, or point coordinates) and the attribute values.
#include <cmath>
#include <memory>

#include "kvt/recordset/export_file.h"
#include "kvt/recordset/export_format.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/byte_io.h"
#include "platform/base/ole_currency.h"
#include "platform/base/ole_datetime.h"
#include "platform/base/string_table.h"
#include "platform/element/geo_point.h"
#include "platform/engine/vr_data_source.h"
#include "platform/toolkit/log_manage.h"
#include "platform/ui/dlg_progress.h"

namespace {

// The export dialog's title and its count of records written (engine strings of the library).
constexpr UINT kExportTitle = 17307;
constexpr UINT kExportCount = 17308;

// A %d in the engine string is replaced as plain text, so a long count needs no matching format
// letter. A string without %d comes back unchanged.
CString ExportedText(long records) {
    CString text = VrFindResourceString(kExportCount);
    text.Replace("%d", std::to_string(records).c_str());
    return text;
}

// A line longer than this is not built in memory: the geometry's hexadecimal text goes straight to the file.
constexpr size_t kLineLimit = 61440;

// A single NaN or infinite edge fails the whole rectangle, and AppendGeometryColumns then leaves
// the record out before a bound is written.
bool IsFinite(const CRect2D& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// The dataset stores styles: the style block of the geometry record (int32 length, then the stored style;
// length 0 without one) follows the payload, so that the bytes carry the style.
void AppendStyleBlock(const CElemGeometry& g, std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> style;
    g.StoreStyle50(style);
    vrbase::ByteWriter w(bytes);
    w.U32(static_cast<uint32_t>(style.size()));
    w.Bytes(style.data(), style.size());
}

}  // namespace

// The line being built, shared by the geometry and the field steps of one export. Once Hex has
// sent a long geometry to the file, text holds only the rest of the line, so its size is not the
// length of the whole line.
struct CKvtRecordsetPlus::ExportLine {
    CVrExportFile& file;
    std::string text;
    std::string separator;
    ExportForm form;
    int32_t datasetType;
    bool styles;

    vrexport::TextRule Rule() const {
        return form == ExportForm::Sybase ? vrexport::TextRule::Refuse : vrexport::TextRule::Enclose;
    }
    // The separator follows each column, the last one included; ExportText cuts that last one off
    // again for the loader forms.
    void EndColumn() { text += separator; }
    void Integer(long long v) {
        vrexport::AppendInteger(text, v);
        EndColumn();
    }
    void Number(double v) {
        vrexport::AppendNumber(text, v);
        EndColumn();
    }
    // Appends the hexadecimal bytes and the separator, or, when the line would pass the limit, writes the
    // line so far and the bytes to the file and goes on with a line of the separator alone.
    bool Hex(const std::vector<uint8_t>& bytes) {
        // With 40 characters in text, 30700 bytes make exactly 61440 and stay in memory; 30701
        // bytes go straight to the file.
        if (text.size() + 2 * bytes.size() <= kLineLimit) {
            vrexport::AppendHex(text, bytes.data(), bytes.size());
            EndColumn();
            return true;
        }
        std::string hex;
        vrexport::AppendHex(hex, bytes.data(), bytes.size());
        const bool ok = file.Write(text) && file.Write(hex);
        // The column of bytes has not been ended in the file yet. Without the separator here the
        // next column would run into the hexadecimal digits.
        text = separator;
        return ok;
    }
};

int CKvtRecordsetPlus::Export2Txt(CString path, double cell, CString separator, long) {
    return ExportText(path, cell, separator, ExportForm::Plain, true, nullptr);
}

// The cell size is passed as 0.0 because only the plain form divides by it; this form writes real
// bounds.
int CKvtRecordsetPlus::ExportSqlPlusTxt(CString path, long& count, CRect2D&, CString separator, long,
                                        int showProgress) {
    return ExportText(path, 0.0, separator, ExportForm::Oracle, showProgress != 0, &count);
}

int CKvtRecordsetPlus::ExportSybaseTxt(CString path, long& count, CRect2D&, CString separator, long) {
    return ExportText(path, 0.0, separator, ExportForm::Sybase, true, &count);
}

// Writes from the current record to the end and does not move to the first one, so the caller has
// to position the recordset. Called at the end, it commits an empty file and answers 1.
int CKvtRecordsetPlus::ExportText(const CString& path, double cell, const CString& separator, ExportForm form,
                                  bool progress, long* count) {
    // Reset ahead of the early returns, so that a refused export does not report the skipped
    // records of the one before.
    m_nExportSkipped = 0;
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!IsOpen() || !d) return 0;
    const std::string sep = separator.str();
    // A separator must not be mistaken for an enclosure or a line end.
    if (sep.empty() || sep.find_first_of("\"\r\n") != std::string::npos) return 0;
    const bool geometry = HasGeometry() != 0;
    // GridNumber divides by the cell, so zero, negative and non-finite sizes are refused. Tables
    // and the loader forms never reach that division.
    if (form == ExportForm::Plain && geometry && !(std::isfinite(cell) && cell > 0)) return 0;

    // Has to come before Open and Commit, as the commit would replace the pair's file. A dataset
    // without a data source skips the check.
    if (d->GetDataSource() && VrIsPairFile(path, d->GetDataSource()->GetFileName())) {
        VrGetLogManageObj()->StoreItem("An export may not overwrite a file of its own data source", 4);
        return 0;
    }
    CVrExportFile file;
    if (!file.Open(path)) return 0;
    std::unique_ptr<CVrDlgProgressEx> dialog;
    if (progress) {
        dialog = std::make_unique<CVrDlgProgressEx>(AfxGetMainWnd());
        // When the dialog cannot be created the export goes on without progress, since the loop
        // asks IsCreated before each update.
        if (dialog->Create(1)) {
            dialog->ShowWindow(SW_SHOW);
            dialog->SetProgressPos(0);
            dialog->RedrawWindow();
            dialog->SetTitleMessage(kExportTitle);
        }
    }
    // Fixed before the first record is written: the caller's count is filled even if the export
    // then answers 0, and skipped records are not taken off it.
    const long total = form == ExportForm::Sybase ? d->GetObjectCount() : GetRecordCount();
    if (count) *count = total;

    CVrFieldInfos infos;
    std::vector<long> fields;
    if (GetFieldInfos(infos, CVrQueryDef::All)) {
        for (int i = 0; i < infos.GetSize(); ++i) {
            // Keeps the position in infos, which AppendFieldColumns later hands to GetFieldValue
            // as the field number.
            if (!infos.GetAt(i).IsSystemField()) fields.push_back(i);
        }
    }

    ExportLine line{file, {}, sep, form, d->GetType(), d->HasStyle() != 0};
    CElemGeometry* shape = nullptr;
    // Holds the address of shape and not its value, so whatever geometry the last GetGeometry call
    // left there is deleted on every way out.
    std::unique_ptr<CElemGeometry*, void (*)(CElemGeometry**)> shapeGuard(
        &shape, [](CElemGeometry** g) { delete *g; });
    long number = 0;
    int answer = 1;
    while (!IsEOF()) {
        // Counts skipped records too, so the numbers in the file can have gaps: with the second of
        // three unreadable, the lines are 1 and 3.
        ++number;
        line.text.clear();
        line.Integer(number);
        const bool pointKind = line.datasetType == CElemDatasetInfo::Tabular ||
                               line.datasetType == CElemDatasetInfo::Point ||
                               line.datasetType == CElemDatasetInfo::TinVertex;
        // Lines and regions get one zero here. The points' two zeros come from
        // AppendGeometryColumns, and those of a dataset without geometry from the branch below.
        if (form != ExportForm::Plain && !pointKind) line.Integer(0);
        if (geometry) {
            // Columns already appended for a skipped record do no harm, as text is cleared at the
            // top of the next turn.
            if (!AppendGeometryColumns(line, shape, cell)) {
                ++m_nExportSkipped;
                MoveNext();
                continue;
            }
        } else {
            line.Integer(0);
            line.Integer(0);
        }
        // One refused value ends the whole export. MoveNext has not run yet, so GetID still names
        // the record at fault.
        if (!AppendFieldColumns(line, fields)) {
            CString text;
            text.Format("Export refused: a value of record %ld holds the separator or a line break", GetID());
            VrGetLogManageObj()->StoreItem(text, 2);
            answer = 0;
            break;
        }
        // The loader forms end a line on its last value.
        if (form != ExportForm::Plain && line.text.size() >= sep.size())
            line.text.resize(line.text.size() - sep.size());
        // With the separator "|", a record "1|0|0|x|" keeps its last separator in the plain form
        // and ends as "1|0|0|x" in the loader forms.
        line.text += '\n';
        if (!file.Write(line.text)) {
            answer = 0;
            break;
        }
        MoveNext();
        // Cancel is noticed only here, after each hundredth number. With 250 records the bar goes
        // to 40 and then 80, and the last 50 records bring no update.
        if (number % 100 == 0 && dialog && dialog->IsCreated()) {
            dialog->SetMessage(ExportedText(number).c_str());
            if (total > 0)
                dialog->SetProgressPos(static_cast<short>(
                    std::ceil(static_cast<double>(number) * 100.0 / static_cast<double>(total))));
            if (dialog->IsCanceled()) {
                answer = 0;
                break;
            }
        }
    }
    if (dialog) dialog->DestroyWindow();
    // Commit is tried only after a full run. A refusal, a cancel or a failed commit all end in
    // Discard, which keeps the old target.
    if (answer && !file.Commit()) answer = 0;
    if (!answer) file.Discard();
    if (m_nExportSkipped > 0) {
        CString text;
        text.Format("%ld records without readable geometry were left out of the export to %s",
                    m_nExportSkipped, path.c_str());
        VrGetLogManageObj()->StoreItem(text, 2);
    }
    return answer;
}

// Answers false for a record to be left out. The geometry comes in by reference so that
// GetGeometry can set the caller's pointer, which stays the owner.
bool CKvtRecordsetPlus::AppendGeometryColumns(ExportLine& line, CElemGeometry*& geometry, double cell) {
    if (!GetGeometry(geometry) || !geometry) return false;
    CElemGeometry& g = *geometry;
    const int32_t type = line.datasetType;
    const bool plain = line.form == ExportForm::Plain;
    if (type == CElemDatasetInfo::Point || type == CElemDatasetInfo::TinVertex) {
        CPoint3D p;
        if (g.GetType() == VrGeoType::kPoint) {
            const CPoint2D& q = static_cast<const CGeoPoint&>(g).GetPoint();
            p = CPoint3D(q.x, q.y, 0.0);
        } else if (g.GetType() == VrGeoType::kPointGL) {
            p = static_cast<const CGeoPointGL&>(g).GetPoint3D();
        } else {
            return false;
        }
        // Checked before a column is added; one NaN or infinite coordinate drops the record.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        if (plain) {
            std::vector<uint8_t> bytes = g.GetData();
            if (line.styles) AppendStyleBlock(g, bytes);
            if (!line.Hex(bytes)) return false;
            // With a cell of 0.25, x 10.5 gives 42 and y -3.2 gives -13, as the quotient -12.8 is
            // rounded down. A point's bounds are the point itself, so the pair is written twice.
            const int32_t x = vrexport::GridNumber(p.x, cell), y = vrexport::GridNumber(p.y, cell);
            line.Integer(x), line.Integer(y), line.Integer(x), line.Integer(y);
            line.Integer(0), line.Integer(0);
        } else {
            line.Integer(0), line.Integer(0);
            line.Number(p.x), line.Number(p.y);
            // Only the Oracle form carries z, and only for a kPointGL geometry, which makes that
            // line one column longer.
            if (line.form == ExportForm::Oracle && g.GetType() == VrGeoType::kPointGL) line.Number(p.z);
        }
        return true;
    }
    CRect2D b = g.GetBounds();
    if (!g.HasBounds() || b.IsRectEmpty()) {
        g.ComputeBounds();
        b = g.GetBounds();
    }
    if (!IsFinite(b)) return false;
    // The longer side of the bounds, written as a real number in all three forms.
    const double size = b.Width() > b.Height() ? b.Width() : b.Height();
    std::vector<uint8_t> bytes = g.GetData();
    if (line.styles) AppendStyleBlock(g, bytes);
    if (plain) {
        if (!line.Hex(bytes)) return false;
        line.Integer(vrexport::GridNumber(b.left, cell)), line.Integer(vrexport::GridNumber(b.top, cell));
        line.Integer(vrexport::GridNumber(b.right, cell)), line.Integer(vrexport::GridNumber(b.bottom, cell));
        line.Integer(0), line.Integer(0);
        line.Number(size);
        // Present for Styled datasets alone, so the attribute columns start one place later there.
        if (type == CElemDatasetInfo::Styled) line.Integer(g.GetType());
        return true;
    }
    line.Number(b.left), line.Number(b.top), line.Number(b.right), line.Number(b.bottom);
    line.Integer(0), line.Integer(0);
    line.Number(size);
    if (type == CElemDatasetInfo::Styled) line.Integer(g.GetType());
    // The loader forms put the bytes after the bounds, where the plain form has them right behind
    // the record number.
    return line.Hex(bytes);
}

bool CKvtRecordsetPlus::AppendFieldColumns(ExportLine& line, const std::vector<long>& fields) {
    const bool plain = line.form == ExportForm::Plain;
    for (long field : fields) {
        COleVariant v;
        // A value that cannot be read is written like a null, so the column is still there.
        if (!GetFieldValue(field, v)) v.vt = VT_NULL;
        std::string& t = line.text;
        switch (v.vt) {
            case VT_EMPTY:
            case VT_NULL:
                // The loader forms stand a single blank for null, while the plain form leaves
                // nothing between the separators.
                if (!plain) t += ' ';
                break;
            case VT_I2:
                vrexport::AppendInteger(t, v.iVal);
                break;
            case VT_UI1:
                vrexport::AppendInteger(t, v.bVal);
                break;
            case VT_I4:
            case VT_INT:
                vrexport::AppendInteger(t, v.lVal);
                break;
            case VT_R4:
                vrexport::AppendNumber(t, v.fltVal);
                break;
            case VT_R8:
                vrexport::AppendNumber(t, v.dblVal);
                break;
            case VT_CY:
                t += COleCurrency(v.cyVal).Format().str();
                break;
            case VT_DATE:
                t += COleDateTime(v.date).Format("%Y-%m-%d %H:%M:%S").str();
                break;
            case VT_BSTR: {
                CString text = v.GetString();
                // Trailing blanks are lost in each form, leading ones stay. A text of blanks alone
                // becomes empty and is then written as a single blank in the loader forms.
                text.TrimRight();
                if (text.IsEmpty() && !plain) {
                    t += ' ';
                } else if (!vrexport::AppendText(t, text.str(), line.separator, line.Rule())) {
                    return false;
                }
                break;
            }
            case VT_BOOL:
                // A stored true is -1 in a VT_BOOL, so it is tested for non-zero and not printed
                // as a number.
                t += v.boolVal ? '1' : '0';
                break;
            // Other types leave the column empty, but EndColumn still runs, so later columns keep
            // their places.
            default:
                break;
        }
        line.EndColumn();
    }
    return true;
}
