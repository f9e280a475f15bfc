// The recordset object: construction, closing, the open test, the filter bitmap and the placing of the
// attribute cursor on a VrID.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "kvt/format/index_entry.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/byte_io.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/engine/vr_data_source.h"
#include "platform/toolkit/error_msg.h"

CKvtRecordsetPlus::CKvtRecordsetPlus() = default;

CKvtRecordsetPlus::CKvtRecordsetPlus(CKvtDatasetVectorPlus* dataset) : CVrRecordset(dataset) {
    CVrDataSource* ds = dataset ? dataset->GetDataSource() : nullptr;
    // A child dataset has no data source of its own: its parent's decides.
    if (!ds && dataset && dataset->GetParentDataset()) ds = dataset->GetParentDataset()->GetDataSource();
    // The setting is read once, at construction. Changing it on the data source later doesn't
    // reach recordsets that already exist.
    if (ds && ds->GetChangeNotification()) SetSendMessageToSurvey(1);
}

CKvtRecordsetPlus::~CKvtRecordsetPlus() {
    // Also runs after an explicit Close, which may be repeated: the bitmap is then null and the
    // DAO cursor no longer open.
    Close();
}

CDaoDatabase* CKvtRecordsetPlus::GetDatabase() const {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    return d ? d->GetDatabase() : nullptr;
}

CGeoRecordFormat CKvtRecordsetPlus::RecordFormat() const {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d) return CGeoRecordFormat();
    // The event type is asked for only when the dataset is an event table; otherwise the format is
    // built with 0.
    return CGeoRecordFormat::Of(d->GetDatasetInfo(), d->IsEventTable() ? d->GetEventType() : 0);
}

// Asks only the dataset's own data source, without the fallback to the parent that the constructor
// has. The level is 0 when there is none.
int CKvtRecordsetPlus::GetLogLevel() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    CVrDataSource* ds = d ? d->GetDataSource() : nullptr;
    return ds ? ds->GetLogLevel() : 0;
}

// What counts as open depends on the options. Geometry needs an open dataset and a bitmap,
// Attribute only the DAO cursor, and Both the dataset and the cursor without a look at the bitmap.
// Other option values are never open.
int CKvtRecordsetPlus::IsOpen() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    switch (GetOptions()) {
        case CVrQueryDef::Geometry:
            return d && d->IsOpen() && m_pFilterFlag ? 1 : 0;
        case CVrQueryDef::Attribute:
            return m_DaoRecordset.IsOpen() ? 1 : 0;
        case CVrQueryDef::Both:
            return d && d->IsOpen() && m_DaoRecordset.IsOpen() ? 1 : 0;
        default:
            return 0;
    }
}

// Sets the bounds so that the first position added becomes both of them: for 5, min(2147483647, 5)
// and max(-1, 5) both give 5. The bits of the bitmap are not touched.
void CKvtRecordsetPlus::ResetAfterEmpty() {
    m_nMinPos = 2147483647;
    m_nMaxPos = -1;
    SetFirstChanged(0);
    SetLastChanged(0);
    SetEmptyChanged(0);
    m_nRecordCount = 0;
}

void CKvtRecordsetPlus::Close() {
    m_WorkBuffer.clear();
    m_WorkBuffer.shrink_to_fit();
    // m_nFilterFlagLength keeps its old value, so code has to test the pointer before it trusts
    // the length.
    m_pFilterFlag.reset();
    if (m_pTinRecordset) {
        m_pTinRecordset->Close();
        m_pTinRecordset.reset();
    }
    DropStaticTable();
    if (m_DaoRecordset.IsOpen()) {
        // The destructor calls Close, and an exception that left a destructor would end the
        // program, so DAO errors are handled here.
        try {
            m_DaoRecordset.Close();
        } catch (const CDaoException& e) {
            CatchDaoError(e);
        }
    }
}

// Positions of a bitmap for n index entries: n itself when a positive multiple of the step, else the next
// multiple above n.
static int64_t FilterCapacity(int64_t n) {
    const int64_t step = CKvtRecordsetPlus::kFilterStep;
    // With a step of 10000, 0 gives 10000, 10000 stays and 10001 gives 20000. The test for n > 0
    // keeps an empty dataset from getting a capacity of 0.
    return n > 0 && n % step == 0 ? n : (n / step + 1) * step;
}

