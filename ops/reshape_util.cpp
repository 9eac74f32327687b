// Helpers shared by the rearrangement and reshaping handlers.
#include "ops/reshape_util.h"

#include "engine/convert.h"
#include "engine/list.h"
#include "engine/stack.h"
#include "engine/status.h"
#include "engine/typed.h"

namespace reshape {

int32_t leaveCellMode(EngineContext* ctx) {
  int32_t st = gatherCellElements(ctx, 1, 0);
  if (st != stOk) return st;
  // Reached only after a successful gather, so on failure this function drops nothing.
  dropValues(ctx, 1, 2);
  return stOk;
}

bool isEmptyPlain(EngineContext* ctx, int32_t depth) {
  int32_t rows = 0, cols = 0;
  // A failed lookup also answers false, so false alone does not prove that the value has elements.
  if (getPlainMatrix(ctx, depth, &rows, &cols, nullptr, nullptr) != stOk) return false;
  return rows == 0 || cols == 0;
}

namespace {

template <typename T>
void reverseTyped(uint8_t* bytes, int64_t n, int64_t stride) {
  T* p = reinterpret_cast<T*>(bytes);
  // With n = 5 and stride = 3, offsets 0 and 12 swap, then 3 and 9, and 6 stays; n of 0 or 1 swaps
  // nothing.
  for (int64_t i = 0, j = n - 1; i < j; ++i, --j) {
    T t;
    std::memcpy(&t, p + i * stride, sizeof(T));
    std::memcpy(p + i * stride, p + j * stride, sizeof(T));
    std::memcpy(p + j * stride, &t, sizeof(T));
  }
}

}  // namespace

void reverseStrided(uint8_t* p, int32_t bytes, int64_t n, int64_t stride) {
  switch (bytes) {
    case 1: reverseTyped<uint8_t>(p, n, stride); break;
    case 2: reverseTyped<uint16_t>(p, n, stride); break;
    case 4: reverseTyped<uint32_t>(p, n, stride); break;
    // Any width other than 1, 2 or 4 moves as 8 bytes.
    default: reverseTyped<uint64_t>(p, n, stride); break;
  }
}

}  // namespace reshape
