/*
 * Turns a coordinate system into a flat byte record and back. Storing walks the system from its
 * type and units down through geographic system, datum and spheroid to the projection parameters.
 * Loading reads the fields in that same order, as the record carries no field tags, then checks
 * them and rebuilds the system through the factories. A change to the order or width of a field on
 * one side needs the same change on the other.
 */
#include "platform/projection/coord_sys_store.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/base/byte_io.h"

namespace {

constexpr int32_t kVersion = 1;
constexpr int32_t kMaxName = 255;

class Writer {
public:
    void I32(int32_t v) { m_w.I32(v); }
    void F64(double v) { m_w.F64(v); }
    void Text(const CString& s) {
        // Cuts a name to the limit the reader accepts, so a 300-byte name is stored as the length
        // 255 and its first 255 bytes.
        const int n = s.GetLength() > kMaxName ? kMaxName : s.GetLength();
        m_w.I32(n);
        m_w.Bytes(s.c_str(), size_t(n));
    }
    std::vector<uint8_t> Take() { return std::move(m_out); }

private:
    std::vector<uint8_t> m_out;
    // Must stay declared after m_out, since members are initialised in that order and this one is
    // built on it.
    vrbase::ByteWriter m_w{m_out};
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : m_r(in.data(), in.size()) {}
    bool I32(int32_t& v) { return m_r.I32(v); }
    // Refusing NaN here matters later: a NaN inverse flattening would pass the range tests, where
    // each comparison with it is false.
    bool F64(double& v) { return m_r.F64(v) && std::isfinite(v); }
    bool Text(CString& s) {
        int32_t n = 0;
        // The length is checked against the bytes left before the name is copied from the buffer.
        if (!I32(n) || n < 0 || n > kMaxName || m_r.Remaining() < static_cast<size_t>(n)) return false;
        s = CString(reinterpret_cast<const char*>(m_r.Current()), n);
        return m_r.Skip(static_cast<size_t>(n));
    }

private:
    vrbase::ByteReader m_r;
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
    // An empty record counts as success and gives the default planar system in metres.
    if (bytes.empty()) {
        cs = CVrPJCoordSys();
        return true;
    }
    Reader r(bytes);
    int32_t version = 0, type = 0, distUnits = 0, angularUnit = 0;
    CString name, gcsName, datumName, sphName;
    double primeMeridian = 0, axis = 0, invFlattening = 0;
    CVrPJProjectionParams p;
    if (!r.I32(version) || version < 1 || version > kVersion) return false;
    if (!r.I32(type) || !r.I32(distUnits) || !r.Text(name)) return false;
    if (!r.Text(gcsName) || !r.F64(primeMeridian) || !r.I32(angularUnit)) return false;
    if (!r.Text(datumName) || !r.Text(sphName) || !r.F64(axis) || !r.F64(invFlattening)) return false;
    if (!r.I32(p.method)) return false;
    for (double* v : {&p.centralMeridian, &p.latitudeOfOrigin, &p.standardParallel1, &p.standardParallel2,
                      &p.scaleFactor, &p.falseEasting, &p.falseNorthing})
        if (!r.F64(*v)) return false;

    // Until all checks have passed, cs stays untouched, so a refused record leaves the caller's
    // system as it was.
    if (type != VrPJPlanar && type != VrPJGeographic && type != VrPJProjected) return false;
    if (!VrPJIsLinearUnit(distUnits) || !VrPJIsAngularUnit(angularUnit)) return false;
    // A flattening of 1 or more is no spheroid; 0 is a sphere.
    if (!(axis > 0) || invFlattening < 0 || (invFlattening > 0 && invFlattening <= 1)) return false;

    const CVrPJGeoCoordSys gcs(gcsName, CVrPJDatum(datumName, CVrPJSpheroid(sphName, axis, invFlattening)),
                               primeMeridian, angularUnit);
    CVrPJCoordSys out;
    if (type == VrPJGeographic) {
        // The stored distance unit and projection parameters are not passed on for a geographic
        // system; a planar one takes the unit alone.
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
