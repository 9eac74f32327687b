// The opcode property and mnemonic tables, and the operations on the
// instruction format.
#include "engine/opcodes.h"

#include "engine/status.h"

// {opcode, operandKind, operandCount, stackEffect, propertyFlags}
const OpcodePropertyRow kOpcodePropertyTable[kOpcodeCount] = {
    {0, 0, 0, 0x00, 1},  // nop
    {1, 0, 0, 0x01, 3},  // push0
    {2, 0, 0, 0x01, 3},  // push1
    {3, 0, 0, 0x01, 3},  // pushj
    {4, 0, 0, 0x01, 3},  // pushpi
    {5, 1, 1, 0xF1, 1},  // pushinf
    {6, 1, 1, 0xF1, 1},  // pushnan
    {7, 1, 1, 0xF1, 1},  // realmin (no name row)
    {8, 1, 1, 0xF1, 1},  // realmax (no name row)
    {9, 1, 1, 0xF1, 3},  // eps
    {10, 1, 1, 0xF1, 1},  // pushtrue
    {11, 1, 1, 0xF1, 1},  // pushfalse
    {12, 1, 1, -2, 3},  // pushrealint
    {13, 1, 1, -2, 3},  // pushintimag
    {14, 5, 1, -2, 3},  // -pushreal
    {15, 5, 1, -2, 3},  // -pushimag
    {16, 5, 1, -2, 3},  // -pushsinglereal
    {17, 5, 1, -2, 3},  // -pushsingleimag
    {18, 1, 1, -2, 3},  // pushint8
    {19, 1, 1, -2, 3},  // pushint16
    {20, 1, 1, -2, 3},  // pushint32
    {21, 1, 1, -2, 3},  // pushuint8
    {22, 1, 1, -2, 3},  // pushuint16
    {23, 1, 1, -2, 3},  // pushuint32
    {24, 3, 1, -2, 3},  // pushint32lit (no name row)
    {25, 3, 1, -2, 3},  // pushuint32lit (no name row)
    {26, 1, 1, -2, 3},  // pushint64 (no name row)
    {27, 1, 1, -2, 3},  // pushuint64 (no name row)
    {28, 4, 1, -2, 3},  // pushint64lit (no name row)
    {29, 4, 1, -2, 3},  // pushuint64lit (no name row)
    {30, 1, 3, -2, 1},  // pushintrange
    {31, 6, 1, -2, 1},  // -pushstring
    {32, 7, 1, -2, 1},  // pushwstring
    {33, 0, 0, -2, 1},  // pushvoid
    {34, 6, 1, -2, 0},  // -dispstring
    {35, 7, 1, -2, 0},  // -dispwstring
    {36, 0, 0, 0x10, 1},  // pop
    {37, 1, 2, 0xFF, 1},  // pickn
    {38, 1, 2, -2, 1},  // rolln
    {39, 0, 0, 0x10, 0},  // show
    {40, 1, 1, 0xF0, 0},  // format
    {41, 1, 1, 0xF1, 0},  // sprintf
    {42, 1, 2, 0xFF, 0},  // fprintf
    {43, 1, 1, 0x2F, 1},  // sscanf
    {44, 1, 2, 0xFF, 0},  // fscanf
    {45, 1, 1, 0xF1, 0},  // fgetl
    {46, 1, 1, 0xF1, 0},  // fgets
    {47, 1, 2, 0xFF, 0},  // fread
    {48, 1, 2, 0xFF, 1},  // sread
    {49, 1, 1, 0xF1, 0},  // fwrite
    {50, 1, 1, 0xF1, 1},  // swrite
    {51, 1, 1, 0xF1, 1},  // bwrite
    {52, 0, 0, 0x10, 0},  // fclose
    {53, 1, 2, 0xFF, 0},  // redirect
    {54, 0, 0, 0x10, 0},  // fflush
    {55, 1, 2, 0xFF, 0},  // fseek
    {56, 0, 0, 0x11, 0},  // ftell
    {57, 0, 0, 0x11, 0},  // feof
    {58, 0, 0, 0x00, 1},  // pushemptya
    {59, 0, 0, 0x21, 1},  // horzcat
    {60, 0, 0, 0x21, 1},  // vertcat
    {61, 1, 1, 0xF1, 1},  // cat
    {62, 1, 1, 0xF1, 1},  // makelist
    {63, 0, 0, 0x21, 1},  // addtolist
    {64, 1, 1, 0xF1, 1},  // prependtolist
    {65, 1, 1, 0xF1, 1},  // join
    {66, 1, 1, 0xF1, 1},  // cell
    {67, 0, 0, 0x11, 1},  // ndims
    {68, 1, 2, 0xFF, 1},  // size
    {69, 0, 0, 0x11, 3},  // length
    {70, 1, 1, 0xF1, 3},  // reshape
    {71, 0, 0, 0x11, 3},  // squeeze
    {72, 0, 0, 0x21, 1},  // permute
    {73, 0, 0, 0x21, 1},  // ipermute
    {74, 1, 1, 0xF1, 1},  // zeros
    {75, 1, 1, 0xF1, 1},  // ones
    {76, 1, 1, 0xF1, 1},  // eye
    {77, 1, 1, 0xF1, 0},  // rand
    {78, 1, 1, 0xF1, 0},  // randn
    {79, 0, 0, 0x11, 1},  // magic
    {80, 1, 1, 0xF1, 1},  // colon
    {81, 1, 1, 0xF1, 3},  // sub2ind
    {82, 1, 1, 0x2F, 1},  // ind2sub
    {83, 1, 2, -2, 0},  // global
    {84, 1, 1, -2, 0},  // clear
    {85, 1, 1, -2, 1},  // getvar
    {86, 0, 0, 0x21, 1},  // subsref
    {87, 1, 1, -2, 0},  // setvar
    {88, 0, 0, 0x31, 1},  // subsasgn
    {89, 1, 1, -2, 0},  // showvar
    {90, 1, 1, -2, 0},  // setshowvar
    {91, 1, 1, -2, 0},  // showwithvarname
    {92, 1, 1, -2, 0},  // inc
    {93, 1, 1, -2, 0},  // dec
    {94, 1, 1, -2, 0},  // clearop
    {95, 1, 1, -2, 1},  // -extractfield
    {96, 0, 0, 0x21, 1},  // extractindfield
    {97, 1, 2, -2, 1},  // extractmat
    {98, 1, 1, -2, 1},  // extractlistel
    {99, 1, 3, -2, 1},  // getexprbeg
    {100, 1, 3, -2, 1},  // getexprend
    {101, 1, 3, -2, 1},  // getexprrow (no name row)
    {102, 1, 3, -2, 1},  // getexprcol (no name row)
    {103, 1, 1, -2, 1},  // pushvarrefget
    {104, 1, 1, -2, 1},  // pushvarrefset
    {105, 0, 0, -2, 1},  // getvarfromref
    {106, 1, 2, -2, 1},  // getvarindfromref
    {107, 0, 0, -2, 0},  // setvarfromref
    {108, 1, 2, -2, 0},  // setvarindfromref
    {109, 1, 1, 0xF1, 1},  // nargin
    {110, 1, 1, 0xF1, 1},  // nargout
    {111, 1, 2, 0xFF, 3},  // deal
    {112, 0, 0, 0x01, 1},  // var2struct
    {113, 0, 0, 0x11, 3},  // uplus
    {114, 0, 0, 0x11, 3},  // uminus
    {115, 0, 0, 0x11, 3},  // conj
    {116, 0, 0, 0x21, 3},  // complex (no name row)
    {117, 0, 0, 0x11, 3},  // real
    {118, 0, 0, 0x11, 3},  // imag
    {119, 0, 0, 0x11, 3},  // abs
    {120, 0, 0, 0x11, 3},  // angle
    {121, 0, 0, 0x11, 3},  // sign
    {122, 0, 0, 0x11, 3},  // ctranspose
    {123, 0, 0, 0x11, 3},  // transpose
    {124, 0, 0, 0x11, 3},  // fliplr
    {125, 0, 0, 0x11, 3},  // flipud
    {126, 0, 0, 0x21, 3},  // flipdim
    {127, 1, 1, 0xF1, 3},  // rot90
    {128, 1, 2, 0xFF, 1},  // sort
    {129, 0, 0, 0x11, 3},  // unique
    {130, 0, 0, 0x11, 3},  // fix
    {131, 0, 0, 0x11, 3},  // floor
    {132, 0, 0, 0x11, 3},  // ceil
    {133, 0, 0, 0x11, 3},  // round
    {134, 0, 0, 0x11, 3},  // exp
    {135, 0, 0, 0x11, 3},  // expm1
    {136, 0, 0, 0x11, 3},  // log
    {137, 0, 0, 0x11, 3},  // log10
    {138, 0, 0, 0x11, 3},  // log1p
    {139, 0, 0, 0x11, 3},  // log2
    {140, 0, 0, 0x11, 3},  // sin
    {141, 0, 0, 0x11, 3},  // cos
    {142, 0, 0, 0x11, 3},  // tan
    {143, 0, 0, 0x11, 3},  // sec (no name row)
    {144, 0, 0, 0x11, 3},  // csc (no name row)
    {145, 0, 0, 0x11, 3},  // cot (no name row)
    {146, 0, 0, 0x11, 3},  // sinh
    {147, 0, 0, 0x11, 3},  // cosh
    {148, 0, 0, 0x11, 3},  // tanh
    {149, 0, 0, 0x11, 3},  // sech (no name row)
    {150, 0, 0, 0x11, 3},  // csch (no name row)
    {151, 0, 0, 0x11, 3},  // coth (no name row)
    {152, 0, 0, 0x11, 3},  // asin
    {153, 0, 0, 0x11, 3},  // acos
    {154, 0, 0, 0x11, 3},  // atan
    {155, 0, 0, 0x11, 3},  // asec (no name row)
    {156, 0, 0, 0x11, 3},  // acsc (no name row)
    {157, 0, 0, 0x11, 3},  // acot (no name row)
    {158, 0, 0, 0x21, 3},  // atan2
    {159, 0, 0, 0x11, 3},  // asinh
    {160, 0, 0, 0x11, 3},  // acosh
    {161, 0, 0, 0x11, 3},  // atanh
    {162, 0, 0, 0x11, 3},  // asech (no name row)
    {163, 0, 0, 0x11, 3},  // acsch (no name row)
    {164, 0, 0, 0x11, 3},  // acoth (no name row)
    {165, 0, 0, 0x11, 3},  // sinc
    {166, 0, 0, 0x11, 3},  // sqrt
    {167, 0, 0, 0x11, 3},  // det
    {168, 1, 1, 0xF1, 3},  // sum
    {169, 1, 1, 0xF1, 3},  // prod
    {170, 1, 1, 0xF1, 3},  // mean
    {171, 1, 1, 0xF1, 3},  // cov
    {172, 1, 1, 0xF1, 3},  // cumsum
    {173, 1, 1, 0xF1, 3},  // cumprod
    {174, 1, 1, 0xF1, 3},  // diag
    {175, 1, 1, 0xF1, 1},  // tril
    {176, 1, 1, 0xF1, 1},  // triu
    {177, 1, 1, 0xF1, 1},  // repmat
    {178, 0, 0, 0x11, 1},  // trace
    {179, 1, 1, 0xF1, 1},  // diff
    {180, 0, 0, 0x21, 1},  // kron
    {181, 0, 0, 0x11, 3},  // ischar
    {182, 0, 0, 0x11, 3},  // setstr
    {183, 1, 1, 0xF1, 1},  // char
    {184, 0, 0, 0x11, 3},  // double
    {185, 0, 0, 0x11, 3},  // single
    {186, 0, 0, 0x11, 3},  // int8
    {187, 0, 0, 0x11, 3},  // int16
    {188, 0, 0, 0x11, 3},  // int32
    {189, 0, 0, 0x11, 3},  // uint8
    {190, 0, 0, 0x11, 3},  // uint16
    {191, 0, 0, 0x11, 3},  // uint32
    {192, 0, 0, 0x11, 3},  // int64
    {193, 0, 0, 0x11, 3},  // uint64
    {194, 0, 0, 0x11, 3},  // isnumeric
    {195, 0, 0, 0x11, 3},  // isfloat
    {196, 0, 0, 0x11, 3},  // isinteger
    {197, 0, 0, 0x11, 3},  // isscalar
    {198, 0, 0, 0x11, 3},  // isvector
    {199, 0, 0, 0x11, 3},  // isletter
    {200, 0, 0, 0x11, 3},  // isdigit
    {201, 0, 0, 0x11, 3},  // isspace
    {202, 0, 0, 0x11, 1},  // upper
    {203, 0, 0, 0x11, 1},  // lower
    {204, 1, 1, 0xF1, 1},  // strcmp
    {205, 1, 1, 0xF1, 1},  // strcmpi
    {206, 0, 0, 0x21, 1},  // findstr
    {207, 1, 1, 0xF1, 1},  // strmatch
    {208, 0, 0, 0x11, 1},  // deblank
    {209, 0, 0, 0x11, 1},  // strtrim
    {210, 0, 0, 0x21, 3},  // plus
    {211, 0, 0, 0x21, 3},  // minus
    {212, 0, 0, 0x21, 3},  // mtimes
    {213, 0, 0, 0x21, 3},  // mrdivide
    {214, 0, 0, 0x21, 3},  // mldivide
    {215, 0, 0, 0x21, 3},  // times
    {216, 0, 0, 0x21, 3},  // rdivide
    {217, 0, 0, 0x21, 3},  // ldivide
    {218, 0, 0, 0x21, 3},  // rem
    {219, 0, 0, 0x21, 3},  // mod
    {220, 1, 1, 0xF1, 3},  // conv
    {221, 1, 1, 0xF1, 1},  // conv2
    {222, 1, 1, 0x2F, 1},  // deconv
    {223, 1, 2, 0xFF, 1},  // filter
    {224, 0, 0, 0x21, 3},  // addpol
    {225, 0, 0, 0x21, 3},  // mpower
    {226, 0, 0, 0x21, 3},  // power
    {227, 0, 0, 0x11, 3},  // inv
    {228, 0, 0, 0x21, 3},  // eq
    {229, 0, 0, 0x21, 3},  // ne
    {230, 0, 0, 0x21, 3},  // same
    {231, 0, 0, 0x21, 3},  // unsame
    {232, 0, 0, 0x21, 3},  // lt
    {233, 0, 0, 0x21, 3},  // gt
    {234, 0, 0, 0x21, 3},  // le
    {235, 0, 0, 0x21, 3},  // ge
    {236, 0, 0, 0x21, 3},  // and
    {237, 0, 0, 0x21, 3},  // or
    {238, 0, 0, 0x21, 3},  // xor
    {239, 0, 0, 0x11, 3},  // not
    {240, 1, 1, 0xF1, 3},  // any
    {241, 1, 1, 0xF1, 3},  // all
    {242, 1, 2, 0xFF, 3},  // min
    {243, 1, 2, 0xFF, 3},  // max
    {244, 1, 2, 0xFF, 1},  // find
    {245, 0, 0, 0x11, 1},  // isempty
    {246, 0, 0, 0x11, 3},  // islogical
    {247, 0, 0, 0x11, 3},  // logical
    {248, 0, 0, 0x11, 3},  // isfinite
    {249, 0, 0, 0x11, 3},  // isinf
    {250, 0, 0, 0x11, 3},  // isnan
    {251, 1, 1, 0xF1, 1},  // exist
    {252, 1, 1, 0xF1, 1},  // num2list
    {253, 0, 0, 0x11, 1},  // list2num
    {254, 0, 0, 0x11, 1},  // islist
    {255, 0, 0, 0x11, 1},  // iscell
    {256, 0, 0, 0x21, 1},  // replist
    {257, 1, 1, 0xF1, 1},  // struct
    {258, 0, 0, 0x11, 1},  // isstruct
    {259, 0, 0, 0x21, 1},  // isfield
    {260, 0, 0, 0x21, 1},  // getfield
    {261, 0, 0, 0x31, 1},  // setfield
    {262, 0, 0, 0x21, 1},  // rmfield
    {263, 0, 0, 0x11, 1},  // fieldname
    {264, 1, 1, 0xF1, 1},  // class
    {265, 0, 0, 0x11, 1},  // isobject
    {266, 0, 0, 0x21, 1},  // isa
    {267, 1, 1, 0x1F, 1},  // methods
    {268, 1, 1, 0x1F, 0},  // eval
    {269, 1, 2, 0xFF, 0},  // feval
    {270, 1, 2, 0xFF, 0},  // builtin (no name row)
    {271, 1, 1, 0xF1, 1},  // inline
    {272, 0, 0, 0x11, 0},  // str2fun
    {273, 0, 0, 0x11, 1},  // fun2str
    {274, 1, 1, -2, 0},  // jump
    {275, 1, 1, -2, 0},  // jumpiftrue
    {276, 1, 1, -2, 0},  // jumpiffalse
    {277, 1, 1, -2, 0},  // donotjump
    {278, 1, 1, -2, 0},  // jumpifdiff
    {279, 1, 1, -2, 0},  // getfor
    {280, 1, 1, -2, 0},  // getcount
    {281, 1, 1, -2, 1},  // makevec
    {282, 0, 0, -2, 0},  // discardcount
    {283, 1, 1, -2, 0},  // jumpor
    {284, 1, 1, -2, 0},  // jumpand
    {285, 1, 3, -2, 0},  // -call
    {286, 1, 3, -2, 0},  // -calllocal
    {287, 1, 1, -2, 0},  // applyin
    {288, 0, 0, -2, 0},  // ret
    {289, 0, 0, -2, 0},  // retexpr
    {290, 1, 1, -2, 0},  // error
    {291, 1, 1, -2, 0},  // warning
    {292, 0, 0, -2, 0},  // rethrow
    {293, 1, 1, -2, 1},  // lasterr
    {294, 0, 0, -2, 1},  // lasterror
    {295, 1, 2, -2, 0},  // setcatch
    {296, 1, 2, -2, 1},  // stmtinfo
    {297, 0, 0, 0x01, 1},  // info
    {298, 0, 0, 0x10, 1},  // assert (no name row)
    {299, 0, 0, -2, 0},  // abort
};

