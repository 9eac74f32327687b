/* A library of the older extension interface, in plain C: every function
 * reaches the engine only through the callbacks of the record it is given.
 * Between them the functions use every callback. Results are created in the
 * order the engine's convention needs: when a function gives several, the
 * first output is created last. */
#include <string.h>

#include "extensions/common/orv_extension.h"

#define FAIL 0
#define OK 1

/* A 1 x n double row of the given values. */
static int32_t pushRow(ExtensionCallbacks* rec, const double* values, int32_t n) {
  double* re = NULL;
  if (!rec->extNewMatrix(rec, 1, n, &re, NULL)) return FAIL;
  for (int32_t k = 0; k < n; ++k) re[k] = values[k];
  return OK;
}

static int32_t pushNumber(ExtensionCallbacks* rec, double x) { return pushRow(rec, &x, 1); }

/* c = addmat(a, b): the sum of two plain matrices of one size. */
static int32_t addmat(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  int32_t ra, ca, rb, cb;
  double *are, *aim, *bre, *bim, *re, *im;
  if (!rec->extGetMatrixArg(rec, 1, &ra, &ca, &are, &aim)) return FAIL;
  if (!rec->extGetMatrixArg(rec, 2, &rb, &cb, &bre, &bim)) return FAIL;
  if (ra != rb || ca != cb) return rec->extRaiseError(rec, "oldplug:size", "Sizes differ");
  const int complex = aim != NULL || bim != NULL;
  if (!rec->extNewMatrix(rec, ra, ca, &re, complex ? &im : NULL)) return FAIL;
  /* The new matrix lies above the arguments; their data have not moved. */
  for (int32_t k = 0; k < ra * ca; ++k) {
    re[k] = are[k] + bre[k];
    if (complex) im[k] = (aim ? aim[k] : 0) + (bim ? bim[k] : 0);
  }
  return OK;
}

/* three(): creates 1, 2 and 3 whatever is asked for. */
static int32_t three(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  for (int k = 1; k <= 3; ++k)
    if (!rec->extPushComplex(rec, k, 0)) return FAIL;
  return OK;
}

/* c = late(a, b): {a - b}, the arguments read after a list was created
 * above them. */
static int32_t late(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double a, b;
  if (!rec->extBeginList(rec)) return FAIL;
  if (!rec->extGetScalarArg(rec, 1, &a, NULL) || !rec->extGetScalarArg(rec, 2, &b, NULL)) return FAIL;
  return rec->extPushComplex(rec, a - b, 0) && rec->extAppendToList(rec);
}

/* nothing(): succeeds without creating anything. */
static int32_t nothing(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) { return OK; }

/* [re, im] = scalar(x): one number of any numeric class. */
static int32_t scalar(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double re = -1, im = -1;
  if (!rec->extGetScalarArg(rec, 1, &re, &im)) return FAIL;
  if (nargout >= 2 && !pushNumber(rec, im)) return FAIL;
  return pushNumber(rec, re);
}

/* n = echo(text): writes the text as a line; its length. */
static int32_t echo(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  char* text = NULL;
  int32_t length = 0;
  if (!rec->extGetStringArg(rec, 1, &text, &length)) return FAIL;
  const int32_t st = rec->extPrintLine(rec, text);
  if (st != 0) {
    rec->error = st;
    return FAIL;
  }
  return pushNumber(rec, length);
}

/* write(fd, text, lineEnds, length): extWriteText with a length of the
 * caller's (-1: the text's own). */
static int32_t writeText(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double fd, lineEnds, length;
  char* text = NULL;
  int32_t n = 0;
  if (!rec->extGetScalarArg(rec, 1, &fd, NULL) || !rec->extGetStringArg(rec, 2, &text, &n) ||
      !rec->extGetScalarArg(rec, 3, &lineEnds, NULL) || !rec->extGetScalarArg(rec, 4, &length, NULL))
    return FAIL;
  return rec->extWriteText(rec, (int32_t)fd, text, (int32_t)length, lineEnds != 0);
}

/* d = argclass(x): [class, element size, ndims, dims...]. */
static int32_t argclass(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  int32_t ndims = 0, size = 0, cls = 0;
  const int32_t* dims = NULL;
  void* data = NULL;
  if (!rec->extGetArgClass(rec, 1, &ndims, &dims, &size, &cls, &data)) return FAIL;
  double row[3 + 16];
  row[0] = cls;
  row[1] = size;
  row[2] = ndims;
  for (int32_t k = 0; k < ndims && k < 16; ++k) row[3 + k] = dims[k];
  if (data == NULL) return rec->extRaiseError(rec, "oldplug:data", "No data pointer");
  return pushRow(rec, row, 3 + ndims);
}

