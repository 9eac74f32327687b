// Constant conditions, folding of unary operations on literals, and jump
// threading, all in place in the code buffer.
#include "compiler/optimize.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMaxOperand = 32767;
constexpr int32_t kMinOperand = -32768;

bool isExpressionJump(int32_t op) {
  return op == RUX_op_jump || op == RUX_op_jumpiffalse || op == RUX_op_jumpor || op == RUX_op_jumpand;
}

// Pushes of double and single literals, after which a pair of sign
// operations can be merged without changing the result. (Integer classes are
// left alone: their negation saturates, so -(-x) and +x differ for the
// smallest value.)
bool isFloatLiteralPush(int32_t op) {
  switch (op) {
    case RUX_op_push0:
    case RUX_op_push1:
    case RUX_op_pushj:
    case RUX_op_pushrealint:
    case RUX_op_pushintimag:
    case RUX_op_pushreal:
    case RUX_op_pushimag:
    case RUX_op_pushsinglereal:
    case RUX_op_pushsingleimag: return true;
    default: return false;
  }
}

// The typed push of the integer class a conversion opcode converts to; -1
// for other opcodes.
int32_t integerPushFor(int32_t conversion) {
  switch (conversion) {
    case RUX_op_int8: return RUX_op_pushint8;
    case RUX_op_int16: return RUX_op_pushint16;
    case RUX_op_int32: return RUX_op_pushint32;
    case RUX_op_uint8: return RUX_op_pushuint8;
    case RUX_op_uint16: return RUX_op_pushuint16;
    case RUX_op_uint32: return RUX_op_pushuint32;
    case RUX_op_int64: return RUX_op_pushint64;
    case RUX_op_uint64: return RUX_op_pushuint64;
    default: return -1;
  }
}

// A replacement: up to 5 words, the first an opcode.
struct Replacement {
  ORVInstr words[5];
  int32_t length = 0;
  void set(int32_t op) {
    words[0] = ORVInstr(op);
    length = 1;
  }
  void set(int32_t op, int32_t a) {
    words[0] = ORVInstr(op);
    words[1] = ORVInstr(a);
    length = 2;
  }
  void setReal(double x) {
    words[0] = ORVInstr(RUX_op_pushreal);
    writeDoubleOperand(words + 1, x);
    length = 5;
  }
};

bool foldableInt16(int32_t n) { return n >= kMinOperand && n <= kMaxOperand; }