// Replaces the bitmap with a cleared one sized for the dataset's index. Bounds and record count
// are left alone; ResetAfterEmpty is what resets those.
int CKvtRecordsetPlus::InitSpatialFilterFlag() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const int64_t n = d ? std::max<int64_t>(d->GetIndexCount(), 0) : 0;
    m_pFilterFlag.reset();
    // The added byte gives 8 spare positions: a capacity of 10000 takes 1251 bytes, which hold
    // positions 0 to 10007.
    const int64_t length = FilterCapacity(n) / 8 + 1;
    // The trailing parentheses zero the array, and nothrow turns a lack of memory into a null
    // pointer that is tested below.
    m_pFilterFlag.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]());
    if (!m_pFilterFlag) {
        m_nFilterFlagLength = 0;
        return 0;
    }
    m_nFilterFlagLength = static_cast<int32_t>(length);
    return 1;
}

// Must succeed before a bit past the present capacity is set, since the setters refuse such
// positions and don't grow the bitmap. Position 25000 needs 25001 entries, which gives a capacity
// of 30000 and 3751 bytes.
int CKvtRecordsetPlus::EnsureSpatialFilterCapacity(long position) {
    if (position < 0) return 0;
    if (m_pFilterFlag && position < int64_t(m_nFilterFlagLength) * 8) return 1;
    // Grow past the position by whole steps, so that appends reallocate once per step.
    const int64_t length = FilterCapacity(int64_t(position) + 1) / 8 + 1;
    // The length is kept in 32 bits. This refusal leaves the existing bitmap in place, unlike the
    // failed allocation below.
    if (length > INT32_MAX) {
        VrGetErrorMsgObj()->SetMessage(31333, -1, "");
        return 0;
    }
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(length)]());
    if (!grown) {
        // The old bitmap is given up too, so its bits are lost and later reads of it answer 0.
        m_pFilterFlag.reset();
        m_nFilterFlagLength = 0;
        VrGetErrorMsgObj()->SetMessage(31333, -1, "");
        return 0;
    }
    // The new buffer is longer than the old one, because the position lay past the old end. The
    // bytes after the copied part stay zero.
    if (m_pFilterFlag)
        std::memcpy(grown.get(), m_pFilterFlag.get(), static_cast<size_t>(m_nFilterFlagLength));
    m_pFilterFlag = std::move(grown);
    m_nFilterFlagLength = static_cast<int32_t>(length);
    return 1;
}

// Changes the bit alone; AddToFilter also keeps bounds and count in step. Position 10 is bit 2 of
// byte 1.
int CKvtRecordsetPlus::SetSpatialFilterFlag(long position, int on) {
    if (!m_pFilterFlag || position < 0 || position >= int64_t(m_nFilterFlagLength) * 8) return 0;
    uint8_t& byte = m_pFilterFlag[static_cast<size_t>(position / 8)];
    const uint8_t bit = static_cast<uint8_t>(1u << (position % 8));
    byte = on ? (byte | bit) : (byte & ~bit);
    return 1;
}

// A position outside the bitmap reads as 0, the same as a cleared bit.
int CKvtRecordsetPlus::GetSpatialFilterFlag(long position) {
    if (!m_pFilterFlag || position < 0 || position >= int64_t(m_nFilterFlagLength) * 8) return 0;
    return (m_pFilterFlag[static_cast<size_t>(position / 8)] >> (position % 8)) & 1;
}

int CKvtRecordsetPlus::AddToFilter(long position) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || position < 0 || position >= d->GetIndexCount()) return 0;
    // A bit that is already set is refused, so a position added twice is counted once. A position
    // past the bitmap's capacity is refused as well.
    if (GetSpatialFilterFlag(position) || !SetSpatialFilterFlag(position, 1)) return 0;
    m_nMinPos = std::min<int32_t>(m_nMinPos, static_cast<int32_t>(position));
    m_nMaxPos = std::max<int32_t>(m_nMaxPos, static_cast<int32_t>(position));
    ++m_nRecordCount;
    return 1;
}

