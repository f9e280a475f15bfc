/*
 * Makes the process's GEOS context on first use and creates, parses and destroys geometries
 * through that one handle.
 */
#include "platform/engine/geos_context.h"

namespace {

void Silent(const char*, void*) {}

struct Context {
    GEOSContextHandle_t handle;
    Context() : handle(GEOS_init_r()) {
        GEOSContext_setNoticeMessageHandler_r(handle, Silent, nullptr);
        GEOSContext_setErrorMessageHandler_r(handle, Silent, nullptr);
    }
    ~Context() { GEOS_finish_r(handle); }
};

}  // namespace

GEOSContextHandle_t VrGeosContext() {
    // Finished at process exit, so geometries must be destroyed before then.
    static Context context;
    return context.handle;
}

void CVrGeosGeometry::reset(GEOSGeometry* g) {
    // The held geometry is destroyed first, so g must be a different one.
    if (m_g) GEOSGeom_destroy_r(VrGeosContext(), m_g);
    m_g = g;
}

CVrGeosGeometry VrGeosFromWkt(const char* wkt) {
    GEOSContextHandle_t h = VrGeosContext();
    GEOSWKTReader* reader = GEOSWKTReader_create_r(h);
    if (!reader) return {};
    CVrGeosGeometry g(GEOSWKTReader_read_r(h, reader, wkt));
    GEOSWKTReader_destroy_r(h, reader);
    return g;
}