// Matches the patterns at code[r] (instructions within [r, stop)); previous
// is the opcode of the instruction written just before. Answers the number
// of words matched (0: no match) and fills the replacement. *atStart tells
// whether flow arriving at r itself must not be folded (pattern 1, which
// does not include its literal).
int32_t matchPattern(const ORVInstr* code, int32_t r, int32_t stop, int32_t previous, Replacement* out,
                     bool* atStart) {
  *atStart = false;
  const int32_t op1 = code[r];
  const int32_t n1 = instructionLength(code + r);
  if (r + n1 >= stop) return 0;  // every pattern has a second instruction
  const int32_t p2 = r + n1;
  const int32_t op2 = code[p2];
  const int32_t n2 = instructionLength(code + p2);
  if (p2 + n2 > stop) return 0;
  const int32_t p3 = p2 + n2;
  const int32_t op3 = p3 < stop ? code[p3] : -1;
  const int32_t n3 = p3 < stop ? instructionLength(code + p3) : 0;
  const bool third = p3 < stop && p3 + n3 <= stop;

  // 1. Pairs of sign operations right after a literal push.
  if ((op1 == RUX_op_uminus || op1 == RUX_op_uplus) && (op2 == RUX_op_uminus || op2 == RUX_op_uplus) &&
      isFloatLiteralPush(previous)) {
    out->set(op1 == op2 ? RUX_op_uplus : RUX_op_uminus);
    *atStart = true;
    return n1 + n2;
  }
  // 2. push1 uminus.
  if (op1 == RUX_op_push1 && op2 == RUX_op_uminus) {
    out->set(RUX_op_pushrealint, -1);
    return n1 + n2;
  }
  // 3. push0 / push1 converted to an integer class.
  if ((op1 == RUX_op_push0 || op1 == RUX_op_push1) && integerPushFor(op2) >= 0) {
    out->set(integerPushFor(op2), op1 == RUX_op_push1 ? 1 : 0);
    return n1 + n2;
  }
  if (op1 == RUX_op_pushrealint) {
    const int32_t n = code[r + 1];
    // 4. An integer literal converted to an integer class (with the
    //    conversion's wrap-around for the 8-bit classes).
    if (integerPushFor(op2) >= 0) {
      int32_t v = n;
      if (op2 == RUX_op_int8) v = int32_t(int8_t(uint8_t(n & 0xff)));
      if (op2 == RUX_op_uint8) v = n & 0xff;
      out->set(integerPushFor(op2), v);
      return n1 + n2;
    }
    // 5. sqrt(-1).
    if (n == -1 && op2 == RUX_op_sqrt) {
      out->set(RUX_op_pushj);
      return n1 + n2;
    }
    // 6. Unary operations on an integer-valued literal.
    switch (op2) {
      case RUX_op_uplus:
      case RUX_op_double: out->set(RUX_op_pushrealint, n); return n1 + n2;
      case RUX_op_uminus:
        if (!foldableInt16(-n)) return 0;
        out->set(RUX_op_pushrealint, -n);
        return n1 + n2;
      case RUX_op_abs:
        if (!foldableInt16(n < 0 ? -n : n)) return 0;
        out->set(RUX_op_pushrealint, n < 0 ? -n : n);
        return n1 + n2;
      case RUX_op_sign: out->set(RUX_op_pushrealint, n < 0 ? -1 : (n > 0 ? 1 : 0)); return n1 + n2;
      default: break;
    }
    // 10. n * i.
    if (third && op2 == RUX_op_pushj && op3 == RUX_op_mtimes) {
      out->set(RUX_op_pushintimag, n);
      return n1 + n2 + n3;
    }
    return 0;
  }
  // 10. i * n.
  if (op1 == RUX_op_pushj && op2 == RUX_op_pushrealint && third && op3 == RUX_op_mtimes) {
    out->set(RUX_op_pushintimag, code[p2 + 1]);
    return n1 + n2 + n3;
  }
  // 7. A negated imaginary integer literal.
  if (op1 == RUX_op_pushintimag && op2 == RUX_op_uminus) {
    const int32_t n = code[r + 1];
    if (!foldableInt16(-n)) return 0;
    out->set(RUX_op_pushintimag, -n);
    return n1 + n2;
  }
  // 8. Unary operations on a real literal.
  if (op1 == RUX_op_pushreal) {
    const double x = readDoubleOperand(code + r + 1);
    switch (op2) {
      case RUX_op_uminus: out->setReal(-x); return n1 + n2;
      case RUX_op_conj:
      case RUX_op_real: out->setReal(x); return n1 + n2;
      case RUX_op_imag: out->set(RUX_op_push0); return n1 + n2;
      case RUX_op_abs: {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        bits &= ~(uint64_t(1) << 63);
        double a;
        std::memcpy(&a, &bits, sizeof a);
        out->setReal(a);
        return n1 + n2;
      }
      case RUX_op_sign:
        if (std::isnan(x)) return 0;  // sign(NaN) is NaN
        if (x < 0) out->set(RUX_op_pushrealint, -1);
        else if (x > 0) out->set(RUX_op_push1);
        else out->set(RUX_op_push0);
        return n1 + n2;
      case RUX_op_exp: out->setReal(std::exp(x)); return n1 + n2;
      case RUX_op_sin: out->setReal(std::sin(x)); return n1 + n2;
      case RUX_op_cos: out->setReal(std::cos(x)); return n1 + n2;
      case RUX_op_tan: out->setReal(std::tan(x)); return n1 + n2;
      case RUX_op_atan: out->setReal(std::atan(x)); return n1 + n2;
      default: return 0;
    }
  }
  // 9. A negated imaginary literal.
  if (op1 == RUX_op_pushimag && op2 == RUX_op_uminus) {
    const double x = readDoubleOperand(code + r + 1);
    out->words[0] = ORVInstr(RUX_op_pushimag);
    writeDoubleOperand(out->words + 1, -x);
    out->length = 5;
    return n1 + n2;
  }
  return 0;
}

