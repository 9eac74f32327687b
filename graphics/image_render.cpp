// Image element rendering.
#include "graphics/image_render.h"

#include <cmath>

#include "engine/convert.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "graphics/surface.h"

namespace {

// Turns one picture into pixel rows for the device. The payload is checked first, then its
// rectangle is mapped to pixels and dropped if it misses the plot area. The output size u x t
// follows, optionally cut to a whole magnification, then the left and right clip. The row loop
// finally samples the source into byte buffers laid over the scratch and passes them to drawImage.
// Rows above or below the plot area are skipped inside that loop, because Y and the source row
// must advance together.
constexpr int64_t kMaxOutputPixels = 1 << 20;

struct Picture {
  const uint8_t* plane[3];
  int32_t planes;
  int32_t rows, cols;
  int32_t skip;  // source columns dropped by the left clip
};

// The sample at (r, c) of a plane, c counted from the first column kept;
// both clamped to the picture.
inline double sample(const Picture& pic, int32_t k, int64_t r, int64_t c) {
  // The skip is added before clamping, so a neighbour left of the clip is still real data: with
  // skip 3, c = -1 reads column 2.
  c += pic.skip;
  if (r < 0) r = 0;
  if (r > pic.rows - 1) r = pic.rows - 1;
  if (c < 0) c = 0;
  if (c > pic.cols - 1) c = pic.cols - 1;
  return pic.plane[k][r * pic.cols + c];
}

// The whole part and fraction of a position fy on an axis of n samples:
// iy < n - 1 with its fraction, else n - 2 with the fraction 1.
void split(double f, int32_t n, int64_t* i, double* t) {
  const double fl = std::floor(f);
  // The last sample is reached as n - 2 with fraction 1, so i + 1 stays inside: n = 5, f = 4 gives
  // 3 and 1. With n = 1 the result is -1 and 1, which the clamp in sample turns into the single
  // sample.
  if (fl < n - 1) {
    *i = clampToInt64(fl);
    *t = f - fl;
  } else {
    *i = int64_t(n) - 2;
    *t = 1;
  }
}

// Catmull-Rom weights of s: w[0..3] for the samples -1, 0, 1, 2.
void cubicWeights(double s, double w[4]) {
  // The weights sum to 1. At s = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625; the negative outer
  // ones let a result leave 0..255.
  w[0] = s * (s * (1 - s / 2) - 0.5);
  w[1] = (1.5 * s - 2.5) * s * s + 1;
  w[2] = s * ((2 - 1.5 * s) * s + 0.5);
  w[3] = (s / 2 - 0.5) * s * s;
}

// Truncates, holds cubic overshoot at the ends, and turns NaN into 0 through the negated test.
uint8_t toByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return uint8_t(v);
}

}  // namespace

