// Pass 1: statement records, function headers, command syntax, targets.
#include "compiler/parser.h"

#include <cstring>

#include "compiler/lexer.h"
#include "engine/builtin.h"
#include "engine/errors.h"
#include "engine/frame.h"
#include "engine/status.h"

namespace {

// Deepest nesting of (), [] and {} in one expression.
constexpr int32_t kMaxParenDepth = 30;

// ---------------------------------------------------------------------------
// Expression copying

struct Extractor {
  EngineContext* ctx;
  const char* t;
  int32_t len;
  int32_t p;
  char* out;
  int32_t cap;
  int32_t o;          // bytes written
  int32_t exprStart;  // where the expression (text 2) begins in out
  int32_t* line;
  // Current nesting level over all three bracket kinds together. Going past kMaxParenDepth is
  // refused before the level is counted, so the shift in bracketBits stays at 29 or below and fits
  // its 32 bits.
  int32_t depth;
  uint32_t bracketBits;  // bit k - 1 set: nesting level k is a '['
  bool wantTargets;
  bool split;
  // Separators counted in a target list. extractInto reports commas + 1 as the number of targets,
  // so a plain "a = 3", with no list, gives 1.
  int32_t commas;
  // Length of text 1 without the zero padding behind it; it has a meaning once split is true.
  int32_t length1;
  // What ended the expression: ',' or ';', '\n' for a line end, ')' for a header default, and 0
  // for the end of the text or a displayed block that is about to begin.
  char ended;
  bool headerDefault;  // a default value in a function header: ends at ',' or ')'

