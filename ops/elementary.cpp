// The opcodes of the class queries, comparisons and logical operators,
// character and string functions and element-wise mathematics: each opcode
// fixes its handler's selector; count operands are read from the
// instruction.
#include "ops/elementary.h"

#include "ops/ops.h"

namespace {

template <int32_t Sel>
int32_t compareStep(EngineContext* c, VmStep*) {
  return opCompare(c, Sel);
}
template <int32_t Sel>
int32_t logicalBinaryStep(EngineContext* c, VmStep*) {
  return opLogicalBinary(c, Sel);
}
template <int32_t Negate>
int32_t logicalStep(EngineContext* c, VmStep*) {
  return opLogical(c, Negate);
}
template <int32_t Sel>
int32_t finiteStep(EngineContext* c, VmStep*) {
  return opFiniteTest(c, Sel);
}
template <int32_t Negate>
int32_t sameStep(EngineContext* c, VmStep*) {
  return opSame(c, Negate);
}

int32_t classStep(EngineContext* c, VmStep* s) { return opClass(c, operandWord(s, 0)); }
int32_t isobjectStep(EngineContext* c, VmStep*) { return opIsobject(c); }
int32_t isaStep(EngineContext* c, VmStep*) { return opIsa(c); }
int32_t methodsStep(EngineContext* c, VmStep* s) { return opMethods(c, operandWord(s, 0)); }

template <int32_t Sel>
int32_t charClassStep(EngineContext* c, VmStep*) {
  return opCharClass(c, Sel);
}
template <int32_t Sel>
int32_t caseStep(EngineContext* c, VmStep*) {
  return opCaseConvert(c, Sel);
}
template <int32_t IgnoreCase>
int32_t strcmpStep(EngineContext* c, VmStep* s) {
  return opStrcmp(c, IgnoreCase, operandWord(s, 0));
}
int32_t findstrStep(EngineContext* c, VmStep*) { return opFindstr(c); }
int32_t strmatchStep(EngineContext* c, VmStep* s) { return opStrmatch(c, operandWord(s, 0)); }
template <int32_t BothEnds>
int32_t trimStep(EngineContext* c, VmStep*) {
  return opTrimBlanks(c, BothEnds);
}

template <int32_t Sel>
int32_t roundingStep(EngineContext* c, VmStep*) {
  return opRounding(c, Sel);
}
template <int32_t Sel>
int32_t expLogStep(EngineContext* c, VmStep*) {
  return opExpLog(c, Sel);
}
template <int32_t Sel, int32_t Reciprocal>
int32_t circularStep(EngineContext* c, VmStep*) {
  return opCircular(c, Sel, Reciprocal);
}
template <int32_t Sel, int32_t Reciprocal>
int32_t hyperbolicStep(EngineContext* c, VmStep*) {
  return opHyperbolic(c, Sel, Reciprocal);
}
int32_t atan2Step(EngineContext* c, VmStep*) { return opAtan2(c); }

}  // namespace

void registerElementaryOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;

  h[RUX_op_class] = &classStep;
  h[RUX_op_isobject] = &isobjectStep;
  h[RUX_op_isa] = &isaStep;
  h[RUX_op_methods] = &methodsStep;

  h[RUX_op_eq] = &compareStep<'='>;
  h[RUX_op_ne] = &compareStep<'~'>;
  h[RUX_op_lt] = &compareStep<'<'>;
  h[RUX_op_gt] = &compareStep<'>'>;
  h[RUX_op_le] = &compareStep<'L'>;
  h[RUX_op_ge] = &compareStep<'G'>;
  h[RUX_op_and] = &logicalBinaryStep<'&'>;
  h[RUX_op_or] = &logicalBinaryStep<'|'>;
  h[RUX_op_xor] = &logicalBinaryStep<'^'>;
  h[RUX_op_not] = &logicalStep<1>;
  h[RUX_op_logical] = &logicalStep<0>;
  h[RUX_op_isfinite] = &finiteStep<'f'>;
  h[RUX_op_isinf] = &finiteStep<'i'>;
  h[RUX_op_isnan] = &finiteStep<'n'>;
  h[RUX_op_same] = &sameStep<0>;
  h[RUX_op_unsame] = &sameStep<1>;

  h[RUX_op_isletter] = &charClassStep<'l'>;
  h[RUX_op_isdigit] = &charClassStep<'d'>;
  h[RUX_op_isspace] = &charClassStep<'s'>;
  h[RUX_op_upper] = &caseStep<'u'>;
  h[RUX_op_lower] = &caseStep<'l'>;
  h[RUX_op_strcmp] = &strcmpStep<0>;
  h[RUX_op_strcmpi] = &strcmpStep<1>;
  h[RUX_op_findstr] = &findstrStep;
  h[RUX_op_strmatch] = &strmatchStep;
  h[RUX_op_deblank] = &trimStep<0>;
  h[RUX_op_strtrim] = &trimStep<1>;

  h[RUX_op_fix] = &roundingStep<'t'>;
  h[RUX_op_floor] = &roundingStep<'f'>;
  h[RUX_op_ceil] = &roundingStep<'c'>;
  h[RUX_op_round] = &roundingStep<'r'>;
  h[RUX_op_exp] = &expLogStep<'e'>;
  h[RUX_op_expm1] = &expLogStep<'E'>;
  h[RUX_op_log] = &expLogStep<'l'>;
  h[RUX_op_log10] = &expLogStep<'1'>;
  h[RUX_op_log1p] = &expLogStep<'L'>;
  h[RUX_op_log2] = &expLogStep<'2'>;
  h[RUX_op_sqrt] = &expLogStep<'s'>;
  h[RUX_op_sin] = &circularStep<'s', 0>;
  h[RUX_op_cos] = &circularStep<'c', 0>;
  h[RUX_op_tan] = &circularStep<'t', 0>;
  h[RUX_op_sec] = &circularStep<'c', 1>;
  h[RUX_op_csc] = &circularStep<'s', 1>;
  h[RUX_op_cot] = &circularStep<'t', 1>;
  h[RUX_op_asin] = &circularStep<'S', 0>;
  h[RUX_op_acos] = &circularStep<'C', 0>;
  h[RUX_op_atan] = &circularStep<'T', 0>;
  h[RUX_op_asec] = &circularStep<'C', 1>;
  h[RUX_op_acsc] = &circularStep<'S', 1>;
  h[RUX_op_acot] = &circularStep<'T', 1>;
  h[RUX_op_sinc] = &circularStep<'n', 0>;
  h[RUX_op_sinh] = &hyperbolicStep<'s', 0>;
  h[RUX_op_cosh] = &hyperbolicStep<'c', 0>;
  h[RUX_op_tanh] = &hyperbolicStep<'t', 0>;
  h[RUX_op_sech] = &hyperbolicStep<'c', 1>;
  h[RUX_op_csch] = &hyperbolicStep<'s', 1>;
  h[RUX_op_coth] = &hyperbolicStep<'t', 1>;
  h[RUX_op_asinh] = &hyperbolicStep<'S', 0>;
  h[RUX_op_acosh] = &hyperbolicStep<'C', 0>;
  h[RUX_op_atanh] = &hyperbolicStep<'T', 0>;
  h[RUX_op_asech] = &hyperbolicStep<'C', 1>;
  h[RUX_op_acsch] = &hyperbolicStep<'S', 1>;
  h[RUX_op_acoth] = &hyperbolicStep<'T', 1>;
  h[RUX_op_atan2] = &atan2Step;
}
