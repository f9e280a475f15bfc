/*
 * Holds the engine's message texts in a constant table, keyed by error or resource number, and
 * hands out a view of it. A text with "%s" needs one string argument when it is formatted, so its
 * placeholder must stay in step with the callers.
 */
#include "platform/base/engine_strings.h"

namespace {

// Texts that take an argument carry one "%s".
constexpr VrStringEntry kEngineStrings[] = {
    {13101, "The region's area or perimeter is too small (below 1e-10)."},
    {13102, "The line's length is too small (below 1e-10)."},
    {13104, "The dataset could not be opened to compute its bounds."},
    {13109, "The dataset cannot be updated."},
    {13116, "The dataset name \"%s\" is not available."},
    {13132, "Copying raster dataset"},
    {13167, "The password is wrong, or the attribute database could not be opened."},
    {13172, "The recordset has no attribute fields."},
    {13182, "Building pyramids"},
    {13185, "Copying blocks %s"},
    {13260, "The field name \"%s\" is not available."},
    {13261, "The field name \"%s\" is longer than 30 bytes."},
    {17303, "No drive has room for the temporary copy of the data source."},
    {31333, "Out of memory."},
    {31341, "The data source was written by a newer version of the engine and cannot be opened."},
    {31348, "There is not enough disk space for the raster's blocks."},
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run and
// nothing is copied.
std::span<const VrStringEntry> VrEngineStringTable() {
    return kEngineStrings;
}