  // Gives 0 at the start of text 2, so that text 1 and its padding do not serve as context there:
  // in "a = 'x'" the quote is judged against 0, not against the 'a'.
  char last() const { return o > exprStart ? out[o - 1] : 0; }
  // Tells whether blanks and line ends separate elements at this point. In "[f(1, 2) 3]" they do
  // after the ')', but not inside the '(' nested in the '['.
  bool innermostBracket() const { return depth > 0 && ((bracketBits >> (depth - 1)) & 1u) != 0; }
  // Targets of a list in a leading '(' or '[' at depth 1.
  bool inTargetList() const {
    // Tests the first byte written, so it needs o > 0. The split turns it off, since commas after
    // the '=' belong to the expression and must not add targets.
    return wantTargets && !split && depth == 1 && o > 0 && (out[0] == '[' || out[0] == '(');
  }
  int32_t put(char c) {
    // Everything that lengthens the output passes through here, which makes this the one capacity
    // check of the extractor; steps that overwrite or drop the last byte need none.
    if (o >= cap) return stExprTooLarge;
    out[o++] = c;
    return stOk;
  }
};

// Used on source text inside '[' to find how far an operator reaches: "~=" or ".*" is taken as one
// run, and what follows the run decides between a binary operator and a new element.
bool operatorRunChar(char c) {
  switch (c) {
    case '&':
    case '*':
    case '+':
    case '-':
    case '.':
    case '/':
    case ':':
    case '<':
    case '=':
    case '>':
    case '?':
    case '\\':
    case '^':
    case '|':
    case '~': return true;
    default: return false;
  }
}

// The name characters after a displayed verbatim block that select a text
// filter: a hook row named "?" whose name holds the word from its third byte.
int32_t textFilterWordLength(EngineContext* ctx, const char* t, int32_t len, int32_t p) {
  // Returns the length of the word if some table holds that filter, otherwise 0, and then the word
  // is left to be read as ordinary text.
  int32_t n = 0;
  while (p + n < len && isNameChar(t[p + n])) ++n;
  // A row name holds '?', a zero, the word and a closing zero, thus n + 3 bytes. A longer word
  // cannot match, and this bound keeps the comparison below inside the name.
  if (n == 0 || n > kEntryNameBytes - 3 || ctx->tables == nullptr) return 0;
  for (int32_t k = 0; k < ctx->tableCount; ++k) {
    const RegisteredTable& table = ctx->tables[k];
    if (table.entries == nullptr) continue;
    for (int32_t r = 0; r < table.entryCount; ++r) {
      const char* name = table.entries[r].name;
      // The final test on name[2 + n] demands a whole-word match; without it a word that is merely
      // the beginning of a filter's name would be accepted.
      if (name[0] == '?' && name[1] == 0 && std::memcmp(name + 2, t + p, size_t(n)) == 0 && name[2 + n] == 0)
        return n;
    }
  }
  return 0;
}

// Copies a string literal with both quotes and with its escapes unchanged, so that blanks,
// brackets, commas and '=' inside it are not interpreted by runExtractor.
int32_t copyString(Extractor* x) {
  int32_t st = x->put('\'');
  if (st != stOk) return st;
  ++x->p;
  while (x->p < x->len) {
    const char d = x->t[x->p];
    // An escape is copied as a pair, so \' does not close the string. If the escaped character is
    // a line end it still counts as a line; for "\r\n" the '\r' is passed over and the '\n' is
    // counted when its turn comes.
    if (d == '\\' && x->p + 1 < x->len) {
      const char e = x->t[x->p + 1];
      if ((st = x->put(d)) != stOk || (st = x->put(e)) != stOk) return st;
      if (x->line != nullptr && (e == '\n' || (e == '\r' && !(x->p + 2 < x->len && x->t[x->p + 2] == '\n'))))
        ++*x->line;
      x->p += 2;
      continue;
    }
    if ((st = x->put(d)) != stOk) return st;
    ++x->p;
    if (d == '\'') return stOk;
    if (x->line != nullptr && (d == '\n' || (d == '\r' && !(x->p < x->len && x->t[x->p] == '\n')))) ++*x->line;
  }
  return stOk;  // unterminated: the expression compiler reports it
}

// Blanks, comments, continuations or a line end at x->p.
int32_t handleBlanks(Extractor* x, bool* stop) {
  const char c = x->t[x->p];
  // The skipping is done on a copy of the position, because q == p afterwards is the sign that a
  // '.' or '/' was no continuation or comment and has to be copied as itself.
  int32_t q = x->p;
  const int32_t r = skipBlanks(x->ctx, x->t, x->len, &q, false, x->line);
  if (q == x->p) {  // nothing skipped: a plain '.' or '/'
    ++x->p;
    return x->put(c);
  }
  if (q >= x->len) {
    x->p = q;
    x->ended = 0;
    *stop = true;
    return stOk;
  }
  const bool lineEnd = r == skStatementEnd;
  if (!x->innermostBracket()) {
    if (lineEnd) {  // a line end outside '[' ends the statement, also inside '(' or '{'
      x->p = q;
      x->ended = '\n';
      *stop = true;
      return stOk;
    }
    // Outside a matrix blanks are dropped. Dropping them between two name characters would fuse "a
    // b" into the single name "ab", so that case is an error.
    if (isNameChar(x->last()) && isNameChar(x->t[q])) return stSyntaxErr;
    x->p = q;
    return stOk;
  }
  if (lineEnd) {  // a new row of the matrix
    // The line end acts as ';' without creating empty rows: "[1,2," followed by a line with "3]"
    // gives "[1,2;3]", the trailing comma being turned into the row separator, and a line end
    // right after '[' or ';' adds nothing.
    const char l = x->last();
    if (l == ',') {
      x->out[x->o - 1] = ';';
    } else if (l != ';' && l != '[') {
      const int32_t st = x->put(';');
      if (st != stOk) return st;
    }
    x->p = q;
    return stOk;
  }
  // Blanks between matrix elements: a run of operator characters followed
  // by a blank is a binary operator; otherwise the blanks separate elements.
  int32_t s = q;
  while (s < x->len && operatorRunChar(x->t[s])) ++s;
  // "[a - b]" has a blank after the operator and becomes "[a-b]", one element; in "[a -b]" the run
  // touches b, so the code below inserts a comma and gives "[a,-b]", two elements.
  if (s > q && s < x->len && isBlankChar(x->t[s])) {
    for (int32_t k = q; k < s; ++k) {
      const int32_t st = x->put(x->t[k]);
      if (st != stOk) return st;
    }
    int32_t u = s;
    // The right operand must follow on the same logical line. A line end here would otherwise be
    // taken for a new row in the middle of an operation.
    if (skipBlanks(x->ctx, x->t, x->len, &u, false, x->line) == skStatementEnd) return stSyntaxErr;
    x->p = u;
    return stOk;
  }
  const char l = x->last();
  // No separator is added where one was just written or where the list has just been opened, so "[
  // 1, 2]" comes out as "[1,2]".
  if (l != ',' && l != ';' && l != '[') {
    // Asked before the comma is written and remembered, so that the inserted separator is counted
    // as one between targets.
    const bool targets = x->inTargetList();
    const int32_t st = x->put(',');
    if (st != stOk) return st;
    if (targets) {
      ++x->commas;
      // Left in place, the explicit comma would reach runExtractor as a second separator; it is
      // consumed here together with the blanks behind it, so "[a , b]" yields "[a,b]".
      if (x->t[q] == ',') {  // the explicit comma goes with the inserted one
        ++q;
        if (skipBlanks(x->ctx, x->t, x->len, &q, false, x->line) == skStatementEnd) return stSyntaxErr;
      }
    }
  }
  x->p = q;
  return stOk;
}

// Main loop: copies the source to out in a normalised form until something at depth 0 ends the
// expression. The order of the tests matters: verbatim blocks and strings come first, so that
// their contents are not read as brackets, separators or blanks.
int32_t runExtractor(Extractor* x) {
  EngineContext* ctx = x->ctx;
  while (x->p < x->len) {
    const char c = x->t[x->p];
    int32_t st = stOk;

    if (textBlockAt(ctx, x->t, x->len, x->p)) {
      // The position stays at the block, so the next statement starts with it. With nothing
      // written yet the block is itself the start of the expression and is copied below.
      if (ctx->textBlockDisplay && x->o > x->exprStart) {
        x->ended = 0;  // a displayed block after something ends the expression
        return stOk;
      }
      int32_t q = x->p, start = 0, n = 0;
      st = readTextBlock(ctx, x->t, x->len, &q, &start, &n, x->line);
      if (st != stOk) return st;
      if (ctx->textBlockDisplay) q += textFilterWordLength(ctx, x->t, x->len, q);
      // The block is copied with its delimiters and, if displayed, with the filter word, since q
      // has already been moved past both.
      for (int32_t k = x->p; k < q; ++k)
        if ((st = x->put(x->t[k])) != stOk) return st;
      x->p = q;
      continue;
    }

    // After something that can be transposed the quote is an operator and falls through to the
    // plain copy at the end of the loop; elsewhere it opens a string.
    if (c == '\'' && !quoteIsTranspose(x->last())) {
      if ((st = copyString(x)) != stOk) return st;
      continue;
    }

    if (c == '(' || c == '[' || c == '{') {
      if (x->depth + 1 > kMaxParenDepth) return stTooManyNestedPar;
      ++x->depth;
      // Records the kind of the new level, at the index given by the depth just increased. The
      // closing branch clears the same bit before lowering the depth, so a level opened later by
      // '(' does not inherit it.
      if (c == '[') x->bracketBits |= 1u << (x->depth - 1);
      if ((st = x->put(c)) != stOk) return st;
      ++x->p;
      continue;
    }

    if (c == ')' || c == ']' || c == '}') {
      // At depth 0 this ')' closes the parameter list and not the expression. It is left unread
      // for parseFunctionHeader, which looks for it after the default.
      if (x->headerDefault && x->depth == 0 && c == ')') {
        x->ended = ')';
        return stOk;
      }
      if (x->depth == 0)
        return c == ')' ? stUnexpectedRightPar : c == ']' ? stUnexpectedRightBracket : stUnexpectedRightBrace;
      // Blanks before ']' have already produced a comma: "[1 2 ]" stands as "[1,2," at this point.
      // Removing the last separator gives "[1,2]" instead of an empty last element.
      if (c == ']' && (x->last() == ',' || x->last() == ';')) --x->o;
      x->bracketBits &= ~(1u << (x->depth - 1));
      --x->depth;
      if ((st = x->put(c)) != stOk) return st;
      ++x->p;
      continue;
    }

    if (c == ',' || c == ';') {
      if (x->depth == 0) {
        x->ended = c;
        // A normal statement consumes its separator. In a function header it is left in place,
        // because parseFunctionHeader needs the ',' to go on to the next parameter.
        if (!x->headerDefault) ++x->p;
        return stOk;
      }
      // Merges separators within a matrix. In "[1 ; 2]" the blank has already written ',', which
      // is replaced by ';' to give "[1;2]"; a separator that follows a ';' is dropped, so "[1;,2]"
      // gives the same text.
      if (x->bracketBits != 0) {
        const char l = x->last();
        if (l == ';') {
          ++x->p;
          continue;
        }
        if (l == ',') {
          x->out[x->o - 1] = c;
          ++x->p;
          continue;
        }
      }
      if (c == ',' && x->inTargetList()) ++x->commas;
      if ((st = x->put(c)) != stOk) return st;
      ++x->p;
      continue;
    }

    // The first assignment '=' separates the targets from the expression. The neighbours are
    // checked to leave comparisons alone: "<=", ">=" and "~=" fail on prev, and "==" fails on next
    // for its first '=' and on prev for its second.
    if (c == '=' && x->wantTargets && !x->split && x->o > 0) {
      const char prev = x->out[x->o - 1];
      const char next = x->p + 1 < x->len ? x->t[x->p + 1] : 0;
      if (prev != '<' && prev != '>' && prev != '=' && prev != '~' && next != '=') {
        x->split = true;
        x->length1 = x->o;
        // Text 2 must begin on a word boundary, where finishRecord and the readers of the record
        // look for it. For "ab = 3" length1 is 2, two zero bytes are added and the expression
        // starts at byte 4.
        const int32_t start = (x->o + 3) & ~3;
        while (x->o < start)
          if ((st = x->put(0)) != stOk) return st;
        x->exprStart = start;
        ++x->p;
        continue;
      }
    }

    // A '.' may start a continuation, which is why it goes through handleBlanks too; a decimal
    // point or a field access comes back from there copied unchanged.
    if (isBlankChar(c) || isLineEndChar(c) || c == '%' || c == '.' ||
        (c == '/' && x->p + 1 < x->len && (x->t[x->p + 1] == '/' || x->t[x->p + 1] == '*'))) {
      bool stop = false;
      if ((st = handleBlanks(x, &stop)) != stOk) return st;
      if (stop) return stOk;
      continue;
    }

    if ((st = x->put(c)) != stOk) return st;
    ++x->p;
  }
  x->ended = 0;
  return stOk;
}

// Sets up an Extractor and hands back its results. A null count means that no targets are wanted:
// '=' is then copied like other characters and the whole output is text 2.
int32_t extractInto(EngineContext* ctx, const char* text, int32_t length, int32_t* position, char* output,
                    int32_t outputCapacity, int32_t* length2, int32_t* count, int32_t* length1, int32_t* line,
                    char* ended, bool headerDefault) {
  Extractor x{};
  x.ctx = ctx;
  x.t = text;
  x.len = length;
  x.p = *position;
  x.out = output;
  x.cap = outputCapacity > 0 ? outputCapacity : 0;
  x.line = line;
  x.wantTargets = count != nullptr;
  x.headerDefault = headerDefault;
  // The position is passed back even if the extraction fails, so the caller can see how far the
  // text was read.
  const int32_t st = runExtractor(&x);
  *position = x.p;
  if (st != stOk) return st;
  if (x.split) {
    if (length1 != nullptr) *length1 = x.length1;
    if (count != nullptr) *count = x.commas + 1;
    *length2 = x.o - x.exprStart;
  } else {
    if (length1 != nullptr) *length1 = 0;
    // Without a split, count 0 tells an expression without assignment from one with a single
    // target, for which it is 1.
    if (count != nullptr) *count = 0;
    *length2 = x.o;
  }
  if (ended != nullptr) *ended = x.ended;
  return stOk;
}

// ---------------------------------------------------------------------------
// Pass 1 state

struct Pass1 {
  EngineContext* ctx;
  const char* t;
  int32_t len;
  int32_t p;
  int32_t line;
  int32_t* records;
  int32_t recordCapacity;
  // Words of records already completed. The record being built lies just behind them and becomes
  // part of the output when finishRecord advances this value.
  int32_t used;
  bool hasHeader;
  // True from the start of a function text until its "function" or "define" has been read; while
  // it holds, ordinary statements are refused.
  bool headerExpected;
  bool constantDone;  // a define's expression has been read
  int16_t* header;
  int32_t headerCapacity;
  // Names found so far. For a function this is scratch space inside the header buffer, otherwise
  // the caller's own table, whose existing entries remain known.
  char* names;
  int32_t nameCount;
  int32_t nameCapacity;
  // Line where the current statement begins. It is kept apart from line, which runs ahead while a
  // statement with continuations or a matrix of several lines is read.
  int32_t statementLine;
  int32_t statementFunction;
};

// Free bytes for the texts of a record at the current end.
int32_t recordTextCapacity(const Pass1* ps) {
  // Computed in 64 bits and clamped so that the byte count fits in int32_t: 0x1fffffff words are
  // 0x7ffffffc bytes. The result is a multiple of 4, so a text that fits also leaves room for its
  // padding.
  const int64_t words = int64_t(ps->recordCapacity) - ps->used - kStatementRecordWords;
  if (words <= 0) return 0;
  return words > 0x1fffffff ? 0x7ffffffc : int32_t(words * 4);
}

StatementRecord* currentRecord(Pass1* ps) { return reinterpret_cast<StatementRecord*>(ps->records + ps->used); }
char* currentRecordText(Pass1* ps) {
  return reinterpret_cast<char*>(ps->records + ps->used + kStatementRecordWords);
}

// Completes the record at the end and makes it part of the output.
void finishRecord(Pass1* ps, int32_t kind, int32_t count, int32_t length1, int32_t length2) {
  // The texts must already be in place behind the record head, since only the fields and the
  // padding are written here.
  StatementRecord* r = currentRecord(ps);
  r->kind = kind;
  r->line = ps->statementLine;
  r->count = count;
  r->length1 = length1;
  r->length2 = length2;
  // Zero the padding of the texts, so that records compare byte for byte.
  char* t1 = currentRecordText(ps);
  for (int32_t k = length1; k < 4 * statementTextWords(length1); ++k) t1[k] = 0;
  char* t2 = t1 + 4 * statementTextWords(length1);
  for (int32_t k = length2; k < 4 * statementTextWords(length2); ++k) t2[k] = 0;
  // Must come last: the size is computed from the lengths stored above, and once used has moved,
  // currentRecord and currentRecordText refer to the next record.
  ps->used += statementRecordWords(r);
}

int32_t plainRecord(Pass1* ps, int32_t kind) {
  if (ps->recordCapacity - ps->used < kStatementRecordWords) return stCompOutOfMemory;
  finishRecord(ps, kind, 0, 0, 0);
  return stOk;
}

// A record whose text 2 is given.
int32_t textRecord(Pass1* ps, int32_t kind, const char* text2, int32_t length2) {
  if (ps->recordCapacity - ps->used < kStatementRecordWords || recordTextCapacity(ps) < length2)
    return stCompOutOfMemory;
  std::memcpy(currentRecordText(ps), text2, size_t(length2));
  finishRecord(ps, kind, 0, 0, length2);
  return stOk;
}

// An expression statement's texts extracted from the source into the record.
int32_t extractRecord(Pass1* ps, int32_t* position, bool targets, int32_t* count, int32_t* length1,
                      int32_t* length2, char* ended, bool headerDefault) {
  // The record head is checked separately because recordTextCapacity returns 0 both when there is
  // no room for the head and when there is room for the head alone.
  if (ps->recordCapacity - ps->used < kStatementRecordWords) return stExprTooLarge;
  *count = 0;
  *length1 = 0;
  return extractInto(ps->ctx, ps->t, ps->len, position, currentRecordText(ps), recordTextCapacity(ps), length2,
                     targets ? count : nullptr, targets ? length1 : nullptr, &ps->line, ended, headerDefault);
}

// Enters the assignment targets of text 1 into the variable table.
int32_t registerTargets(Pass1* ps, const char* text, int32_t length) {
  // Walks the normalised text 1, looking up one name per turn and then passing over whatever
  // belongs to it. For "[a,b(2).c]" it enters a and b: "(2)" is passed by depth, ".c" as a field,
  // and ']' ends the walk. The list "a,b" of a declaration works the same way without a bracket.
  int32_t p = 0;
  if (p < length && (text[p] == '[' || text[p] == '(')) ++p;
  while (p < length) {
    int32_t st = lookupVariable(text, length, &p, ps->names, &ps->nameCount, ps->nameCapacity, false, nullptr,
                                nullptr, ps->ctx);
    if (st != stOk) return st;
    // What follows the target at depth 0: blanks, ',', indices and fields.
    int32_t depth = 0;
    // Strings can occur in indices, as in s(')'); a bracket inside one must not change the depth.
    bool inString = false;
    while (p < length) {
      const char c = text[p];
      if (inString) {
        if (c == '\'' && text[p - 1] != '\\') inString = false;
        ++p;
        continue;
      }
      if (c == '\'' && !(p > 0 && (quoteIsTranspose(text[p - 1]) || text[p - 1] == '\\'))) {
        inString = true;
        ++p;
        continue;
      }
      if (c == '(' || c == '{') {
        ++depth;
        ++p;
        continue;
      }
      // Inside an index everything except nested brackets and strings is passed over, so variables
      // used there are not entered as targets.
      if (depth > 0) {
        if (c == ')' || c == '}') --depth;
        ++p;
        continue;
      }
      if (isBlankChar(c) || c == ',') {
        ++p;
        continue;
      }
      // A field name is consumed with its dot; otherwise the loop would stop and c of "b.c" would
      // not be recognised as part of b.
      if (c == '.' && p + 1 < length && isNameStart(text[p + 1])) {
        ++p;
        while (p < length && isNameChar(text[p])) ++p;
        continue;
      }
      break;
    }
    if (p >= length || !isNameStart(text[p])) break;
  }
  return stOk;
}

void enterStatement(Pass1* ps) {
  ps->statementLine = ps->line;
  ps->ctx->errorLine = ps->line;
  // As pass 2 does: the active frame names the statement being compiled, so
  // that an error raised while reading it carries this location.
  if (FrameRecord* frame = currentFrame(ps->ctx)) {
    frame->line = ps->line;
    frame->functionId = ps->statementFunction;
  }
}

// Skips a function definition: up to the next line that starts with
// "endfunction" (past that keyword), or to the end of the text.
void skipDefinition(Pass1* ps) {
  int32_t p = ps->p;
  while (p < ps->len) {
    if (!isLineEndChar(ps->t[p])) {
      ++p;
      continue;
    }
    // "\r\n" is stepped over as a unit so that it counts as one line.
    if (ps->t[p] == '\r' && p + 1 < ps->len && ps->t[p + 1] == '\n') ++p;
    ++p;
    ++ps->line;
    int32_t q = p;
    while (q < ps->len && isBlankChar(ps->t[q])) ++q;
    // Tested at the first non-blank of a line, so the word elsewhere in a line does not end the
    // skipping. On a mismatch p remains at the start of the line and the search goes on from
    // there.
    if (matchKeyword(ps->t, ps->len, &q, "endfunction")) {
      ps->p = q;
      return;
    }
  }
  ps->p = p;
}

// Skips the rest of the statement up to a line end or ';' (left in place).
void skipToLineEndOrSemicolon(Pass1* ps) {
  while (ps->p < ps->len && !isLineEndChar(ps->t[ps->p]) && ps->t[ps->p] != ';') ++ps->p;
}

// Skips to the end of the line (left in place).
void skipToLineEnd(Pass1* ps) {
  while (ps->p < ps->len && !isLineEndChar(ps->t[ps->p])) ++ps->p;
}

// Blanks, comments and continuations within a header: true when the
// statement ends there (a line end passed, the end of the text, ',' or ';').
bool headerBlanks(Pass1* ps, int32_t* q) {
  // The character test below relies on skipBlanks reporting the end of the text as a statement
  // end; otherwise it would read past the text.
  if (skipBlanks(ps->ctx, ps->t, ps->len, q, false, &ps->line) == skStatementEnd) return true;
  return ps->t[*q] == ',' || ps->t[*q] == ';';
}

// Reads a function or class name at *q (letter or '_' first).
int32_t readFunctionName(Pass1* ps, int32_t* q) {
  if (*q >= ps->len || !isNameStart(ps->t[*q])) return stBadFunHeader;
  const int32_t start = *q;
  while (*q < ps->len && isNameChar(ps->t[*q])) ++*q;
  if (*q - start > kMaxNameLength) return raiseError(ps->ctx, stNameTooLong, -1, 0, *q - start, ps->t + start);
  return stOk;
}

int32_t writeDefaultRecords(Pass1* ps, int32_t inputNumber, int32_t nameStart, int32_t* q) {
  // Turns a default value into three records. For the second input of "function f(a, b = 3)" they
  // are an if with the condition "nargin<2", the undisplayed assignment b = 3, and an end.
  char condition[24] = "nargin<";
  int32_t n = 7;
  char digits[12];
  int32_t d = 0;
  int32_t v = inputNumber;
  // Digits come out lowest first and are copied back in reverse. The prefix of 7 characters and at
  // most 10 digits fit in the 24 bytes; no final zero is needed, as the length is passed on.
  do {
    digits[d++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (d > 0) condition[n++] = digits[--d];
  int32_t st = textRecord(ps, skIf, condition, n);
  if (st != stOk) return st;
  int32_t count = 0, length1 = 0, length2 = 0;
  // Extraction starts again at the parameter's name, not at the value, so that the name becomes
  // text 1, the assignment's target.
  int32_t p = nameStart;
  st = extractRecord(ps, &p, true, &count, &length1, &length2, nullptr, true);
  if (st != stOk) return st;
  finishRecord(ps, skExpression, count, length1, length2);
  *q = p;
  return plainRecord(ps, skEnd);
}

// The "function" statement, *q just past the keyword.
int32_t parseFunctionHeader(Pass1* ps, int32_t* position) {
  // Header words: h[0] flags, h[1] number of variables (filled in by parseStatements at the end),
  // h[2] number of inputs, h[3] number of outputs, and from h[4] on the variable index of each
  // input. Outputs are entered first and in order, ahead of the inputs.
  int16_t* h = ps->header;
  h[0] = h[1] = h[2] = h[3] = 0;
  ps->nameCount = 0;
  int32_t q = *position;
  if (headerBlanks(ps, &q)) return stMissingFunName;

  int32_t st = stOk;
  int32_t nout = 0;
  bool lastVarargout = false;
  const char open = ps->t[q];
  if (open == '[' || open == '(') {
    const char close = open == '[' ? ']' : ')';
    ++q;
    for (;;) {
      if (skipBlanks(ps->ctx, ps->t, ps->len, &q, false, &ps->line) == skStatementEnd) return stBadFunHeader;
      if (ps->t[q] == close) {
        ++q;
        break;
      }
      // The comma between outputs is optional, so "[a b]" and "[a,b]" are equal. A name has to
      // follow a comma, which makes "[a,]" an error.
      if (nout > 0 && ps->t[q] == ',') {
        ++q;
        if (skipBlanks(ps->ctx, ps->t, ps->len, &q, false, &ps->line) == skStatementEnd) return stBadFunHeader;
      }
      if (!isNameStart(ps->t[q])) return stBadFunHeader;
      // Checked on the name after it: varargout is accepted as the last output only.
      if (lastVarargout) return stMisplacedVarargout;
      int32_t kind = vkNone;
      st = lookupVariable(ps->t, ps->len, &q, ps->names, &ps->nameCount, ps->nameCapacity, true, nullptr, &kind,
                          ps->ctx);
      if (st != stOk) return st;
      if (kind == vkVarargin) return stMisplacedVarargin;
      lastVarargout = kind == vkVarargout;
      ++nout;
    }
    if (headerBlanks(ps, &q) || ps->t[q] != '=' || (q + 1 < ps->len && ps->t[q + 1] == '=')) return stBadFunHeader;
    ++q;
    if (headerBlanks(ps, &q)) return stBadFunHeader;
    if ((st = readFunctionName(ps, &q)) != stOk) return st;
  } else {
    if (!isNameStart(open)) return stBadFunHeader;
    // With no bracket, the first name is either an output, as in "y = f(x)", or the function
    // itself, as in "f(x)". Only a single '=' behind it tells which, hence the look ahead from e
    // while q stays at the name.
    int32_t e = q;
    while (e < ps->len && isNameChar(ps->t[e])) ++e;
    int32_t after = e;
    // A look ahead: lines are counted when the text is really read.
    const int32_t line = ps->line;
    const bool ended = headerBlanks(ps, &after);
    ps->line = line;
    if (!ended && ps->t[after] == '=' && !(after + 1 < ps->len && ps->t[after + 1] == '=')) {
      // A single output.
      int32_t kind = vkNone;
      st = lookupVariable(ps->t, ps->len, &q, ps->names, &ps->nameCount, ps->nameCapacity, true, nullptr, &kind,
                          ps->ctx);
      if (st != stOk) return st;
      if (kind == vkVarargin) return stMisplacedVarargin;
      lastVarargout = kind == vkVarargout;
      nout = 1;
      q = e;
      // Reads the blanks before '=' a second time, now for good, so that the line count restored
      // above advances. The result can be ignored because the look ahead has already found the
      // '='.
      headerBlanks(ps, &q);
      ++q;
      if (headerBlanks(ps, &q)) return stBadFunHeader;
      if ((st = readFunctionName(ps, &q)) != stOk) return st;
    } else {
      // The function name itself (or a class): no variable.
      if ((st = readFunctionName(ps, &q)) != stOk) return st;
    }
  }
  // "class::name"
  if (q + 1 < ps->len && ps->t[q] == ':' && ps->t[q + 1] == ':') {
    q += 2;
    if ((st = readFunctionName(ps, &q)) != stOk) return st;
  }
  // The count includes varargout itself; the flag tells that the last output is the variable one.
  h[3] = int16_t(nout);
  if (lastVarargout) h[0] = int16_t(h[0] | cbVarargout);

  // Inputs.
  int32_t nin = 0;
  // A header without a parameter list is complete here. A separate position is used because q must
  // not move unless something else follows the name.
  int32_t afterName = q;
  if (headerBlanks(ps, &afterName)) {
    *position = afterName;
    return stOk;
  }
  q = afterName;
  if (ps->t[q] != '(') return stBadFunHeader;
  ++q;
  if (skipBlanks(ps->ctx, ps->t, ps->len, &q, false, &ps->line) == skStatementEnd) return stBadFunHeader;
  if (ps->t[q] == ')') {
    *position = q + 1;
    return stOk;
  }
  for (;;) {
    if (skipBlanks(ps->ctx, ps->t, ps->len, &q, false, &ps->line) == skStatementEnd) return stBadFunHeader;
    if (!isNameStart(ps->t[q])) return stBadFunHeader;
    const int32_t nameStart = q;
    int32_t index = 0, kind = vkNone;
    st = lookupVariable(ps->t, ps->len, &q, ps->names, &ps->nameCount, ps->nameCapacity, false, &index, &kind,
                        ps->ctx);
    if (st != stOk) return st;
    if (kind == vkVarargout) return stMisplacedVarargout;
    // Compares with the earlier inputs instead of rejecting a name already in the table, since an
    // input may also be an output: "function x = f(x)" is valid, "function f(x, x)" is not.
    const int16_t* inputs = h + 4;
    for (int32_t j = 0; j < nin; ++j)
      if (inputs[j] == index) return stReusedVarName;
    h[4 + nin] = int16_t(index);
    ++nin;
    h[2] = int16_t(nin);
    if (skipBlanks(ps->ctx, ps->t, ps->len, &q, false, &ps->line) == skStatementEnd) return stBadFunHeader;
    // The default ends at an unread ',' or ')', so the separator tests below apply equally with
    // and without one.
    if (ps->t[q] == '=' && !(q + 1 < ps->len && ps->t[q + 1] == '=')) {
      if ((st = writeDefaultRecords(ps, nin, nameStart, &q)) != stOk) return st;
      if (skipBlanks(ps->ctx, ps->t, ps->len, &q, false, &ps->line) == skStatementEnd) return stBadFunHeader;
    }
    if (ps->t[q] == ',') {
      // varargin has to be the last input, so a comma behind it is an error; the flag is set when
      // ')' follows.
      if (kind == vkVarargin) return stMisplacedVarargin;
      ++q;
      continue;
    }
    if (ps->t[q] == ')') {
      ++q;
      if (kind == vkVarargin) h[0] = int16_t(h[0] | cbVarargin);
      break;
    }
    return stBadFunHeader;
  }
  *position = q;
  return stOk;
}

// The "define" statement, *position just past the keyword.
int32_t parseConstantDefinition(Pass1* ps, int32_t* position) {
  int16_t* h = ps->header;
  h[0] = int16_t(cbConstant);
  h[1] = h[2] = h[3] = 0;
  ps->nameCount = 0;
  ps->nameCapacity = 0;  // a constant has no variables
  int32_t q = *position;
  if (headerBlanks(ps, &q) || !isNameStart(ps->t[q])) return stBadDefinition;
  const int32_t start = q;
  while (q < ps->len && isNameChar(ps->t[q])) ++q;
  if (q - start > kMaxNameLength) return raiseError(ps->ctx, stNameTooLong, -1, 0, q - start, ps->t + start);
  if (headerBlanks(ps, &q) || ps->t[q] != '=' || (q + 1 < ps->len && ps->t[q + 1] == '=')) return stBadDefinition;
  ++q;
  // The constant's expression: kind 1 whatever ends it.
  int32_t count = 0, length1 = 0, length2 = 0;
  // Extracted without targets, so an '=' inside the expression is not taken for a second
  // assignment.
  int32_t st = extractRecord(ps, &q, false, &count, &length1, &length2, nullptr, false);
  if (st != stOk) return st;
  finishRecord(ps, skExpressionShown, 0, 0, length2);
  *position = q;
  return stOk;
}

int32_t parseDeclaration(Pass1* ps, int32_t kind) {
  if (kind == skPersistent) {
    if (!ps->hasHeader) return stUnexpectedPersistent;
    if (!ps->ctx->emitLineInfo) return stNotSupported;
  }
  if (ps->recordCapacity - ps->used < kStatementRecordWords) return stCompOutOfMemory;
  // The names are gathered as text 1, joined by commas whatever blanks separated them: "global a
  // b" gives "a,b" with count 2. That is the form registerTargets reads afterwards.
  char* out = currentRecordText(ps);
  const int32_t cap = recordTextCapacity(ps);
  int32_t o = 0, count = 0;
  for (;;) {
    int32_t q = ps->p;
    if (skipBlanks(ps->ctx, ps->t, ps->len, &q, false, &ps->line) == skStatementEnd) {
      ps->p = q;
      break;
    }
    ps->p = q;
    const char c = ps->t[q];
    // The separator is left unread and the loop in parseStatements passes over it before the next
    // statement.
    if (c == ',' || c == ';') break;
    // The offending character is reported by its code, taken as unsigned so that bytes above 127
    // do not become negative.
    if (!isNameStart(c)) return raiseError(ps->ctx, stUnrecognizedToken, -1, 0, int32_t(uint8_t(c)), nullptr);
    if (count > 0) {
      if (o >= cap) return stCompOutOfMemory;
      out[o++] = ',';
    }
    while (ps->p < ps->len && isNameChar(ps->t[ps->p])) {
      if (o >= cap) return stCompOutOfMemory;
      out[o++] = ps->t[ps->p++];
    }
    ++count;
  }
  finishRecord(ps, kind, count, o, 0);
  return stOk;
}

// Kinds whose keyword must end the statement.
int32_t lonelyKeyword(Pass1* ps, int32_t kind) {
  int32_t q = ps->p;
  // Something left on the line, as in "break x", is an error here instead of being compiled as a
  // statement of its own.
  if (skipBlanks(ps->ctx, ps->t, ps->len, &q, true, &ps->line) != skStatementEnd) return stUnexpectedExpr;
  ps->p = q;
  return plainRecord(ps, kind);
}

int32_t conditionStatement(Pass1* ps, int32_t kind) {
  int32_t q = ps->p;
  // Catches a bare "if" or "while" before extraction, which would accept an empty text.
  if (skipBlanks(ps->ctx, ps->t, ps->len, &q, true, &ps->line) == skStatementEnd) return stMissingExpr;
  int32_t count = 0, length1 = 0, length2 = 0;
  // No targets are requested, so a condition leaves count 0 and enters no variable.
  int32_t st = extractRecord(ps, &q, false, &count, &length1, &length2, nullptr, false);
  ps->p = q;
  if (st != stOk) return st;
  finishRecord(ps, kind, 0, 0, length2);
  return stOk;
}

int32_t expressionStatement(Pass1* ps) {
  int32_t count = 0, length1 = 0, length2 = 0;
  char ended = 0;
  int32_t st;
  // Command syntax is tried first because extraction would reject "hold on" as two names in a row.
  if (isCommandSyntax(ps->t, ps->len, ps->p)) {
    if (ps->recordCapacity - ps->used < kStatementRecordWords) return stCompOutOfMemory;
    st = commandSyntaxArgs(ps->ctx, ps->t, ps->len, &ps->p, currentRecordText(ps), recordTextCapacity(ps), &length2,
                           &ps->line, &ended);
  } else {
    st = extractRecord(ps, &ps->p, true, &count, &length1, &length2, &ended, false);
  }
  if (st != stOk) return st;
  // Only ';' suppresses the display; a comma, a line end, a displayed block and the end of the
  // text all leave the result shown.
  const int32_t kind = ended == ';' ? skExpression : skExpressionShown;
  finishRecord(ps, kind, count, length1, length2);
  return stOk;
}

struct ControlKeyword {
  const char* word;
  int32_t kind;
};
// Searched in order by parseOneStatement after the words that concern definitions. An entry added
// here also needs a case in the switch there, or the keyword would fall through to
// expressionStatement.
const ControlKeyword kControlKeywords[] = {
    {"if", skIf},
    {"elseif", skElseif},
    {"else", skElse},
    {"end", skEnd},
    {"switch", skSwitch},
    {"case", skCase},
    {"otherwise", skOtherwise},
    {"while", skWhile},
    {"break", skBreak},
    {"continue", skContinue},
    {"for", skFor},
    {"repeat", skRepeat},
    {"until", skUntil},
    {"return", skReturn},
    {"try", skTry},
    {"catch", skCatch},
    {"global", skGlobal},
    {"persistent", skPersistent},
};

// One statement at ps->p. *stop is set when the text being compiled ends
// there (a following header, or endfunction).
int32_t parseOneStatement(Pass1* ps, bool allowNextFunction, bool skipDefinitions, bool* stop) {
  const char* t = ps->t;
  const int32_t len = ps->len;
  // The tests below share q, which depends on matchKeyword leaving it unchanged when the word does
  // not match. ps->p is moved once a branch has decided to consume the keyword.
  int32_t q = ps->p;

  if (matchKeyword(t, len, &q, "function")) {
    // Three readings of "function": the awaited header of this text, a definition to skip when
    // plain statements are compiled, or the start of the next function, where this text ends.
    if (ps->headerExpected && !ps->constantDone) {
      ps->p = q;
      int32_t st = parseFunctionHeader(ps, &ps->p);
      if (st != stOk) return st;
      ps->headerExpected = false;
      return stOk;
    }
    if (!ps->hasHeader && skipDefinitions) {
      ps->p = q;
      skipDefinition(ps);
      return stOk;
    }
    if (allowNextFunction) {
      *stop = true;
      return stOk;
    }
    return stUnexpectedFunHeader;
  }
  if (matchKeyword(t, len, &q, "endfunction")) {
    // In a function text it ends the function like a following header.
    if (ps->hasHeader && !ps->headerExpected) {
      *stop = true;
      return stOk;
    }
    return stUnexpectedEndFunction;
  }
  if (matchKeyword(t, len, &q, "define")) {
    if (ps->headerExpected) {
      ps->p = q;
      int32_t st = parseConstantDefinition(ps, &ps->p);
      if (st != stOk) return st;
      ps->headerExpected = false;
      ps->constantDone = true;
      return stOk;
    }
    if (!ps->hasHeader && skipDefinitions) {
      ps->p = q;
      skipToLineEnd(ps);
      return stOk;
    }
    if (allowNextFunction) {
      *stop = true;
      return stOk;
    }
    return stUnexpectedConstDef;
  }
  // "public" and "private" only mark the functions that follow.
  if (matchKeyword(t, len, &q, "public") || matchKeyword(t, len, &q, "private")) {
    ps->p = q;
    return stOk;
  }
  // Placed after the tests for definitions, "endfunction", "public" and "private", which are
  // permitted before the header or have their own errors; other statements before a header or
  // after a define are refused.
  if (ps->headerExpected || ps->constantDone) return stExpectedFunHeader;
  // These produce no record; their argument is passed over up to the line end or ';'.
  if (matchKeyword(t, len, &q, "use") || matchKeyword(t, len, &q, "useifexists")) {
    ps->p = q;
    skipToLineEndOrSemicolon(ps);
    return stOk;
  }
  if (matchKeyword(t, len, &q, "include")) return stIncludeNotPermitted;

  for (const ControlKeyword& k : kControlKeywords) {
    if (!matchKeyword(t, len, &q, k.word)) continue;
    ps->p = q;
    switch (k.kind) {
      case skIf:
      case skElseif:
      case skSwitch:
      case skCase:
      case skWhile:
      case skUntil: return conditionStatement(ps, k.kind);
      case skFor: {
        int32_t count = 0, length1 = 0, length2 = 0;
        int32_t st = extractRecord(ps, &ps->p, true, &count, &length1, &length2, nullptr, false);
        if (st != stOk) return st;
        // A loop needs one assigned variable: "for i = 1:10" gives text 1 "i" and text 2 "1:10"
        // with count 1, while an expression without '=' has count 0 and is rejected.
        if (count != 1) return stBadForAssignment;
        finishRecord(ps, skFor, count, length1, length2);
        return stOk;
      }
      case skElse:
      case skOtherwise:
      case skRepeat:
      case skTry:
      case skCatch: return plainRecord(ps, k.kind);  // another statement may follow on the line
      case skEnd:
      case skBreak:
      case skContinue:
      case skReturn: return lonelyKeyword(ps, k.kind);
      case skGlobal:
      case skPersistent: return parseDeclaration(ps, k.kind);
      default: break;
    }
  }
  return expressionStatement(ps);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces

int32_t extractExpression(EngineContext* ctx, const char* text, int32_t length, int32_t* position, char* output,
                          int32_t outputCapacity, int32_t* length2, int32_t* count, int32_t* length1, int32_t* line,
                          char* ended) {
  return extractInto(ctx, text, length, position, output, outputCapacity, length2, count, length1, line, ended,
                     false);
}

// Decides from the text alone, without knowing whether the first word is a variable. "hold on" is
// a command and "x = 3" is not, since '=' cannot start an argument.
bool isCommandSyntax(const char* text, int32_t length, int32_t position) {
  int32_t p = position;
  if (p < 0 || p >= length || !isNameStart(text[p])) return false;
  while (p < length && isNameChar(text[p])) ++p;
  if (p >= length || !isBlankChar(text[p])) return false;
  while (p < length && isBlankChar(text[p])) ++p;
  if (p >= length) return false;
  const char c = text[p];
  if (isLineEndChar(c) || c == '%' || (c == '/' && p + 1 < length && (text[p + 1] == '/' || text[p + 1] == '*')))
    return false;
  // A continuation is no argument.
  if (c == '.' && length - p >= 3 && text[p + 1] == '.' && text[p + 2] == '.') return false;
  // Handled before the list of argument starts, which leaves '+' out: "x +y" is therefore an
  // expression, and the lone '+' is a command.
  if (c == '+') {
    // A lone '+' ending the statement (format +): an operator with nothing
    // after it could only be a syntax error.
    int32_t q = p + 1;
    while (q < length && isBlankChar(text[q])) ++q;
    return q >= length || isLineEndChar(text[q]) || text[q] == ',' || text[q] == ';' || text[q] == '%' ||
           (text[q] == '/' && q + 1 < length && (text[q + 1] == '/' || text[q + 1] == '*'));
  }
  if (!(isNameChar(c) || c == '.' || c == '/' || c == '-' || c == ':' || c == '*' || isHighByte(c))) return false;
  // The first argument must contain a name character. This keeps "x - y" an expression, because
  // its first word is just "-", whereas "x -y" is read as a command with the argument "-y".
  for (int32_t q = p; q < length && !isBlankChar(text[q]) && !isLineEndChar(text[q]); ++q)
    if (isNameChar(text[q]) || isHighByte(text[q])) return true;
  return false;
}

int32_t commandSyntaxArgs(EngineContext* ctx, const char* text, int32_t length, int32_t* position, char* output,
                          int32_t outputCapacity, int32_t* outputLength, int32_t* line, char* ended) {
  // Rewrites a command as a call with string arguments: "format long g;" becomes
  // "format('long','g')" with ';' as the ending character. Without arguments the bare name is
  // left.
  int32_t p = *position;
  int32_t o = 0;
  char endChar = 0;
  bool arguments = false;
  auto put = [&](char c) -> bool {
    if (o >= outputCapacity - 5) return false;
    output[o++] = c;
    return true;
  };
  auto putText = [&](const char* s) -> bool {
    for (; *s != 0; ++s)
      if (!put(*s)) return false;
    return true;
  };
  while (p < length && isNameChar(text[p]))
    if (!put(text[p++])) return stCompOutOfMemory;
  while (p < length) {
    const char c = text[p];
    if (c == ',' || c == ';') {
      endChar = c;
      ++p;
      break;
    }
    if (isBlankChar(c) || isLineEndChar(c)) {
      int32_t q = p;
      const int32_t r = skipBlanks(ctx, text, length, &q, false, line);
      p = q;
      if (p >= length) break;
      if (r == skStatementEnd) {
        endChar = '\n';
        break;
      }
      // Looked for after the blanks, so that "hold on ;" does not gain an empty last argument.
      if (text[p] == ',' || text[p] == ';') {
        endChar = text[p++];
        break;
      }
      // Written when a further argument is certain to follow. The first one opens the call; later
      // ones close the previous string and open the next.
      if (!putText(arguments ? "','" : "('")) return stCompOutOfMemory;
      arguments = true;
      continue;
    }
    // The argument ends up in a quoted string, so quotes and backslashes get a backslash to be
    // read back as themselves.
    if (c == '\'' || c == '\\')
      if (!put('\\')) return stCompOutOfMemory;
    if (!put(c)) return stCompOutOfMemory;
    ++p;
  }
  if (arguments) {
    // The closing characters always fit: the last 5 bytes were kept free.
    output[o++] = '\'';
    output[o++] = ')';
  }
  *position = p;
  *outputLength = o;
  if (ended != nullptr) *ended = endChar;
  return stOk;
}

int32_t parseStatements(EngineContext* ctx, int32_t* records, int32_t recordsCapacity, int32_t* recordsUsed,
                        const char* text, int32_t length, bool allowNextFunction, int16_t* header,
                        int32_t headerCapacity, int32_t* codeLength, char* variableNames, int32_t* variableCount,
                        int32_t variableCapacity, bool hasHeader, bool skipDefinitions, int32_t firstLine) {
  if (recordsUsed != nullptr) *recordsUsed = 0;
  if (ctx == nullptr || (text == nullptr && length > 0) || length < 0 || recordsCapacity < 0 ||
      (records == nullptr && recordsCapacity > 0))
    return stBadArg;
  // The four fixed header words are written unconditionally below.
  if (hasHeader && (header == nullptr || headerCapacity < 4)) return stCompOutOfMemory;

  Pass1 ps{};
  ps.ctx = ctx;
  ps.t = text;
  ps.len = length;
  ps.line = firstLine;
  ps.records = records;
  ps.recordCapacity = recordsCapacity;
  ps.hasHeader = hasHeader;
  ps.headerExpected = hasHeader;
  ps.header = header;
  ps.headerCapacity = headerCapacity;
  ps.statementFunction = ctx->errorFunction;
  if (hasHeader) {
    header[0] = header[1] = header[2] = header[3] = 0;
    // The final place of the names depends on the number of inputs, unknown until the header is
    // read, so they are collected further on in the same buffer and moved at the end.
    ps.names = reinterpret_cast<char*>(header + headerScratchNamesWord(headerCapacity));
    ps.nameCount = 0;
    ps.nameCapacity = headerNameCapacity(headerCapacity);
  } else {
    ps.names = variableNames;
    ps.nameCount = variableCount != nullptr ? *variableCount : 0;
    ps.nameCapacity = variableCapacity;
  }

  int32_t st = stOk;
  for (;;) {
    skipBlanks(ctx, text, length, &ps.p, true, &ps.line);
    if (ps.p >= length) break;
    enterStatement(&ps);
    // Remembers where the new records begin: a statement may add none, one, or several, as a
    // header with default values does.
    const int32_t before = ps.used;
    bool stop = false;
    st = parseOneStatement(&ps, allowNextFunction, skipDefinitions, &stop);
    if (st != stOk || stop) break;
    // Assignment targets, loop variables and declared names are variables.
    if (ps.used > before) {
      const StatementRecord* r = reinterpret_cast<const StatementRecord*>(records + before);
      for (; reinterpret_cast<const int32_t*>(r) < records + ps.used; r = nextStatementRecord(r)) {
        const bool named = r->kind == skExpression || r->kind == skExpressionShown || r->kind == skFor ||
                           r->kind == skGlobal || r->kind == skPersistent;
        // The count test leaves out expressions without an assignment, whose text 1 is empty.
        // Registration waits until the statement has been read completely.
        if (named && r->count > 0 && (st = registerTargets(&ps, statementText1(r), r->length1)) != stOk) break;
      }
      // The break above leaves just the loop over the records; this one ends the pass.
      if (st != stOk) break;
    }
  }
  // Reached by a function text that is empty, or holds nothing but comments and words such as
  // "public".
  if (st == stOk && ps.headerExpected) {
    enterStatement(&ps);
    st = stExpectedFunHeader;
  }
  if (st != stOk) {
    // The error names the statement where it was found.
    ctx->errorLine = ps.statementLine;
    ctx->errorFunction = ps.statementFunction;
    // What was completed before the error is still reported, as are the variables entered in the
    // caller's table. For a function, h[1] remains 0.
    if (recordsUsed != nullptr) *recordsUsed = ps.used;
    if (!hasHeader && variableCount != nullptr) *variableCount = ps.nameCount;
    return st;
  }
  if (recordsUsed != nullptr) *recordsUsed = ps.used;
  if (hasHeader) {
    const int32_t nin = header[2];
    char* names = reinterpret_cast<char*>(header + 4 + nin);
    // Source and destination lie in the same buffer and may overlap, so memcpy would not do.
    std::memmove(names, ps.names, size_t(ps.nameCount) * kVariableNameBytes);
    header[1] = int16_t(ps.nameCount);
    // Length in 16-bit words: the fixed part, the input indices and 16 words per name. Two inputs
    // and three variables give 4 + 2 + 48 = 54, the position where the code can start.
    if (codeLength != nullptr) *codeLength = 4 + nin + 16 * ps.nameCount;
  } else if (variableCount != nullptr) {
    *variableCount = ps.nameCount;
  }
  return stOk;
}