/* Element k of an array of the interface's classes set to a value. */
static void setElement(void* data, int32_t size, int32_t cls, int32_t k, double v) {
  if (cls == EXT_CLASS_REAL || cls == EXT_CLASS_COMPLEX) {
    if (size == 8) ((double*)data)[k] = v;
    else ((float*)data)[k] = (float)v;
  } else if (size == 1) {
    ((uint8_t*)data)[k] = (uint8_t)v;
  } else if (size == 2) {
    ((uint16_t*)data)[k] = (uint16_t)v;
  } else {
    ((int32_t*)data)[k] = (int32_t)v;
  }
}

/* a = newarr(class, size, dims...): elements 1, 2, 3 ... (for char 'a',
 * 'b' ...; logical alternating), imaginary parts 0. */
static int32_t newarr(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double cls, size, d;
  int32_t dims[16];
  const int32_t ndims = nargin - 2;
  if (ndims > 16 || !rec->extGetScalarArg(rec, 1, &cls, NULL) || !rec->extGetScalarArg(rec, 2, &size, NULL))
    return FAIL;
  int32_t count = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (!rec->extGetScalarArg(rec, 3 + k, &d, NULL)) return FAIL;
    dims[k] = (int32_t)d;
    count *= dims[k] > 0 ? dims[k] : 0;
  }
  void* data = NULL;
  if (!rec->extNewArray(rec, ndims, dims, (int32_t)size, (int32_t)cls, &data)) return FAIL;
  for (int32_t k = 0; k < count; ++k) {
    const double v = cls == EXT_CLASS_CHAR ? 'a' + k : cls == EXT_CLASS_LOGICAL ? k % 2 : k + 1;
    setElement(data, (int32_t)size, (int32_t)cls, k, v);
  }
  if (cls == EXT_CLASS_COMPLEX)
    for (int32_t k = 0; k < count; ++k) setElement(data, (int32_t)size, (int32_t)cls, count + k, 0);
  return OK;
}

/* [a, bytes] = fit(class, size, other): an array of as many rows of `other`
 * elements as a query says fit; bytes is the scratch area's size before. */
static int32_t fit(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double cls, size, other;
  if (!rec->extGetScalarArg(rec, 1, &cls, NULL) || !rec->extGetScalarArg(rec, 2, &size, NULL) ||
      !rec->extGetScalarArg(rec, 3, &other, NULL))
    return FAIL;
  if (nargout >= 2 && !pushNumber(rec, rec->scratchBytes)) return FAIL;
  int32_t dims[2] = {-1, (int32_t)other};
  const int32_t pushed = rec->pushed;
  if (!rec->extNewArray(rec, 2, dims, (int32_t)size, (int32_t)cls, NULL)) return FAIL;
  if (rec->pushed != pushed || rec->scratchBytes != 0)
    return rec->extRaiseError(rec, "oldplug:query", "A query created a value or left scratch space");
  return rec->extNewArray(rec, 2, dims, (int32_t)size, (int32_t)cls, NULL);
}

/* twoqueries(): two dimensions of -1 in one request. */
static int32_t twoqueries(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  int32_t dims[2] = {-1, -1};
  return rec->extNewArray(rec, 2, dims, 8, EXT_CLASS_REAL, NULL);
}

/* t = temp(text): the text copied through a temporary block. */
static int32_t temp(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  char* text = NULL;
  int32_t length = 0;
  void* buffer = NULL;
  if (!rec->extGetStringArg(rec, 1, &text, &length)) return FAIL;
  if (!rec->extAllocTemp(rec, length, &buffer)) return FAIL;
  if (rec->tempUnits != length) return rec->extRaiseError(rec, "oldplug:temp", "Wrong block size");
  memcpy(buffer, text, (size_t)length);
  return rec->extFreeTemp(rec);
}

/* tempbusy(): a matrix asked for while a temporary block is held. */
static int32_t tempbusy(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  void* buffer = NULL;
  double* re = NULL;
  if (!rec->extAllocTemp(rec, 4, &buffer)) return FAIL;
  return rec->extNewMatrix(rec, 1, 1, &re, NULL);
}

/* d = scratch(n1, n2): two blocks; [distance between them - n2, distance of
 * the first from the area's end - n1, bytes left]. */
static int32_t scratch(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double n1, n2;
  if (!rec->extGetScalarArg(rec, 1, &n1, NULL) || !rec->extGetScalarArg(rec, 2, &n2, NULL)) return FAIL;
  char* end = (char*)rec->scratchStart + rec->scratchBytes;
  char* a = rec->extAllocScratch(rec, (int32_t)n1);
  if (a == NULL) return FAIL;
  char* b = rec->extAllocScratch(rec, (int32_t)n2);
  if (b == NULL) return FAIL;
  const double row[3] = {(double)(a - b) - n2, (double)(end - a) - n1, rec->scratchBytes};
  return pushRow(rec, row, 3);
}