// Whether a jump already written in code[start, written) (old positions =
// written positions + shift) lands strictly inside [from, to), or at from
// too when includeFrom is set.
bool jumpLandsIn(const ORVInstr* code, int32_t start, int32_t written, int32_t shift, int32_t from, int32_t to,
                 bool includeFrom) {
  for (int32_t q = start; q < written;) {
    const int32_t n = instructionLength(code + q);
    if (isExpressionJump(code[q]) && q + 1 < written) {
      const int32_t target = q + shift + 2 + code[q + 1];
      if ((target > from || (includeFrom && target == from)) && target < to) return true;
    }
    q += n;
  }
  return false;
}

}  // namespace

bool isConstantCondition(const ORVInstr* code, int32_t length, bool truth) {
  if (code == nullptr) return false;
  const int32_t single = truth ? RUX_op_push1 : RUX_op_push0;
  const int32_t counted = truth ? RUX_op_pushtrue : RUX_op_pushfalse;
  if (length == 1) return code[0] == single;
  if (length == 2) return code[0] == counted && code[1] == 0;
  return false;
}

bool allFoldable(const ORVInstr* code, int32_t length) {
  for (int32_t p = 0; p < length;) {
    if (!opcodeIsPure(code[p])) return false;
    const int32_t n = instructionLength(code + p);
    if (p + n > length) return false;
    p += n;
  }
  return true;
}

void foldConstants(ORVInstr* code, int32_t start, int32_t* end) {
  if (code == nullptr || end == nullptr || start < 0 || *end <= start) return;
  // Every pass that changes something shortens or simplifies the code, so the
  // bound is only a guard against damaged input.
  for (int32_t pass = 0; pass < 256; ++pass) {
    const int32_t stop = *end;
    int32_t r = start, w = start;
    int32_t previous = -1;
    bool shrinking = true;
    bool changed = false;
    while (r < stop) {
      const int32_t op = code[r];
      const int32_t n = instructionLength(code + r);
      if (n <= 0 || r + n > stop) {
        // A damaged tail: keep it as it is.
        std::memmove(code + w, code + r, sizeof(ORVInstr) * size_t(stop - r));
        w += stop - r;
        break;
      }
      if (shrinking && op == RUX_op_nop) {
        ++r;
        continue;
      }
      if (shrinking && isExpressionJump(op)) {
        // From here on lengths are kept; the distance to the read position
        // becomes a multiple of 4 words so that double operands stay aligned.
        while ((r - w) % 4 != 0) code[w++] = RUX_op_nop;
        shrinking = false;
      }
      Replacement rep;
      bool atStart = false;
      const int32_t matched = matchPattern(code, r, stop, previous, &rep, &atStart);
      if (matched > 0 && (shrinking || !jumpLandsIn(code, start, w, r - w, r, r + matched, atStart))) {
        if (shrinking && opcodeHasDoubleOperand(rep.words[0])) {
          const int32_t pad = doubleOperandPadding(uint64_t(2) * uint64_t(w));
          if (w + pad + rep.length <= r + matched)
            for (int32_t k = 0; k < pad; ++k) code[w++] = RUX_op_nop;
        }
        std::memcpy(code + w, rep.words, sizeof(ORVInstr) * size_t(rep.length));
        w += rep.length;
        if (!shrinking)
          for (int32_t k = rep.length; k < matched; ++k) code[w++] = RUX_op_nop;
        r += matched;
        previous = rep.words[0];
        changed = true;
        continue;
      }
      if (shrinking && opcodeHasDoubleOperand(op)) {
        // Never past the read position (the operand was aligned where it stood).
        const int32_t pad = doubleOperandPadding(uint64_t(2) * uint64_t(w));
        if (w + pad <= r)
          for (int32_t k = 0; k < pad; ++k) code[w++] = RUX_op_nop;
      }
      std::memmove(code + w, code + r, sizeof(ORVInstr) * size_t(n));
      w += n;
      r += n;
      if (op != RUX_op_nop) previous = op;
    }
    *end = w;
    if (!changed) break;
  }
}

