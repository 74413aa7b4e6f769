/*
 * Maps the renderer's frame result and full-raster reason codes to short lowercase names. Each
 * switch returns from every named enumerator, so a value that names none of them, such as one cast
 * from a stray integer, falls through to "unknown".
 */
#include "renderer/stats.h"

namespace renderer {

const char* full_raster_reason_name(Full_Raster_Reason reason) {
  switch (reason) {
    case Full_Raster_Reason::None: return "none";
    case Full_Raster_Reason::First_Frame: return "first frame";
    case Full_Raster_Reason::Invalid_Cache: return "invalid cache";
    case Full_Raster_Reason::No_Opaque_Base: return "no opaque base";
    case Full_Raster_Reason::Too_Many_Tiles: return "too many tiles";
    case Full_Raster_Reason::Too_Many_Regions: return "too many regions";
  }
  return "unknown";
}

const char* renderer_result_name(Renderer_Result result) {
  switch (result) {
    case Renderer_Result::Success: return "success";
    case Renderer_Result::No_Changes: return "no changes";
    case Renderer_Result::Invalid_Replay: return "invalid replay";
  }
  return "unknown";
}

}  // namespace renderer