void drawImageElement(const GraphicsState* gs, const double* p, int32_t L, double* scratch, int64_t count,
                      const DrawingDevice* device, DrawingSurface* surface) {
  if (L < 7 || device->drawImage == nullptr) return;
  const int32_t flags = clampToInt32(p[0]);
  Picture pic{};
  pic.rows = clampToInt32(p[1]);
  pic.cols = clampToInt32(p[2]);
  if (pic.rows <= 0 || pic.cols <= 0) return;
  pic.planes = (flags & 1) ? 3 : 1;
  const int64_t pixels = int64_t(pic.rows) * pic.cols;
  // Samples are packed eight to a double, rounded up: a 3 x 3 colour picture has 27 bytes, so 4
  // doubles behind the 7 leading ones.
  if (7 + (pixels * pic.planes + 7) / 8 > L) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p + 7);
  for (int32_t k = 0; k < 3; ++k) pic.plane[k] = bytes + (k < pic.planes ? k : 0) * pixels;
  const int32_t mode = (flags >> 2) & 3;

  // 1-2. Placement and visibility.
  double X = 0, Y = 0, W = 0, H = 0;
  mapPoints(gs, &p[3], &p[4], nullptr, 1, &X, &Y);
  mapLengths(gs, &p[5], &p[6], nullptr, 1, &W, &H);
  const double x0 = gs->plotArea[0], x1 = gs->plotArea[1], y0 = gs->plotArea[2], y1 = gs->plotArea[3];
  if (!(X <= x1 && X + W >= x0)) return;
  if (y0 > y1 ? !(Y <= y0 && Y + H >= y1) : !(Y + H <= y1 && Y >= y0)) return;
  // 3-4. Output size.
  double px = 1.0, py = 1.0;
  if (device->pixelSize) device->pixelSize(&px, &py, surface);
  const double uf = std::trunc(std::fabs(W) * (1 / px)), tf = std::trunc(std::fabs(H) / py);
  // Tested as doubles before the conversion; the negated form also rejects NaN. The limit holds
  // for each side separately.
  if (!(uf >= 1 && tf >= 1 && uf <= kMaxOutputPixels && tf <= kMaxOutputPixels)) return;
  int64_t u = int64_t(uf), t = int64_t(tf);
  // 5. Whole-number magnification.
  if (flags & 2) {
    // Only an enlargement is rounded: 100 columns on 250 pixels become 200, moved right by 25 when
    // px is 1. A reduction keeps its size.
    if (pic.cols < u) {
      const int64_t k = u / pic.cols;
      X += double(u - k * pic.cols) * px * 0.5;
      u = k * pic.cols;
    }
    if (pic.rows < t) {
      const int64_t k = t / pic.rows;
      Y += double(t - k * pic.rows) * py * 0.5;
      t = k * pic.rows;
    }
  }
  // 6-8. Clipping at the left and right.
  int64_t size = u;
  if (X < x0) {
    // Whole source columns are dropped, rounded down so that a partly visible one stays. With 10
    // columns on 100 pixels starting 25 left of the area, 2 go, leaving 80 pixels that start 5 to
    // the left.
    const int64_t s = clampToInt64(std::floor((x0 - X) * pic.cols / double(u)));
    pic.skip = s < pic.cols ? int32_t(s) : pic.cols - 1;
    size = u - clampToInt64(double(pic.skip) * double(u) / pic.cols * (1 / px));
    X += double(pic.skip) * double(u) / pic.cols;
  }
  if (X + double(size) * px > x1 + px) size = clampToInt64((x1 - X + px) * (1 / px));
  if (size <= 0) return;
  // 9. Row buffers in the scratch.
  if (!(count > (3 * u) / 8)) return;
  uint8_t* R = reinterpret_cast<uint8_t*>(scratch);
  uint8_t* G = R + u;
  uint8_t* B = G + u;
  uint8_t* out[3] = {R, G, B};
  const bool colour = pic.planes == 3;
  // 10-11.
  const double xstep = u > 1 ? double(pic.cols - 1) / double(u - 1) : 0.0;
  const double ystep = t > 1 ? double(pic.rows - 1) / double(t - 1) : 0.0;
  Y = Y + H;
  // A start within about a millionth of a whole pixel is moved just above it, so rounding noise
  // cannot put it on either side.
  if (Y - std::floor(Y - 1e-6) > 0.999998) Y += 2e-6;
  const double dir = H < 0 ? 1.0 : -1.0;
  const auto visible = [&](double y) { return (y >= y0 && y < y1) || (y < y0 && y >= y1); };

  for (int64_t k = 0; k < t;) {
    if (mode == 1 || mode == 3) {
      if (visible(Y)) {
        int64_t iy = 0;
        double ty = 0;
        split(double(k) * ystep, pic.rows, &iy, &ty);
        double wy[4];
        if (mode == 3) cubicWeights(ty, wy);
        for (int64_t l = 0; l < size; ++l) {
          int64_t ix = 0;
          double tx = 0;
          split(double(l) * xstep, pic.cols - pic.skip, &ix, &tx);
          if (mode == 1) {
            for (int32_t c = 0; c < pic.planes; ++c) {
              const double A = sample(pic, c, iy, ix), Bv = sample(pic, c, iy, ix + 1);
              const double C = sample(pic, c, iy + 1, ix), D = sample(pic, c, iy + 1, ix + 1);
              out[c][l] = toByte((A * (1 - ty) + C * ty) * (1 - tx) + (Bv * (1 - ty) + D * ty) * tx);
            }
          } else {
            double wx[4];
            cubicWeights(tx, wx);
            for (int32_t c = 0; c < pic.planes; ++c) {
              double S[4];
              for (int32_t r = 0; r < 4; ++r) {
                // Rows iy - 1 to iy + 2 are reduced horizontally first, then joined by wy; sample
                // repeats the edge rows.
                const int64_t row = iy - 1 + r;
                S[r] = sample(pic, c, row, ix + 2) * wx[3] + sample(pic, c, row, ix + 1) * wx[2] +
                       sample(pic, c, row, ix) * wx[1] + sample(pic, c, row, ix - 1) * wx[0];
              }
              out[c][l] = toByte(S[0] * wy[0] + S[1] * wy[1] + S[2] * wy[2] + S[3] * wy[3]);
            }
          }
        }
        device->drawImage(X, Y, int32_t(size), 1, R, colour ? G : nullptr, colour ? B : nullptr, surface);
      }
      Y += dir;
      ++k;
      continue;
    }
    // Nearest: a group of output rows that share one source row.
    const auto sourceRow = [&](int64_t row) { return (uint64_t(row) * uint64_t(pic.rows)) / uint64_t(t); };
    const uint64_t r = sourceRow(k);
    int64_t Q = 1;
    if (visible(Y)) {
      // The group also ends at the edge of the plot area. k stops on its last row, so the common
      // ++k below steps past it; an invisible row advances alone, letting a group begin partway
      // through a source row.
      while (k + 1 < t && sourceRow(k + 1) == r && visible(Y + dir * double(Q) * py)) {
        ++Q;
        ++k;
      }
      for (int64_t l = 0; l < size; ++l) {
        const int64_t c = int64_t((uint64_t(l) * uint64_t(pic.cols)) / uint64_t(u));
        for (int32_t k2 = 0; k2 < pic.planes; ++k2) out[k2][l] = uint8_t(sample(pic, k2, int64_t(r), c));
      }
      device->drawImage(X, Y, int32_t(size), int32_t(Q), R, colour ? G : nullptr, colour ? B : nullptr, surface);
    }
    Y += dir * double(Q) * py;
    ++k;
  }
}