const OpcodeNameRow kOpcodeNameTable[kOpcodeNameRows + 1] = {
    {0, "nop"},
    {1, "push0"},
    {2, "push1"},
    {3, "pushj"},
    {4, "pushpi"},
    {5, "pushinf"},
    {6, "pushnan"},
    {9, "eps"},
    {10, "pushtrue"},
    {11, "pushfalse"},
    {12, "pushrealint"},
    {13, "pushintimag"},
    {14, "-pushreal"},
    {15, "-pushimag"},
    {16, "-pushsinglereal"},
    {17, "-pushsingleimag"},
    {18, "pushint8"},
    {19, "pushint16"},
    {20, "pushint32"},
    {21, "pushuint8"},
    {22, "pushuint16"},
    {23, "pushuint32"},
    {30, "pushintrange"},
    {31, "-pushstring"},
    {32, "pushwstring"},
    {33, "pushvoid"},
    {34, "-dispstring"},
    {35, "-dispwstring"},
    {36, "pop"},
    {37, "pickn"},
    {38, "rolln"},
    {39, "show"},
    {40, "format"},
    {41, "sprintf"},
    {42, "fprintf"},
    {43, "sscanf"},
    {44, "fscanf"},
    {45, "fgetl"},
    {46, "fgets"},
    {47, "fread"},
    {48, "sread"},
    {49, "fwrite"},
    {50, "swrite"},
    {51, "bwrite"},
    {52, "fclose"},
    {53, "redirect"},
    {54, "fflush"},
    {55, "fseek"},
    {56, "ftell"},
    {57, "feof"},
    {58, "pushemptya"},
    {59, "horzcat"},
    {60, "vertcat"},
    {61, "cat"},
    {62, "makelist"},
    {63, "addtolist"},
    {64, "prependtolist"},
    {65, "join"},
    {66, "cell"},
    {67, "ndims"},
    {68, "size"},
    {69, "length"},
    {70, "reshape"},
    {71, "squeeze"},
    {72, "permute"},
    {73, "ipermute"},
    {74, "zeros"},
    {75, "ones"},
    {76, "eye"},
    {77, "rand"},
    {78, "randn"},
    {79, "magic"},
    {80, "colon"},
    {81, "sub2ind"},
    {82, "ind2sub"},
    {83, "global"},
    {84, "clear"},
    {85, "getvar"},
    {86, "subsref"},
    {87, "setvar"},
    {88, "subsasgn"},
    {89, "showvar"},
    {90, "setshowvar"},
    {91, "showwithvarname"},
    {92, "inc"},
    {93, "dec"},
    {94, "clearop"},
    {95, "-extractfield"},
    {96, "extractindfield"},
    {97, "extractmat"},
    {98, "extractlistel"},
    {99, "getexprbeg"},
    {100, "getexprend"},
    {103, "pushvarrefget"},
    {104, "pushvarrefset"},
    {105, "getvarfromref"},
    {106, "getvarindfromref"},
    {107, "setvarfromref"},
    {108, "setvarindfromref"},
    {109, "nargin"},
    {110, "nargout"},
    {111, "deal"},
    {112, "var2struct"},
    {113, "uplus"},
    {114, "uminus"},
    {115, "conj"},
    {117, "real"},
    {118, "imag"},
    {119, "abs"},
    {120, "angle"},
    {121, "sign"},
    {122, "ctranspose"},
    {123, "transpose"},
    {124, "fliplr"},
    {125, "flipud"},
    {126, "flipdim"},
    {127, "rot90"},
    {128, "sort"},
    {129, "unique"},
    {130, "fix"},
    {131, "floor"},
    {132, "ceil"},
    {133, "round"},
    {134, "exp"},
    {135, "expm1"},
    {136, "log"},
    {137, "log10"},
    {138, "log1p"},
    {139, "log2"},
    {140, "sin"},
    {141, "cos"},
    {142, "tan"},
    {146, "sinh"},
    {147, "cosh"},
    {148, "tanh"},
    {152, "asin"},
    {153, "acos"},
    {154, "atan"},
    {158, "atan2"},
    {159, "asinh"},
    {160, "acosh"},
    {161, "atanh"},
    {165, "sinc"},
    {166, "sqrt"},
    {167, "det"},
    {168, "sum"},
    {169, "prod"},
    {170, "mean"},
    {171, "cov"},
    {172, "cumsum"},
    {173, "cumprod"},
    {174, "diag"},
    {175, "tril"},
    {176, "triu"},
    {177, "repmat"},
    {178, "trace"},
    {179, "diff"},
    {180, "kron"},
    {181, "ischar"},
    {182, "setstr"},
    {183, "char"},
    {184, "double"},
    {185, "single"},
    {186, "int8"},
    {187, "int16"},
    {188, "int32"},
    {189, "uint8"},
    {190, "uint16"},
    {191, "uint32"},
    {192, "int64"},
    {193, "uint64"},
    {194, "isnumeric"},
    {195, "isfloat"},
    {196, "isinteger"},
    {197, "isscalar"},
    {198, "isvector"},
    {199, "isletter"},
    {200, "isdigit"},
    {201, "isspace"},
    {202, "upper"},
    {203, "lower"},
    {204, "strcmp"},
    {205, "strcmpi"},
    {206, "findstr"},
    {207, "strmatch"},
    {208, "deblank"},
    {209, "strtrim"},
    {210, "plus"},
    {211, "minus"},
    {212, "mtimes"},
    {213, "mrdivide"},
    {214, "mldivide"},
    {215, "times"},
    {216, "rdivide"},
    {217, "ldivide"},
    {218, "rem"},
    {219, "mod"},
    {220, "conv"},
    {221, "conv2"},
    {222, "deconv"},
    {223, "filter"},
    {224, "addpol"},
    {225, "mpower"},
    {226, "power"},
    {227, "inv"},
    {228, "eq"},
    {229, "ne"},
    {230, "same"},
    {231, "unsame"},
    {232, "lt"},
    {233, "gt"},
    {234, "le"},
    {235, "ge"},
    {236, "and"},
    {237, "or"},
    {238, "xor"},
    {239, "not"},
    {240, "any"},
    {241, "all"},
    {242, "min"},
    {243, "max"},
    {244, "find"},
    {245, "isempty"},
    {246, "islogical"},
    {247, "logical"},
    {248, "isfinite"},
    {249, "isinf"},
    {250, "isnan"},
    {251, "exist"},
    {252, "num2list"},
    {253, "list2num"},
    {254, "islist"},
    {255, "iscell"},
    {256, "replist"},
    {257, "struct"},
    {258, "isstruct"},
    {259, "isfield"},
    {260, "getfield"},
    {261, "setfield"},
    {262, "rmfield"},
    {263, "fieldname"},
    {264, "class"},
    {265, "isobject"},
    {266, "isa"},
    {267, "methods"},
    {268, "eval"},
    {269, "feval"},
    {271, "inline"},
    {272, "str2fun"},
    {273, "fun2str"},
    {274, "jump"},
    {275, "jumpiftrue"},
    {276, "jumpiffalse"},
    {277, "donotjump"},
    {278, "jumpifdiff"},
    {279, "getfor"},
    {280, "getcount"},
    {281, "makevec"},
    {282, "discardcount"},
    {283, "jumpor"},
    {284, "jumpand"},
    {285, "-call"},
    {286, "-calllocal"},
    {287, "applyin"},
    {288, "ret"},
    {289, "retexpr"},
    {290, "error"},
    {291, "warning"},
    {292, "rethrow"},
    {293, "lasterr"},
    {294, "lasterror"},
    {295, "setcatch"},
    {296, "stmtinfo"},
    {297, "info"},
    {299, "abort"},
    {kOpcodeNameEnd, nullptr},
};

