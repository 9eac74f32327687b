// Back ends of the camera commands: campos, camtarget and camup (given or
// automatic vectors), camdolly, campan, camroll and camzoom (relative moves),
// camva (the view angle in degrees) and camproj (orthographic or
// perspective). They check the arguments and call the camera operations of
// graphics/camera.h; nothing is written into the draw buffer. A failure
// leaves the camera as it was.
#pragma once
#include <cstdint>

#include "engine/context.h"

struct GraphicsState;

// selector 'p' position, 't' target, 'u' up: no argument (the query),
// "auto", "manual" or a vector of three elements.
[[nodiscard]] int32_t setCameraVector(EngineContext* ctx, char selector, int32_t nargin, int32_t nargout,
                                      GraphicsState* gs);
[[nodiscard]] int32_t dollyCameraBy(EngineContext* ctx, GraphicsState* gs);
[[nodiscard]] int32_t panCameraBy(EngineContext* ctx, GraphicsState* gs);
[[nodiscard]] int32_t rollCameraBy(EngineContext* ctx, GraphicsState* gs);
[[nodiscard]] int32_t zoomCameraBy(EngineContext* ctx, GraphicsState* gs);
// camva, camva(degrees): NaN and infinite angles are refused (51).
[[nodiscard]] int32_t setCameraViewAngle(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs);
// camproj, camproj("o" / "orthographic" / "p" / "perspective").
[[nodiscard]] int32_t setCameraProjection(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs);
