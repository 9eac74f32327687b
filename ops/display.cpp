#include <cstring>

#include "engine/format.h"
#include "engine/frame.h"
#include "engine/services.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/varops.h"
#include "ops/ops.h"

void registerDisplayOpcodes(OpcodeDispatch* table) { (void)table; }

// Stand-ins until the display and formatted-output handlers are built.

// Plain double matrices, real or complex, one row per line with each element
// after two blanks ("[]" for an empty one); other values answer 1000.
int32_t showValue(EngineContext* ctx, int32_t fd, bool pop) {
  if (ctx->descUsed < 3) return stIllegal;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (getPlainMatrix(ctx, 0, &rows, &cols, &re, &im) != stOk) return stNotSupported;
  int32_t st = stOk;
  if (int64_t(rows) * cols == 0) {
    st = streamWrite(ctx, fd, "  []", 4);
    if (st == stOk) st = streamNewline(ctx, fd);
  }
  for (int32_t r = 0; st == stOk && r < rows && cols > 0; ++r) {
    for (int32_t c = 0; st == stOk && c < cols; ++c) {
      char text[80];
      int32_t pos = 0;
      text[pos++] = ' ';
      text[pos++] = ' ';
      const int64_t i = int64_t(r) * cols + c;
      if (im)
        formatComplex(text, &pos, re[i], im[i], ctx->displayDigits, 'g', 0, 1, 0, ctx->imaginaryUnit, 0, 0, 0,
                      int32_t(sizeof text));
      else
        formatDouble(text, &pos, re[i], ctx->displayDigits, 'g', 0, 1, 0, 0, 0, 0, 0, int32_t(sizeof text));
      st = streamWrite(ctx, fd, text, pos);
    }
    if (st == stOk) st = streamNewline(ctx, fd);
  }
  if (st == stOk && pop) dropValues(ctx, 0, 1);
  return st;
}

int32_t showNamedValue(EngineContext* ctx, int32_t variable, int32_t flag, int32_t popFlag) {
  if (ctx->descUsed < 3) return stIllegal;
  const char* names = nullptr;
  int32_t count = 0;
  frameVariableTable(ctx, &names, &count);
  const char* name = names && variable >= 0 && variable < count ? names + kSlotNameBytes * variable : nullptr;
  const int32_t len = name ? int32_t(strnlen(name, kSlotNameBytes)) : 0;
  int32_t st = stOk;
  if (ctx->looseSpacing) st = streamNewline(ctx, 1);
  if (st == stOk) st = len > 0 ? streamWrite(ctx, 1, name, len) : streamWrite(ctx, 1, "???", 3);
  if (st == stOk) st = streamWrite(ctx, 1, " =", 2);
  if (st == stOk) st = streamNewline(ctx, 1);
  if (st != stOk) return st;
  const ValueHeader* h = valueHeaderAt(ctx, 0);
  const bool object = (h->flags & vfList) && h->w2 != lkPlainList && h->w2 != lkStruct && h->w2 != lkCellArray;
  if (flag == 0 && object) return stWrongTypeArg;
  return showValue(ctx, 1, popFlag != 0);
}

// Only a format without further arguments is taken, as it stands.
int32_t formatPrintf(EngineContext* ctx, int32_t n, int32_t textMode, const char** text, int32_t* length) {
  (void)textMode;
  if (n < 1) return stTooFewArgin;
  if (n > 1) return stNotSupported;
  int32_t bytes = 0;
  void* space = nullptr;
  freeDataSpace(ctx, &bytes, &space);
  int32_t len = 0;
  const int32_t st = getText(ctx, 0, static_cast<char*>(space), bytes, &len);
  if (st == stWrongType) return stBadArg;
  if (st != stOk) return stDataOverflow;
  *text = static_cast<const char*>(space);
  *length = len;
  return stOk;
}
