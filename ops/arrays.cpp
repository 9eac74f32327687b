// The opcodes of the array handlers: each opcode fixes its handler's
// selector; count operands are read from the instruction.
#include "ops/arrays.h"

#include "engine/views.h"

namespace {

// The step parameter goes unused here but stays in the signature, since every handler is stored in
// the same table of function pointers.
int32_t horzcatStep(EngineContext* c, VmStep*) { return opHorzcat(c); }
int32_t vertcatStep(EngineContext* c, VmStep*) { return opVertcat(c); }
int32_t catStep(EngineContext* c, VmStep* s) { return opCat(c, operandWord(s, 0)); }

// pushintrange start, stop, step: three signed 16-bit operands.
int32_t pushintrangeStep(EngineContext* c, VmStep* s) {
  // The step comes last, unlike in the source form start:step:stop. Operands 1, 10, 3 give 1 4 7
  // 10.
  return pushDoubleRange(c, double(operandWord(s, 0)), double(operandWord(s, 1)), double(operandWord(s, 2)));
}
// The operand is the argument count, 2 or 3; opColon refuses any other.
int32_t colonStep(EngineContext* c, VmStep* s) { return opColon(c, operandWord(s, 0)); }
int32_t isemptyStep(EngineContext* c, VmStep*) { return opIsempty(c); }
int32_t magicStep(EngineContext* c, VmStep*) { return opMagic(c); }

// The table stores plain function pointers with no room for an extra argument, so the selector is
// a template parameter and each opcode gets its own instantiation.
template <int32_t Sel>
int32_t makeArrayStep(EngineContext* c, VmStep* s) {
  return opMakeArray(c, Sel, operandWord(s, 0));
}
template <int32_t Sel>
int32_t trueFalseStep(EngineContext* c, VmStep* s) {
  return opTrueFalse(c, Sel, operandWord(s, 0));
}
template <int32_t Sel>
int32_t specialConstantStep(EngineContext* c, VmStep* s) {
  return opSpecialConstant(c, Sel, operandWord(s, 0));
}
int32_t epsStep(EngineContext* c, VmStep* s) { return opEps(c, operandWord(s, 0)); }
int32_t complexStep(EngineContext* c, VmStep*) { return opComplex(c); }
int32_t imagStep(EngineContext* c, VmStep*) { return opImag(c); }

// The integer literals: the one 16-bit operand as each class takes it.
int32_t pushint8Step(EngineContext* c, VmStep* s) {
  // Only the low byte counts, reread as signed: 0x00FF gives -1 and 0x0080 gives -128.
  return opPushIntConstant(c, 1, 0, int8_t(uint16_t(operandWord(s, 0)) & 0xff));
}
// The two constants before the value are the element size in bytes and the unsigned flag, here and
// in the other integer literals.
int32_t pushint16Step(EngineContext* c, VmStep* s) { return opPushIntConstant(c, 2, 0, operandWord(s, 0)); }
int32_t pushint32Step(EngineContext* c, VmStep* s) { return opPushIntConstant(c, 4, 0, operandWord(s, 0)); }
int32_t pushuint8Step(EngineContext* c, VmStep* s) {
  return opPushIntConstant(c, 1, 1, uint16_t(operandWord(s, 0)) & 0xff);
}
int32_t pushuint16Step(EngineContext* c, VmStep* s) {
  // The cast undoes the operand's sign extension, so 0xFFFF gives 65535 and not -1.
  return opPushIntConstant(c, 2, 1, uint16_t(operandWord(s, 0)));
}
// Sign-extended: 0xFFFF gives 4294967295.
int32_t pushuint32Step(EngineContext* c, VmStep* s) { return opPushIntConstant(c, 4, 1, operandWord(s, 0)); }
int32_t pushint64Step(EngineContext* c, VmStep* s) { return opPushIntConstant(c, 8, 0, operandWord(s, 0)); }
// Sign-extended: 0xFFFF gives 2^64 - 1.
int32_t pushuint64Step(EngineContext* c, VmStep* s) { return opPushIntConstant(c, 8, 1, operandWord(s, 0)); }

int32_t ndimsStep(EngineContext* c, VmStep*) { return opNdims(c); }
// The size queries read a variable's view in place (only its dimensions);
// a dimension argument is read as a copy.
int32_t sizeStep(EngineContext* c, VmStep* s) {
  // With two arguments the dimension is on top, at depth 0, and the measured value lies below it
  // at depth 1. Only the top is materialized, because opSize needs the dimension's element but
  // just the shape of the other.
  if (operandWord(s, 0) == 2) {
    const int32_t st = materializeViews(c, 0, 0);
    if (st != stOk) return st;
  }
  // The first operand is the input count and the second the output count.
  return opSize(c, operandWord(s, 0), operandWord(s, 1));
}
int32_t lengthStep(EngineContext* c, VmStep*) { return opLength(c); }

}  // namespace

void registerArrayOpcodes(OpcodeDispatch* table) {
  OpcodeHandler* h = table->handler;

  h[RUX_op_horzcat] = &horzcatStep;
  h[RUX_op_vertcat] = &vertcatStep;
  h[RUX_op_cat] = &catStep;

  h[RUX_op_pushintrange] = &pushintrangeStep;
  h[RUX_op_colon] = &colonStep;
  h[RUX_op_isempty] = &isemptyStep;
  h[RUX_op_magic] = &magicStep;

  // Selector letters have meaning only within one handler: 'n' is randn for opMakeArray but NaN
  // for opSpecialConstant, where 'm' and 'M' also differ by case alone. A new selector must be one
  // that its own handler knows.
  h[RUX_op_zeros] = &makeArrayStep<'z'>;
  h[RUX_op_ones] = &makeArrayStep<'o'>;
  h[RUX_op_eye] = &makeArrayStep<'e'>;
  h[RUX_op_rand] = &makeArrayStep<'r'>;
  h[RUX_op_randn] = &makeArrayStep<'n'>;
  h[RUX_op_cell] = &makeArrayStep<'c'>;
  h[RUX_op_pushtrue] = &trueFalseStep<'t'>;
  h[RUX_op_pushfalse] = &trueFalseStep<'f'>;
  h[RUX_op_pushinf] = &specialConstantStep<'i'>;
  h[RUX_op_pushnan] = &specialConstantStep<'n'>;
  h[RUX_op_realmin] = &specialConstantStep<'m'>;
  h[RUX_op_realmax] = &specialConstantStep<'M'>;
  h[RUX_op_eps] = &epsStep;
  h[RUX_op_complex] = &complexStep;
  h[RUX_op_imag] = &imagStep;

  h[RUX_op_pushint8] = &pushint8Step;
  h[RUX_op_pushint16] = &pushint16Step;
  h[RUX_op_pushint32] = &pushint32Step;
  h[RUX_op_pushuint8] = &pushuint8Step;
  h[RUX_op_pushuint16] = &pushuint16Step;
  h[RUX_op_pushuint32] = &pushuint32Step;
  h[RUX_op_pushint64] = &pushint64Step;
  h[RUX_op_pushuint64] = &pushuint64Step;

  h[RUX_op_ndims] = &ndimsStep;
  h[RUX_op_size] = &sizeStep;
  h[RUX_op_length] = &lengthStep;
  // The flag belongs to the whole opcode, so for size it covers the dimension argument too; that
  // is why sizeStep materializes that argument itself. Of the opcodes registered here, only these
  // three set it, and their handlers work from shapes or counts without reading the elements of
  // the measured value.
  table->readsViews[RUX_op_ndims] = true;
  table->readsViews[RUX_op_size] = true;
  table->readsViews[RUX_op_length] = true;
}
