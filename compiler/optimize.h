// In-place improvement of compiled code, by optimisation level
// (ctx->optimizeLevel; 0 turns everything off):
//   1  constant conditions: a condition that is exactly push0 / pushfalse 0
//      becomes an unconditional jump, push1 / pushtrue 0 a donotjump (done by
//      the statement compiler with isConstantCondition)
//   2  jump threading over the whole compiled code (optimizeJumps)
//   3  in optimizeJumps: a counted for loop over a range with an empty body is
//      replaced by one assignment of the loop variable (discardcount)
//   4  folding of unary operations on literals at the end of every expression
//      (foldConstants, called by the expression compiler), and removal of
//      expression statements that are not displayed and whose code is all
//      pure (allFoldable, used by the statement compiler)
//
// Everything works on the code words in place, without allocation. Code
// positions are word indices relative to the code buffer, whose start is
// 8-byte aligned: an instruction with a double operand keeps that operand at
// a word position that is a multiple of 4.
#pragma once
#include <cstdint>

#include "engine/opcodes.h"

// For truth true: the code is exactly push1 (one word) or pushtrue 0 (two
// words); for false: push0 or pushfalse 0.
bool isConstantCondition(const ORVInstr* code, int32_t length, bool truth);

// Every instruction of code[0, length) is pure (opcodeIsPure); built-in calls
// never are. An empty range is foldable.
bool allFoldable(const ORVInstr* code, int32_t length);

// Folds the unary operations on literals in code[start, *end) (the code of
// one expression; `code` is the start of the code buffer) and updates *end.
// Passes repeat until nothing changes. Until the first jump of the range
// (jump, jumpiffalse, jumpor, jumpand) the code may shrink (nop words are
// dropped, double operands re-aligned); from there on every replacement is
// padded with nop words to the length it replaces, so that jump offsets stay
// valid. A pattern is not folded across a jump target inside it.
void foldConstants(ORVInstr* code, int32_t start, int32_t* end);

// Jump threading over code[0, length) (the code part of a block; `code` is
// its first instruction), repeated until stable; the length
// does not change. With removeEmptyLoops, getcount loops whose body holds
// only nop and stmtinfo become discardcount, setvar v and a jump past the
// loop.
void optimizeJumps(ORVInstr* code, int32_t length, bool removeEmptyLoops);
