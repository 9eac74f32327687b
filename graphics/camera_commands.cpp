// The camera commands.
#include "graphics/camera_commands.h"

#include <cmath>
#include <cstring>

#include "engine/argsig.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "graphics/camera.h"
#include "graphics/state.h"

namespace {

// Connects the camera commands to the camera operations: arguments are checked and taken from the
// value stack, the GraphicsState is changed, and a value or void is pushed as nargin and nargout
// ask. The relative motions only take arguments and push nothing themselves. The setting commands
// can also report, and they read the state after the change, so the answer is what the camera
// really holds. Words are compared whole and with case.
bool textIs(const char* text, int32_t length, const char* word) {
  return int32_t(std::strlen(word)) == length && std::memcmp(text, word, size_t(length)) == 0;
}

// The three elements of the double array on top (43 for another class, 21
// for another size); popped.
int32_t popVector3(EngineContext* ctx, double v[3]) {
  int32_t count = 0;
  double* re = nullptr;
  // Every failure to read the array is reported as a wrong argument type. Only the element count
  // is tested afterwards, so a row and a column are both accepted.
  if (getDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr) != stOk) return stWrongTypeArg;
  if (count != 3) return stBadSize;
  for (int32_t i = 0; i < 3; ++i) v[i] = re[i];
  // Dropped only after the elements are copied out; on an error the argument stays on the stack.
  dropValues(ctx, 0, 1);
  return stOk;
}

// The result protocol of the setting-and-query commands: with one output,
// or without an argument as a statement, push the value; with an argument as
// a statement, void; with no output asked, nothing.
bool wantsValue(int32_t nargin, int32_t nargout) { return nargout > 0 || (nargin == 0 && nargout < 0); }

}  // namespace

int32_t setCameraVector(EngineContext* ctx, char selector, int32_t nargin, int32_t nargout, GraphicsState* gs) {
  if (nargin < 0) return stIllegal;
  if (nargin > 1) return stTooManyArgin;
  int32_t st = checkArgs(ctx, nargin, nullptr);
  if (st != stOk) return st;
  // Any selector other than 'p' and 't' means the up vector. The pointer leads into the state, so
  // the result pushed below shows what autoCamera left there.
  double* vector = selector == 'p' ? gs->cameraPosition : selector == 't' ? gs->cameraTarget : gs->cameraUp;
  const int32_t bit = selector == 'p' ? kCameraAutoPosition : selector == 't' ? kCameraAutoTarget : kCameraAutoUp;
  if (nargin == 1) {
    if (isCharArray(ctx, 0)) {
      char* text = nullptr;
      int32_t length = 0;
      if ((st = toCString(ctx, 0, &text, &length)) != stOk) return st;
      if (textIs(text, length, "auto")) {
        gs->cameraAuto |= bit;
        autoCamera(gs);
      } else if (textIs(text, length, "manual")) {
        // Computed while the bit may still be set, so that "manual" freezes the current automatic
        // vector and not an outdated one.
        autoCamera(gs);
        gs->cameraAuto &= ~bit;
      } else {
        return stUnknownOpt;
      }
      dropValues(ctx, 0, 1);
    } else {
      double v[3];
      if ((st = popVector3(ctx, v)) != stOk) return st;
      // Reached only when all three elements were read, so a refused argument does not leave a
      // half-changed vector.
      for (int32_t i = 0; i < 3; ++i) vector[i] = v[i];
      gs->cameraAuto &= ~bit;
    }
    autoCamera(gs);
  }
  if (wantsValue(nargin, nargout)) {
    double* re = nullptr;
    if ((st = pushNewMatrix(ctx, 3, 1, &re, nullptr)) != stOk) return st;
    for (int32_t i = 0; i < 3; ++i) re[i] = vector[i];
  } else if (nargout < 0) {
    return pushVoid(ctx);
  }
  return stOk;
}

int32_t dollyCameraBy(EngineContext* ctx, GraphicsState* gs) {
  // No class signature is given here; popVector3 checks class and size.
  int32_t st = checkArgs(ctx, 1, nullptr);
  if (st != stOk) return st;
  double v[3];
  if ((st = popVector3(ctx, v)) != stOk) return st;
  dollyCamera(gs, v);
  return stOk;
}

int32_t panCameraBy(EngineContext* ctx, GraphicsState* gs) {
  int32_t st = checkArgs(ctx, 2, "rr");
  if (st != stOk) return st;
  double a = 0, b = 0;
  // The last argument is on top, so b comes off before a. Both are read before the camera moves.
  if ((st = popRealScalar(ctx, &b)) != stOk) return st;
  if ((st = popRealScalar(ctx, &a)) != stOk) return st;
  panCamera(gs, a, b);
  return stOk;
}

int32_t rollCameraBy(EngineContext* ctx, GraphicsState* gs) {
  int32_t st = checkArgs(ctx, 1, "r");
  if (st != stOk) return st;
  double a = 0;
  if ((st = popRealScalar(ctx, &a)) != stOk) return st;
  // The angle goes on in radians, unlike the degrees of setCameraViewAngle.
  rollCamera(gs, a);
  return stOk;
}

int32_t zoomCameraBy(EngineContext* ctx, GraphicsState* gs) {
  int32_t st = checkArgs(ctx, 1, "r");
  if (st != stOk) return st;
  double f = 0;
  if ((st = popRealScalar(ctx, &f)) != stOk) return st;
  // The factor is relative to the present scale: 2 followed by 0.5 restores viewScale.
  zoomCamera(gs, f);
  return stOk;
}

int32_t setCameraViewAngle(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs) {
  if (nargin < 0) return stIllegal;
  if (nargin > 1) return stTooManyArgin;
  int32_t st = stOk;
  if (nargin == 1) {
    double degrees = 0;
    // The argument is read in place and dropped only once it is accepted.
    st = getRealScalar(ctx, 0, &degrees);
    if (st == stWrongType) return stWrongTypeArg;
    if (st != stOk) return st;
    // A NaN would fail both comparisons in setViewAngle and end up in viewScale.
    if (!std::isfinite(degrees)) return stBadArg;
    dropValues(ctx, 0, 1);
    setViewAngle(gs, degrees);
  }
  // The angle is worked out again from the state, so a request for 200 with an output answers
  // about 179, the cap.
  if (wantsValue(nargin, nargout)) return pushRealScalar(ctx, getViewAngle(gs));
  if (nargout < 0) return pushVoid(ctx);
  return stOk;
}

int32_t setCameraProjection(EngineContext* ctx, int32_t nargin, int32_t nargout, GraphicsState* gs) {
  if (nargin < 0) return stIllegal;
  if (nargin > 1) return stTooManyArgin;
  int32_t st = stOk;
  if (nargin == 1) {
    if (!isCharArray(ctx, 0)) return stWrongTypeArg;
    char* text = nullptr;
    int32_t length = 0;
    if ((st = toCString(ctx, 0, &text, &length)) != stOk) return st;
    // The word is matched before the argument is dropped, and an unknown word returns with the
    // projection unchanged.
    if (textIs(text, length, "o") || textIs(text, length, "orthographic")) switchProjection(gs, true);
    else if (textIs(text, length, "p") || textIs(text, length, "perspective")) switchProjection(gs, false);
    else return stUnknownOpt;
    dropValues(ctx, 0, 1);
    if (nargout < 0) return pushVoid(ctx);
  }
  // A query as a statement has a negative nargout and still gets the name; a setting as a
  // statement has already returned void.
  if (nargout == 0) return stOk;
  const char* name = gs->orthographicView ? "orthographic" : "perspective";
  return pushText(ctx, int32_t(std::strlen(name)), name);
}
