/*
 * Turns a coordinate system into a flat byte record and back. The writer appends fields in a fixed
 * order and the reader consumes them in the same order from a moving position, so a field added or
 * moved on one side must be matched on the other. Loading first reads the fields into locals, then
 * checks the values, then builds the system through its factories, and touches the caller's object
 * last.
 */
#include "platform/projection/coord_sys_store.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr int32_t kVersion = 1;
constexpr int32_t kMaxName = 255;

class Writer {
public:
    void I32(int32_t v) {
        // Shifting the unsigned value byte by byte gives the same order on any host: 300 is
        // written as 2C 01 00 00.
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    void F64(double v) {
        const auto u = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    // Cut at 255 bytes, the most that the reader's Text accepts, so a longer name is shortened
    // instead of making the record unreadable.
    void Text(const CString& s) {
        const int n = s.GetLength() > kMaxName ? kMaxName : s.GetLength();
        I32(n);
        m_out.insert(m_out.end(), s.c_str(), s.c_str() + n);
    }
    std::vector<uint8_t> Take() { return std::move(m_out); }

private:
    std::vector<uint8_t> m_out;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : m_in(in) {}
    bool I32(int32_t& v) {
        // m_pos never passes the end, so the unsigned difference cannot wrap; the other reads rely
        // on this too.
        if (m_in.size() - m_pos < 4) return false;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(m_in[m_pos + i]) << (8 * i);
        m_pos += 4;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool F64(double& v) {
        if (m_in.size() - m_pos < 8) return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(m_in[m_pos + i]) << (8 * i);
        m_pos += 8;
        v = std::bit_cast<double>(u);
        // NaN and infinity count as a failed read, so the later range checks see finite numbers.
        return std::isfinite(v);
    }
    bool Text(CString& s) {
        int32_t n = 0;
        // The sign is tested before the cast, since a negative count would become a huge size.
        if (!I32(n) || n < 0 || n > kMaxName || m_in.size() - m_pos < static_cast<size_t>(n)) return false;
        s = CString(reinterpret_cast<const char*>(m_in.data() + m_pos), n);
        m_pos += static_cast<size_t>(n);
        return true;
    }

private:
    std::span<const uint8_t> m_in;
    size_t m_pos = 0;
};

}  // namespace

std::vector<uint8_t> VrStoreCoordSys(const CVrPJCoordSys& cs) {
    Writer w;
    w.I32(kVersion);
    w.I32(cs.GetType());
    w.I32(cs.GetDistUnits());
    w.Text(cs.GetName());
    const CVrPJGeoCoordSys& gcs = *cs.GetGCS();
    w.Text(gcs.GetName());
    w.F64(gcs.GetPrimeMeridian());
    w.I32(gcs.GetAngularUnit());
    w.Text(gcs.GetDatum()->GetName());
    const CVrPJSpheroid& sph = *gcs.GetDatum()->GetSpheroid();
    w.Text(sph.GetName());
    w.F64(sph.GetAxis());
    w.F64(sph.GetInverseFlattening());
    const CVrPJProjectionParams& p = cs.GetProjectionParams();
    w.I32(p.method);
    for (double v : {p.centralMeridian, p.latitudeOfOrigin, p.standardParallel1, p.standardParallel2,
                     p.scaleFactor, p.falseEasting, p.falseNorthing})
        w.F64(v);
    return w.Take();
}

bool VrLoadCoordSys(std::span<const uint8_t> bytes, CVrPJCoordSys& cs) {
    if (bytes.empty()) {
        cs = CVrPJCoordSys();
        return true;
    }
    Reader r(bytes);
    int32_t version = 0, type = 0, distUnits = 0, angularUnit = 0;
    CString name, gcsName, datumName, sphName;
    double primeMeridian = 0, axis = 0, invFlattening = 0;
    CVrPJProjectionParams p;
    // Once kVersion is raised, older records still pass here, down to version 1.
    if (!r.I32(version) || version < 1 || version > kVersion) return false;
    if (!r.I32(type) || !r.I32(distUnits) || !r.Text(name)) return false;
    if (!r.Text(gcsName) || !r.F64(primeMeridian) || !r.I32(angularUnit)) return false;
    if (!r.Text(datumName) || !r.Text(sphName) || !r.F64(axis) || !r.F64(invFlattening)) return false;
    if (!r.I32(p.method)) return false;
    for (double* v : {&p.centralMeridian, &p.latitudeOfOrigin, &p.standardParallel1, &p.standardParallel2,
                      &p.scaleFactor, &p.falseEasting, &p.falseNorthing})
        if (!r.F64(*v)) return false;

    if (type != VrPJPlanar && type != VrPJGeographic && type != VrPJProjected) return false;
    // Checked for a geographic system too, although its factory drops the stored distance unit and
    // keeps metres.
    if (!VrPJIsLinearUnit(distUnits) || !VrPJIsAngularUnit(angularUnit)) return false;
    // A flattening of 1 or more is no spheroid; 0 is a sphere.
    if (!(axis > 0) || invFlattening < 0 || (invFlattening > 0 && invFlattening <= 1)) return false;

    const CVrPJGeoCoordSys gcs(gcsName, CVrPJDatum(datumName, CVrPJSpheroid(sphName, axis, invFlattening)),
                               primeMeridian, angularUnit);
    // Only the projected branch uses p; for the other types the parameters are read and dropped.
    CVrPJCoordSys out;
    if (type == VrPJGeographic) {
        out = CVrPJCoordSys::Geographic(gcs);
    } else if (type == VrPJProjected) {
        out = CVrPJCoordSys::Projected(name, gcs, p, distUnits);
    } else {
        out = CVrPJCoordSys::Planar(distUnits);
    }
    // Names stand as stored, also where the factory would choose its own.
    out.SetName(name);
    cs = out;
    return true;
}
