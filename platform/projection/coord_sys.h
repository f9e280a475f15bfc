#pragma once
// Coordinate systems: a coordinate system always holds a complete chain of geographic coordinate system,
// datum and spheroid, so that callers can walk GetGCS()->GetDatum()->GetSpheroid() without null tests.
// A planar (non-earth) system carries the default chain (WGS 84) and answers its defaults.
#include <cstdint>

#include "platform/base/cstring.h"

// Coordinate-system types. Only geographic systems measure on the spheroid.
enum VrPJCoordSysType : int32_t {
    VrPJPlanar = 0,      // plane coordinates without an earth model
    VrPJGeographic = 1,  // longitude and latitude in angular units
    VrPJProjected = 2,   // plane coordinates of a map projection
};

// Units of distances and coordinates. Values are stored; do not renumber.
enum VrPJUnit : int32_t {
    VrPJMillimetre = 1,
    VrPJCentimetre = 2,
    VrPJDecimetre = 3,
    VrPJMetre = 4,
    VrPJKilometre = 5,
    VrPJInch = 6,
    VrPJFoot = 7,
    VrPJYard = 8,
    VrPJMile = 9,
    VrPJNauticalMile = 10,
    VrPJDegree = 20,
    VrPJRadian = 21,
};

// Metres in one linear unit, radians in one angular unit; 0 for a value that names no unit.
double VrPJUnitFactor(int32_t unit);
bool VrPJIsLinearUnit(int32_t unit);
bool VrPJIsAngularUnit(int32_t unit);

class CVrPJSpheroid {
public:
    // WGS 84
    CVrPJSpheroid() = default;
    // inverseFlattening 0 makes a sphere.
    CVrPJSpheroid(const CString& name, double axis, double inverseFlattening);

    const CString& GetName() const { return m_name; }
    double GetAxis() const { return m_axis; }  // semi-major axis, metres
    double GetInverseFlattening() const { return m_inverseFlattening; }
    double GetFlatten() const { return m_inverseFlattening == 0 ? 0.0 : 1.0 / m_inverseFlattening; }
    double GetSemiMinorAxis() const { return m_axis * (1.0 - GetFlatten()); }
    double GetEccentricitySquared() const;

    bool operator==(const CVrPJSpheroid&) const = default;

    static constexpr double kWgs84Axis = 6378137.0;
    static constexpr double kWgs84InverseFlattening = 298.257223563;

private:
    CString m_name = "WGS_1984";
    double m_axis = kWgs84Axis;
    double m_inverseFlattening = kWgs84InverseFlattening;
};

class CVrPJDatum {
public:
    CVrPJDatum() = default;  // WGS 84
    CVrPJDatum(const CString& name, const CVrPJSpheroid& spheroid) : m_name(name), m_spheroid(spheroid) {}

    const CString& GetName() const { return m_name; }
    const CVrPJSpheroid* GetSpheroid() const { return &m_spheroid; }
    CVrPJSpheroid* GetSpheroid() { return &m_spheroid; }

    bool operator==(const CVrPJDatum&) const = default;

private:
    CString m_name = "D_WGS_1984";
    CVrPJSpheroid m_spheroid;
};

class CVrPJGeoCoordSys {
public:
    CVrPJGeoCoordSys() = default;  // WGS 84, Greenwich, degrees
    CVrPJGeoCoordSys(const CString& name, const CVrPJDatum& datum, double primeMeridian = 0.0,
                     int32_t angularUnit = VrPJDegree)
        : m_name(name), m_datum(datum), m_primeMeridian(primeMeridian), m_angularUnit(angularUnit) {}

    const CString& GetName() const { return m_name; }
    const CVrPJDatum* GetDatum() const { return &m_datum; }
    CVrPJDatum* GetDatum() { return &m_datum; }
    double GetPrimeMeridian() const { return m_primeMeridian; }  // in the angular unit, east of Greenwich
    int32_t GetAngularUnit() const { return m_angularUnit; }

    bool operator==(const CVrPJGeoCoordSys&) const = default;

private:
    CString m_name = "GCS_WGS_1984";
    CVrPJDatum m_datum;
    double m_primeMeridian = 0.0;
    int32_t m_angularUnit = VrPJDegree;
};

// The parameters of a map projection, kept as they were given; the projection itself is not computed here.
struct CVrPJProjectionParams {
    int32_t method = 0;  // 0 none
    double centralMeridian = 0.0;
    double latitudeOfOrigin = 0.0;
    double standardParallel1 = 0.0;
    double standardParallel2 = 0.0;
    double scaleFactor = 1.0;
    double falseEasting = 0.0;
    double falseNorthing = 0.0;

    bool operator==(const CVrPJProjectionParams&) const = default;
};

class CVrPJCoordSys {
public:
    // Planar, metres, default chain.
    CVrPJCoordSys() = default;

    static CVrPJCoordSys Planar(int32_t distUnits = VrPJMetre);
    static CVrPJCoordSys Geographic(const CVrPJGeoCoordSys& gcs);
    static CVrPJCoordSys Projected(const CString& name, const CVrPJGeoCoordSys& gcs,
                                   const CVrPJProjectionParams& params, int32_t distUnits = VrPJMetre);

    int32_t GetType() const { return m_type; }
    const CString& GetName() const { return m_name; }
    void SetName(const CString& name) { m_name = name; }
    // Unit of distances: the linear unit of a planar or projected system; metres for a geographic one,
    // whose coordinates are angles and whose distances are measured on the spheroid.
    int32_t GetDistUnits() const { return m_distUnits; }
    // Unit of the coordinates themselves: the angular unit of the GCS for a geographic system.
    int32_t GetCoordUnits() const { return m_type == VrPJGeographic ? m_gcs.GetAngularUnit() : m_distUnits; }
    const CVrPJGeoCoordSys* GetGCS() const { return &m_gcs; }
    CVrPJGeoCoordSys* GetGCS() { return &m_gcs; }
    const CVrPJProjectionParams& GetProjectionParams() const { return m_params; }

    bool IsEarth() const { return m_type != VrPJPlanar; }

    bool operator==(const CVrPJCoordSys&) const = default;

private:
    int32_t m_type = VrPJPlanar;
    CString m_name = "Planar";
    int32_t m_distUnits = VrPJMetre;
    CVrPJGeoCoordSys m_gcs;
    CVrPJProjectionParams m_params;
};