void optimizeJumps(ORVInstr* code, int32_t length, bool removeEmptyLoops) {
  if (code == nullptr || length <= 0) return;
  const int32_t maxPasses = 64 + length;
  for (int32_t pass = 0; pass < maxPasses; ++pass) {
    bool changed = false;
    for (int32_t p = 0; p < length;) {
      const int32_t op = code[p];
      const int32_t n = instructionLength(code + p);
      if (n <= 0 || p + n > length) break;
      const bool threaded = op == RUX_op_jump || op == RUX_op_jumpiftrue || op == RUX_op_jumpiffalse ||
                            op == RUX_op_jumpifdiff || op == RUX_op_getfor || op == RUX_op_getcount;
      if (!threaded) {
        p += n;
        continue;
      }
      const int32_t target = p + 2 + code[p + 1];
      if (target < 0 || target >= length) {
        p += n;
        continue;
      }
      const int32_t t = code[target];
      int32_t retarget = -1;
      if (t == RUX_op_jump && target + 1 < length && code[target + 1] != -2) {
        retarget = target + 2 + code[target + 1];  // 1: a jump to a jump
      } else if (t == RUX_op_nop) {
        retarget = target + 1;  // 2
      } else if (t == RUX_op_donotjump) {
        retarget = target + 2;  // 3
      } else if (t == RUX_op_stmtinfo && target + 3 < length &&
                 (code[target + 3] == RUX_op_nop || code[target + 3] == RUX_op_jump ||
                  code[target + 3] == RUX_op_donotjump || code[target + 3] == RUX_op_stmtinfo)) {
        retarget = target + 3;  // 4: a statement with no code of its own
      }
      if (retarget >= 0 && retarget <= length && retarget != target) {
        const int32_t offset = retarget - p - 2;
        if (offset >= kMinOperand && offset <= kMaxOperand) {
          code[p + 1] = ORVInstr(offset);
          changed = true;
          p += n;
          continue;
        }
      }
      if (op == RUX_op_jump && t == RUX_op_ret) {  // 5
        code[p] = RUX_op_ret;
        code[p + 1] = RUX_op_nop;
        changed = true;
        p += n;
        continue;
      }
      if (removeEmptyLoops && op == RUX_op_getcount) {  // 6
        // L: getcount -> E; setvar v; (nop | stmtinfo)*; jump -> L; E: pop
        const int32_t exit = target;
        const int32_t back = exit - 2;
        bool empty = p + 4 <= back && code[p + 2] == RUX_op_setvar && back + 1 < length &&
                     code[back] == RUX_op_jump && back + 2 + code[back + 1] == p && code[exit] == RUX_op_pop;
        for (int32_t q = p + 4; empty && q < back;) {
          if (code[q] != RUX_op_nop && code[q] != RUX_op_stmtinfo) empty = false;
          q += instructionLength(code + q);
          if (q > back) empty = false;
        }
        if (empty) {
          const int32_t v = code[p + 3];
          code[p] = RUX_op_discardcount;
          code[p + 1] = RUX_op_setvar;
          code[p + 2] = ORVInstr(v);
          code[p + 3] = RUX_op_jump;
          code[p + 4] = ORVInstr(exit + 1 - (p + 3) - 2);
          for (int32_t q = p + 5; q <= exit; ++q) code[q] = RUX_op_nop;
          changed = true;
          p += 5;
          continue;
        }
      }
      p += n;
    }
    if (!changed) break;
  }
}