/* crowd(n): a block leaving 64 bytes of the area, then a matrix of n
 * doubles: made when it fits in those bytes, else the call fails. */
static int32_t crowd(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double n;
  if (!rec->extGetScalarArg(rec, 1, &n, NULL)) return FAIL;
  if (rec->extAllocScratch(rec, rec->scratchBytes - 64) == NULL) return FAIL;
  double* re = NULL;
  if (!rec->extNewMatrix(rec, 1, (int32_t)n, &re, NULL)) return FAIL;
  for (int32_t k = 0; k < (int32_t)n; ++k) re[k] = k;
  return OK;
}

/* k = kinds(...): the kind of every argument. */
static int32_t kinds(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double row[16];
  for (int32_t i = 1; i <= nargin && i <= 16; ++i) {
    ExtensionValueRef ref;
    if (!rec->extGetArgKind(rec, i, &ref)) return FAIL;
    row[i - 1] = ref.kind;
  }
  return pushRow(rec, row, nargin);
}

/* [count, sum, kinds...] = walk(list): the elements of a plain list, the sum
 * of the double arrays among them and each element's kind. */
static int32_t walk(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  ExtensionValueRef list, e;
  int32_t count = 0;
  double row[2 + 16] = {0};
  if (!rec->extGetArgKind(rec, 1, &list) || !rec->extCountElements(rec, &list, &count)) return FAIL;
  if (!rec->extGetElement(rec, &list, 1, NULL)) return FAIL; /* the kind test alone */
  row[0] = count;
  for (int32_t k = 1; k <= count && k <= 16; ++k) {
    if (!rec->extGetElement(rec, &list, k, &e)) return FAIL;
    row[1 + k] = e.kind;
    if (e.kind != EXT_KIND_ARRAY) continue;
    int32_t ndims, size, cls;
    const int32_t* dims;
    void* data;
    if (!rec->extDescribeValue(rec, &e, &ndims, &dims, &size, &cls, &data)) return FAIL;
    int32_t n = 1;
    for (int32_t d = 0; d < ndims; ++d) n *= dims[d];
    if (size == 8 && cls == EXT_CLASS_REAL)
      for (int32_t j = 0; j < n; ++j) row[1] += ((double*)data)[j];
  }
  return pushRow(rec, row, 2 + (count < 16 ? count : 16));
}

/* [names, x] = fields(s): the field names joined by ',' and the field x. */
static int32_t fields(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  ExtensionValueRef s, x;
  int32_t count = 0;
  if (!rec->extGetArgKind(rec, 1, &s) || !rec->extCountElements(rec, &s, &count)) return FAIL;
  if (!rec->extGetFieldName(rec, &s, 1, NULL)) return FAIL; /* the kind test alone */
  if (!rec->extFindField(rec, &s, "x", &x)) return FAIL;
  int32_t ndims, size, cls;
  const int32_t* dims;
  void* data;
  if (!rec->extDescribeValue(rec, &x, &ndims, &dims, &size, &cls, &data)) return FAIL;
  const double value = ((double*)data)[0];
  char names[16 * EXT_FIELD_NAME_BYTES];
  int32_t length = 0;
  for (int32_t k = 1; k <= count && k <= 16; ++k) {
    char name[EXT_FIELD_NAME_BYTES];
    if (!rec->extGetFieldName(rec, &s, k, name)) return FAIL;
    if (k > 1) names[length++] = ',';
    memcpy(names + length, name, strlen(name));
    length += (int32_t)strlen(name);
  }
  if (nargout >= 2 && !pushNumber(rec, value)) return FAIL;
  void* buffer = NULL;
  if (!rec->extAllocTemp(rec, length, &buffer)) return FAIL;
  memcpy(buffer, names, (size_t)length);
  return rec->extFreeTemp(rec);
}

/* field(s, name): the kind of the field, failing for a missing one. */
static int32_t field(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  ExtensionValueRef s, f;
  char* name = NULL;
  if (!rec->extGetArgKind(rec, 1, &s) || !rec->extGetStringArg(rec, 2, &name, NULL)) return FAIL;
  if (!rec->extFindField(rec, &s, name, &f)) return FAIL;
  return pushNumber(rec, f.kind);
}

/* c = build(): {1 + 2i, struct('ok', 5)}, the field given twice. */
static int32_t build(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  return rec->extBeginList(rec) && rec->extPushComplex(rec, 1, 2) && rec->extAppendToList(rec) &&
         rec->extBeginStruct(rec) && rec->extPushLogical(rec, 0x101) && rec->extAddField(rec, "ok") &&
         rec->extPushComplex(rec, 5, 0) && rec->extAddField(rec, "ok") && rec->extAppendToList(rec) &&
         rec->pushed == 1;
}