void CKvtRecordsetPlus::AddLiveEntries() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !m_pFilterFlag) return;
    const long n = std::min<long>(d->GetIndexCount(), long(m_nFilterFlagLength) * 8);
    // Blocks of whole words, so that every word of the bitmap is written once.
    constexpr long kBlock = 8192;
    std::vector<int32_t> ids;
    for (long first = 0; first < n; first += kBlock) {
        const long count = std::min(kBlock, n - first);
        RecordStore().EntryIDs(first, count, ids);
        for (long w = 0; w < count; w += 64) {
            uint64_t word = 0;
            // The last word may be partial: 44 remaining entries use 6 bytes, so the load and
            // store below don't run past the bytes those entries need.
            const long bits = std::min<long>(64, count - w);
            for (long b = 0; b < bits; ++b)
                word |= uint64_t(ids[size_t(w + b)] != kvtfmt::kNoIndexValue) << b;
            uint8_t* at = m_pFilterFlag.get() + (first + w) / 8;
            const size_t bytes = size_t(bits + 7) / 8;
            const uint64_t old = vrbase::LoadLE(at, int(bytes));
            // Only bits that were not yet set count as added, which keeps the record count right
            // when the bitmap already holds some of them.
            const uint64_t added = word & ~old;
            // Besides saving the write, this keeps a zero word from the bit counts below, which
            // would give positions outside the word.
            if (!added) continue;
            vrbase::StoreLE(at, old | word, int(bytes));
            m_nRecordCount += std::popcount(added);
            // For a word that starts at position 64 with bits 3 and 10 added, low is 64 + 3 = 67
            // and high is 64 + 63 - 53 = 74.
            const long low = first + w + std::countr_zero(added);
            const long high = first + w + 63 - std::countl_zero(added);
            m_nMinPos = std::min<int32_t>(m_nMinPos, static_cast<int32_t>(low));
            m_nMaxPos = std::max<int32_t>(m_nMaxPos, static_cast<int32_t>(high));
        }
    }
}

long CKvtRecordsetPlus::ReadCursorID() {
    COleVariant v = m_DaoRecordset.GetFieldValue(m_strIDFieldName.c_str());
    if (v.vt == VT_I4) return v.lVal;
    // A null or foreign value reads as 0, an ID without a position.
    COleVariant id;
    return VariantChangeType(&id, &v, 0, VT_I4) == S_OK ? id.lVal : 0;
}

int CKvtRecordsetPlus::SeekVrID(long id) {
    try {
        // VrID is the row id of the attribute table, so a cursor that holds row ids finds it by key.
        int keyed = m_DaoRecordset.SeekKey(m_strIDFieldName.c_str(), id);
        // Zero or more is the final answer of the key search. A negative result leads to the
        // row-by-row search that follows.
        if (keyed >= 0) return keyed;
        if (m_DaoRecordset.IsEOF() && m_DaoRecordset.IsBOF()) return 0;
        // At either end there is no current row to start from, so the whole cursor is searched
        // from the first row. A miss leaves it at EOF.
        if (m_DaoRecordset.IsEOF() || m_DaoRecordset.IsBOF()) {
            m_DaoRecordset.MoveFirst();
            for (; !m_DaoRecordset.IsEOF(); m_DaoRecordset.MoveNext())
                if (ReadCursorID() == id) return 1;
            return 0;
        }
        const long start = m_DaoRecordset.GetAbsolutePosition();
        for (; !m_DaoRecordset.IsEOF(); m_DaoRecordset.MoveNext())
            if (ReadCursorID() == id) return 1;
        m_DaoRecordset.MoveFirst();
        // Covers the rows before the start. When nothing matches, the loop has made start steps
        // from the first row, which puts the cursor back where it began.
        for (long k = 0; k < start && !m_DaoRecordset.IsEOF(); ++k, m_DaoRecordset.MoveNext())
            if (ReadCursorID() == id) return 1;
        return 0;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}
