#pragma once
// The GEOS handle of the engine: one reentrant context for the process (the engine runs on the host's
// thread only), with GEOS's notices and errors silenced; failures show as GEOS's error answers.
#include <geos_c.h>

GEOSContextHandle_t VrGeosContext();

// Owns a GEOS geometry of VrGeosContext().
class CVrGeosGeometry {
public:
    CVrGeosGeometry() = default;
    explicit CVrGeosGeometry(GEOSGeometry* g) : m_g(g) {}
    ~CVrGeosGeometry() { reset(); }
    CVrGeosGeometry(CVrGeosGeometry&& o) noexcept : m_g(o.release()) {}
    CVrGeosGeometry& operator=(CVrGeosGeometry&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    CVrGeosGeometry(const CVrGeosGeometry&) = delete;
    CVrGeosGeometry& operator=(const CVrGeosGeometry&) = delete;

    GEOSGeometry* get() const { return m_g; }
    explicit operator bool() const { return m_g != nullptr; }
    GEOSGeometry* release() {
        GEOSGeometry* g = m_g;
        m_g = nullptr;
        return g;
    }
    void reset(GEOSGeometry* g = nullptr);

private:
    GEOSGeometry* m_g = nullptr;
};

// A geometry from its WKT text; empty on a parse error.
CVrGeosGeometry VrGeosFromWkt(const char* wkt);