/* raise(): an error of the library's own. */
static int32_t raise(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  return rec->extRaiseError(rec, "oldplug:refused", "The old plug-in refused");
}

/* b = box(x): a value of the library's own kind holding x. */
static int32_t box(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  double x;
  void* data = NULL;
  if (!rec->extGetScalarArg(rec, 1, &x, NULL) || !rec->extNewOwnBlock(rec, sizeof x, &data)) return FAIL;
  memcpy(data, &x, sizeof x);
  return OK;
}

/* x = unbox(b): the method that reads a box back. */
static int32_t unbox(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  int32_t bytes = 0;
  void* data = NULL;
  double x;
  if (!rec->extGetOwnBlockArg(rec, 1, &bytes, &data)) return FAIL;
  if (bytes < (int32_t)sizeof x) return rec->extRaiseError(rec, "oldplug:box", "A short box");
  memcpy(&x, data, sizeof x);
  return pushNumber(rec, x);
}

/* tag(): reached by exteval with the name '<tag'. */
static int32_t tag(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) { return pushNumber(rec, 42); }

/* Pushes the template struct('a', 1, 'b', 2). */
static int32_t pushTemplate(ExtensionCallbacks* rec) {
  return rec->extBeginStruct(rec) && rec->extPushComplex(rec, 1, 0) && rec->extAddField(rec, "a") &&
         rec->extPushComplex(rec, 2, 0) && rec->extAddField(rec, "b");
}

/* s = setpairs(name, value, ...): the template with the pairs set. */
static int32_t setpairs(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  return pushTemplate(rec) && rec->extSetStructFields(rec, nargin);
}

/* s = setin(s, name, value, ...): the structure s with the pairs set, the
 * names checked against the template. */
static int32_t setin(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  return pushTemplate(rec) && rec->extSetStructFields(rec, nargin);
}

/* poll(): 1 unless the program is asked to stop. */
static int32_t poll(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  if (!rec->extPollInterrupt(rec)) return FAIL;
  return pushNumber(rec, 1);
}

/* r = record(...): [nargin, nargout, version words, pushed, error, temporary
 * block, whether a scratch area is lent]. */
static int32_t record(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout) {
  const double row[8] = {rec->nargin,  rec->nargout, rec->version,   rec->versionAgain,
                         rec->pushed,  rec->error,   rec->tempUnits, rec->scratchStart != NULL};
  return pushRow(rec, row, 8);
}

static const ExtensionFunctionRow kRows[] = {
    {"addmat", &addmat, 2, 2, 0, 1},
    {"three", &three, 0, 0, 0, 3},
    {"late", &late, 2, 2, 0, 1},
    {"nothing", &nothing, 0, 0, 0, 1},
    {"scalar", &scalar, 1, 1, 0, 2},
    {"echo", &echo, 1, 1, 0, 1},
    {"write", &writeText, 4, 4, 0, 0},
    {"argclass", &argclass, 1, 1, 0, 1},
    {"newarr", &newarr, 2, 18, 0, 1},
    {"fit", &fit, 3, 3, 0, 2},
    {"twoqueries", &twoqueries, 0, 0, 0, 1},
    {"temp", &temp, 1, 1, 0, 1},
    {"tempbusy", &tempbusy, 0, 0, 0, 1},
    {"scratch", &scratch, 2, 2, 0, 1},
    {"crowd", &crowd, 1, 1, 0, 1},
    {"kinds", &kinds, 0, 16, 0, 1},
    {"walk", &walk, 1, 1, 0, 1},
    {"fields", &fields, 1, 1, 0, 2},
    {"field", &field, 2, 2, 0, 1},
    {"build", &build, 0, 0, 0, 1},
    {"raise", &raise, 0, 0, 0, 0},
    {"box", &box, 1, 1, 0, 1},
    {"<unbox", &unbox, 1, 1, 0, 1},
    {"<tag", &tag, 0, 0, 1, 1},
    {"setpairs", &setpairs, 0, 16, 0, 1},
    {"setin", &setin, 1, 17, 0, 1},
    {"poll", &poll, 0, 0, 0, 1},
    {"record", &record, 0, 4, 0, 1},
};

int32_t InstallFn(ExtensionCallbacks* rec, const ExtensionFunctionRow** rows) {
  *rows = kRows;
  (void)rec->extPrintLine(rec, "Oldplug extension");
  return (int32_t)(sizeof kRows / sizeof kRows[0]);
}

void ShutdownFn(ExtensionCallbacks* rec) { (void)rec->extPrintLine(rec, "Oldplug shut down"); }