const OpcodePropertyRow* opcodeProperties(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
  return &kOpcodePropertyTable[opcode];
}

const char* opcodeMnemonic(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
  // Rows are in ascending opcode order.
  int32_t lo = 0, hi = kOpcodeNameRows - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    uint32_t op = kOpcodeNameTable[mid].opcode;
    if (op == uint32_t(opcode)) return kOpcodeNameTable[mid].mnemonic;
    if (op < uint32_t(opcode)) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

int32_t findOpcodeByMnemonic(const char* text, int32_t length) {
  if (text == nullptr) return -1;
  size_t n = length < 0 ? std::strlen(text) : size_t(length);
  for (const OpcodeNameRow* row = kOpcodeNameTable; row->mnemonic != nullptr; ++row) {
    if (std::strncmp(row->mnemonic, text, n) == 0 && row->mnemonic[n] == '\0')
      return int32_t(row->opcode);
  }
  return -1;
}

bool opcodeIsPure(int32_t opcode) {
  const OpcodePropertyRow* row = opcodeProperties(opcode);
  return row != nullptr && (row->propertyFlags & opfPure) != 0;
}

int32_t instructionLength(const ORVInstr* code) {
  int32_t opcode = code[0];
  if (opcode >= kFirstBuiltinOpcode) return kBuiltinCallLength;
  const OpcodePropertyRow* row = opcodeProperties(opcode);
  if (row == nullptr) return 1;
  switch (row->operandKind) {
    case opkInt16: return row->operandCount + 1;
    case opkInt32:
    case opkInt32Lit: return 2 * row->operandCount + 1;
    case opkInt64:
    case opkDouble: return 4 * row->operandCount + 1;
    case opkText8: return 2 + text8Words(code[1]);
    case opkText16: return 2 + (code[1] > 0 ? code[1] : 0);
    default: return 1;
  }
}

int32_t opcodeArgCounts(const ORVInstr* code, int32_t* inputs, int32_t* outputs) {
  int32_t opcode = code[0];
  int32_t in, out;
  if (opcode >= kFirstBuiltinOpcode) {
    in = code[1];
    out = code[2];
  } else {
    const OpcodePropertyRow* row = opcodeProperties(opcode);
    if (row == nullptr || row->stackEffect == kNoFunctionForm) return stBadArg;
    int32_t inNibble = (row->stackEffect >> 4) & 15;
    int32_t outNibble = row->stackEffect & 15;
    int32_t next = 1;  // the operand word that gives the next count
    in = inNibble;
    if (inNibble == kCountFromOperand) in = code[next++];
    out = outNibble;
    if (outNibble == kCountFromOperand) out = code[next];
  }
  if (inputs != nullptr) *inputs = in;
  if (outputs != nullptr) *outputs = out;
  return stOk;
}

int32_t jumpOffsetBase(int32_t opcode) {
  switch (opcode) {
    case RUX_op_jump:
    case RUX_op_jumpiftrue:
    case RUX_op_jumpiffalse:
    case RUX_op_donotjump:
    case RUX_op_jumpifdiff:
    case RUX_op_getfor:
    case RUX_op_getcount:
    case RUX_op_jumpor:
    case RUX_op_jumpand: return 2;
    case RUX_op_setcatch: return 3;
    default: return 0;
  }
}

const ORVInstr* jumpDestination(const ORVInstr* instruction) {
  int32_t base = jumpOffsetBase(instruction[0]);
  if (base == 0) return nullptr;
  return instruction + base + instruction[1];
}

bool opcodeHasDoubleOperand(int32_t opcode) {
  const OpcodePropertyRow* row = opcodeProperties(opcode);
  return row != nullptr && row->operandKind == opkDouble;
}

namespace {

constexpr uint32_t kVariableCount = 0x8000;  // bit 15 of a count word: a range, given by an operand

}  // namespace

bool opcodeFunctionRowAgrees(uint32_t opcode, uint32_t inputCount, uint32_t outputCount) {
  if (opcode >= uint32_t(kOpcodeCount)) return false;
  const OpcodePropertyRow& row = kOpcodePropertyTable[opcode];
  if (row.stackEffect == kNoFunctionForm) return true;
  uint32_t inNibble = uint32_t(row.stackEffect >> 4) & 15;
  uint32_t outNibble = uint32_t(row.stackEffect) & 15;
  int32_t variable = 0;
  if (inputCount & kVariableCount) ++variable;
  else if (inputCount != inNibble) return false;
  if (outputCount & kVariableCount) ++variable;
  else if (outputCount != outNibble) return false;
  return variable == 0 || variable == row.operandCount;
}

namespace {

bool propertyRowConsistent(int32_t index) {
  const OpcodePropertyRow& row = kOpcodePropertyTable[index];
  if (row.opcode != index) return false;
  if (row.operandKind < opkNone || row.operandKind > opkText16) return false;
  if (row.operandKind == opkNone ? row.operandCount != 0 : row.operandCount <= 0) return false;
  // Texts carry exactly one length word; wider counts would not be measured.
  if ((row.operandKind == opkText8 || row.operandKind == opkText16) && row.operandCount != 1)
    return false;
  if (row.stackEffect == kNoFunctionForm) return true;
  if (row.stackEffect < 0 || row.stackEffect > 0xff) return false;
  int32_t fromOperand = (((row.stackEffect >> 4) & 15) == kCountFromOperand) +
                        ((row.stackEffect & 15) == kCountFromOperand);
  // Counts taken from operands read int16 operand words of the instruction.
  if (fromOperand > 0 && (row.operandKind != opkInt16 || row.operandCount < fromOperand))
    return false;
  return true;
}

bool nameTableConsistent() {
  int64_t previous = -1;
  for (int32_t i = 0; i < kOpcodeNameRows; ++i) {
    const OpcodeNameRow& row = kOpcodeNameTable[i];
    if (int64_t(row.opcode) <= previous || row.opcode >= uint32_t(kOpcodeCount)) return false;
    if (row.mnemonic == nullptr || row.mnemonic[0] == '\0') return false;
    previous = row.opcode;
  }
  const OpcodeNameRow& end = kOpcodeNameTable[kOpcodeNameRows];
  return end.opcode == kOpcodeNameEnd && end.mnemonic == nullptr;
}

}  // namespace

int32_t checkOpcodeTables(OpcodeTableCheck extra) {
  for (int32_t i = 0; i < kOpcodeCount; ++i)
    if (!propertyRowConsistent(i)) return stInit;
  if (!nameTableConsistent()) return stInit;
  if (extra != nullptr && extra() != stOk) return stInit;
  return stOk;
}
