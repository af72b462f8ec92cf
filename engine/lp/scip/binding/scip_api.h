/*
 * Describes by hand the part of SCIP's binary interface that is called through pointers, so the
 * callers compile without SCIP's own headers. Two macro lists hold each function's name, result
 * and arguments; expanded here they become structs of null function pointers, and scip_wrapper.cpp
 * expands them again to look the names up and fill the fields. One list entry thus drives the
 * field, the name string and the lookup together. The signatures must agree with the loaded
 * library, because the pointers are filled by a cast and no compiler compares them with the real
 * functions.
 */
#pragma once
// The C interface of the SCIP library as the adapter calls it: opaque
// handles, the value codes it relies on and the entry points it resolves by
// name from the loaded library.

#include <cstdint>
#include <cstdio>

extern "C" {
// The handle types are declared but not defined, so only pointers to them can be passed around and
// a change of SCIP's internal layouts does not matter here. They stand at global scope because the
// aliases below name them with a leading ::. This one is the solver instance: SCIPcreate yields
// it, nearly every other call takes it, and SCIPfree ends it.
struct Scip;
// Variables are counted by reference in SCIP: whoever creates or captures one gives it back with
// SCIPreleaseVar while the instance still exists.
struct SCIP_Var;
// Constraints follow the same counting, with SCIPreleaseCons as the counterpart.
struct SCIP_Cons;
// Reached from a constraint through SCIPconsGetHdlr; its name tells what kind of constraint it is,
// which matters because the calls ending in Linear fit linear constraints only.
struct SCIP_Conshdlr;
// A solution from SCIPgetBestSol is borrowed from the instance and must not be freed by the
// caller. A copy from SCIPcreateFiniteSolCopy belongs to the caller and goes back through
// SCIPfreeSol.
struct SCIP_Sol;
// Besides being passed to SCIP, this pointer is the key by which scip_wrapper.cpp finds the
// wrapper that a message belongs to.
struct SCIP_Messagehdlr;
// SCIP leaves the content of this type to its user. The wrapper passes its own address under this
// type.
struct SCIP_MessagehdlrData;
// Without a definition its fields cannot be read, so values have to be fetched with the typed
// getters such as SCIPgetIntParam.
struct SCIP_Param;
// Used only by SCIPhashtableRetrieve, which returns an untyped pointer; the caller has to know the
// type of the stored elements.
struct SCIP_HashTable;
}

namespace scipa::api {

using SCIP = ::Scip;
using SCIP_VAR = ::SCIP_Var;
using SCIP_CONS = ::SCIP_Cons;
using SCIP_CONSHDLR = ::SCIP_Conshdlr;
using SCIP_SOL = ::SCIP_Sol;
using SCIP_MESSAGEHDLR = ::SCIP_Messagehdlr;
using SCIP_MESSAGEHDLRDATA = ::SCIP_MessagehdlrData;
using SCIP_PARAM = ::SCIP_Param;
using SCIP_HASHTABLE = ::SCIP_HashTable;

using SCIP_RETCODE = int;
using SCIP_Bool = unsigned int;
using SCIP_Real = double;
using SCIP_Longint = long long;
using SCIP_OBJSENSE = int;
using SCIP_VARTYPE = int;
using SCIP_VARSTATUS = int;
using SCIP_STATUS = int;
using SCIP_PARAMSETTING = int;
using SCIP_PARAMEMPHASIS = int;

// SCIP reports success as 1, not 0, so results must be compared with this constant; a plain test
// for nonzero would also accept the negative error codes. Like the other codes below it is a plain
// int that stands in for a C enumeration.
inline constexpr SCIP_RETCODE okay = 1;
// The sense doubles as a factor: an objective value times its sense is a value to minimise, so 5
// under maximisation becomes -5.
inline constexpr SCIP_OBJSENSE maximize = -1;
inline constexpr SCIP_OBJSENSE minimize = 1;
inline constexpr SCIP_VARTYPE binary = 0;
inline constexpr SCIP_VARTYPE integer = 1;
// The value is 3, not 2, because SCIP's numbering has the implicit integer type in between. Code
// that sorts variables by type therefore has to expect a value that matches none of these three
// constants.
inline constexpr SCIP_VARTYPE continuous = 3;
// To be compared with the result of SCIPvarGetStatus, which tells variables of the original
// problem from those of the transformed one.
inline constexpr SCIP_VARSTATUS original = 0;
// Passed by scip_wrapper::init() to SCIPsetHeuristics and SCIPsetPresolving, where it selects the
// default settings of the two groups.
inline constexpr SCIP_PARAMSETTING setting_default = 0;

extern "C" {
using message_callback = void (*)(SCIP_MESSAGEHDLR*, FILE*, const char*);
using error_callback = void (*)(void*, FILE*, const char*);
using handler_free_callback = SCIP_RETCODE (*)(SCIP_MESSAGEHDLR*);
}

// The 70 entry points: X(name, result, arguments) in the order they are
// resolved.
#define SCIPA_ENTRY_POINTS(X)                                                                                   \
    X(SCIPmajorVersion, int, (void))                                                                            \
    X(SCIPminorVersion, int, (void))                                                                            \
    X(SCIPtechVersion, int, (void))                                                                             \
    X(SCIPcreate, SCIP_RETCODE, (SCIP**))                                                                       \
    X(SCIPfree, SCIP_RETCODE, (SCIP**))                                                                         \
    X(SCIPincludeDefaultPlugins, SCIP_RETCODE, (SCIP*))                                                         \
    X(SCIPsetEmphasis, SCIP_RETCODE, (SCIP*, SCIP_PARAMEMPHASIS, SCIP_Bool))                                    \
    X(SCIPcreateProbBasic, SCIP_RETCODE, (SCIP*, const char*))                                                  \
    X(SCIPsetObjsense, SCIP_RETCODE, (SCIP*, SCIP_OBJSENSE))                                                    \
    X(SCIPfreeTransform, SCIP_RETCODE, (SCIP*))                                                                 \
    X(SCIPcreateVarBasic, SCIP_RETCODE,                                                                         \
      (SCIP*, SCIP_VAR**, const char*, SCIP_Real, SCIP_Real, SCIP_Real, SCIP_VARTYPE))                          \
    X(SCIPaddVar, SCIP_RETCODE, (SCIP*, SCIP_VAR*))                                                             \
    X(SCIPreleaseVar, SCIP_RETCODE, (SCIP*, SCIP_VAR**))                                                        \
    X(SCIPaddOrigObjoffset, SCIP_RETCODE, (SCIP*, SCIP_Real))                                                   \
    X(SCIPcreateConsBasicLinear, SCIP_RETCODE,                                                                  \
      (SCIP*, SCIP_CONS**, const char*, int, SCIP_VAR**, SCIP_Real*, SCIP_Real, SCIP_Real))                     \
    X(SCIPaddCons, SCIP_RETCODE, (SCIP*, SCIP_CONS*))                                                           \
    X(SCIPreleaseCons, SCIP_RETCODE, (SCIP*, SCIP_CONS**))                                                      \
    X(SCIPreadProb, SCIP_RETCODE, (SCIP*, const char*, const char*))                                            \
    X(SCIPsolve, SCIP_RETCODE, (SCIP*))                                                                         \
    X(SCIPgetPrimalbound, SCIP_Real, (SCIP*))                                                                   \
    X(SCIPgetDualbound, SCIP_Real, (SCIP*))                                                                     \
    X(SCIPgetLPObjval, SCIP_Real, (SCIP*))                                                                      \
    X(SCIPgetBestSol, SCIP_SOL*, (SCIP*))                                                                       \
    X(SCIPcheckSolOrig, SCIP_RETCODE, (SCIP*, SCIP_SOL*, SCIP_Bool*, SCIP_Bool, SCIP_Bool))                     \
    X(SCIPgetSolOrigObj, SCIP_Real, (SCIP*, SCIP_SOL*))                                                         \
    X(SCIPcreateFiniteSolCopy, SCIP_RETCODE, (SCIP*, SCIP_SOL**, SCIP_SOL*, SCIP_Bool*))                        \
    X(SCIPfreeSol, SCIP_RETCODE, (SCIP*, SCIP_SOL**))                                                           \
    X(SCIPgetSolVal, SCIP_Real, (SCIP*, SCIP_SOL*, SCIP_VAR*))                                                  \
    X(SCIPgetGap, SCIP_Real, (SCIP*))                                                                           \
    X(SCIPgetNLPIterations, SCIP_Longint, (SCIP*))                                                              \
    X(SCIPgetNNodes, SCIP_Longint, (SCIP*))                                                                     \
    X(SCIPsetParam, SCIP_RETCODE, (SCIP*, const char*, void*))                                                  \
    X(SCIPsetBoolParam, SCIP_RETCODE, (SCIP*, const char*, SCIP_Bool))                                          \
    X(SCIPsetIntParam, SCIP_RETCODE, (SCIP*, const char*, int))                                                 \
    X(SCIPsetLongintParam, SCIP_RETCODE, (SCIP*, const char*, SCIP_Longint))                                    \
    X(SCIPsetRealParam, SCIP_RETCODE, (SCIP*, const char*, SCIP_Real))                                          \
    X(SCIPsetCharParam, SCIP_RETCODE, (SCIP*, const char*, char))                                               \
    X(SCIPsetStringParam, SCIP_RETCODE, (SCIP*, const char*, const char*))                                      \
    X(SCIPgetParam, SCIP_PARAM*, (SCIP*, const char*))                                                          \
    X(SCIPgetBoolParam, SCIP_RETCODE, (SCIP*, const char*, SCIP_Bool*))                                         \
    X(SCIPgetIntParam, SCIP_RETCODE, (SCIP*, const char*, int*))                                                \
    X(SCIPgetLongintParam, SCIP_RETCODE, (SCIP*, const char*, SCIP_Longint*))                                   \
    X(SCIPgetRealParam, SCIP_RETCODE, (SCIP*, const char*, SCIP_Real*))                                         \
    X(SCIPgetCharParam, SCIP_RETCODE, (SCIP*, const char*, char*))                                              \
    X(SCIPgetStringParam, SCIP_RETCODE, (SCIP*, const char*, char**))                                           \
    X(SCIPwriteParams, SCIP_RETCODE, (SCIP*, const char*, SCIP_Bool, SCIP_Bool))                                \
    X(SCIPhashtableRetrieve, void*, (SCIP_HASHTABLE*, void*))                                                   \
    X(SCIPmessagehdlrCreate, SCIP_RETCODE,                                                                      \
      (SCIP_MESSAGEHDLR**, SCIP_Bool, const char*, SCIP_Bool, message_callback, message_callback,               \
       message_callback, handler_free_callback, SCIP_MESSAGEHDLRDATA*))                                         \
    X(SCIPmessageSetErrorPrinting, void, (error_callback, void*))                                               \
    X(SCIPsetMessagehdlr, SCIP_RETCODE, (SCIP*, SCIP_MESSAGEHDLR*))                                             \
    X(SCIPresetParams, SCIP_RETCODE, (SCIP*))                                                                   \
    X(SCIPsetHeuristics, SCIP_RETCODE, (SCIP*, SCIP_PARAMSETTING, SCIP_Bool))                                   \
    X(SCIPsetPresolving, SCIP_RETCODE, (SCIP*, SCIP_PARAMSETTING, SCIP_Bool))                                   \
    X(SCIPgetProbName, const char*, (SCIP*))                                                                    \
    X(SCIPgetObjsense, SCIP_OBJSENSE, (SCIP*))                                                                  \
    X(SCIPgetOrigObjoffset, SCIP_Real, (SCIP*))                                                                 \
    X(SCIPgetVars, SCIP_VAR**, (SCIP*))                                                                         \
    X(SCIPgetNVars, int, (SCIP*))                                                                               \
    X(SCIPgetConss, SCIP_CONS**, (SCIP*))                                                                       \
    X(SCIPgetNConss, int, (SCIP*))                                                                              \
    X(SCIPconshdlrGetName, const char*, (SCIP_CONSHDLR*))                                                       \
    X(SCIPgetOrigVars, SCIP_VAR**, (SCIP*))                                                                     \
    X(SCIPgetNOrigVars, int, (SCIP*))                                                                           \
    X(SCIPgetOrigConss, SCIP_CONS**, (SCIP*))                                                                   \
    X(SCIPgetNOrigConss, int, (SCIP*))                                                                          \
    X(SCIPgetNVarsLinear, int, (SCIP*, SCIP_CONS*))                                                             \
    X(SCIPgetVarsLinear, SCIP_VAR**, (SCIP*, SCIP_CONS*))                                                       \
    X(SCIPgetValsLinear, SCIP_Real*, (SCIP*, SCIP_CONS*))                                                       \
    X(SCIPgetLhsLinear, SCIP_Real, (SCIP*, SCIP_CONS*))                                                         \
    X(SCIPgetRhsLinear, SCIP_Real, (SCIP*, SCIP_CONS*))

// Entry points outside the table, looked up after it; a missing one fails
// only the operation that needs it.
#define SCIPA_ACCESSORS(X)                                             \
    X(SCIPgetStatus, SCIP_STATUS, (SCIP*))                             \
    X(SCIPinfinity, SCIP_Real, (SCIP*))                                \
    X(SCIPvarGetName, const char*, (SCIP_VAR*))                        \
    X(SCIPvarGetObj, SCIP_Real, (SCIP_VAR*))                           \
    X(SCIPvarGetType, SCIP_VARTYPE, (SCIP_VAR*))                       \
    X(SCIPvarGetLbOriginal, SCIP_Real, (SCIP_VAR*))                    \
    X(SCIPvarGetUbOriginal, SCIP_Real, (SCIP_VAR*))                    \
    X(SCIPvarGetStatus, SCIP_VARSTATUS, (SCIP_VAR*))                   \
    X(SCIPvarGetNegationVar, SCIP_VAR*, (SCIP_VAR*))                   \
    X(SCIPvarGetNegationConstant, SCIP_Real, (SCIP_VAR*))              \
    X(SCIPvarGetProbindex, int, (SCIP_VAR*))                           \
    X(SCIPconsGetName, const char*, (SCIP_CONS*))                      \
    X(SCIPconsGetHdlr, SCIP_CONSHDLR*, (SCIP_CONS*))

// Turns one list entry into a member. The arguments keep their own parentheses in the list, so
// they can follow the pointer directly: the entry SCIPgetNVars, int, (SCIP*) becomes a pointer
// named SCIPgetNVars to a function that takes SCIP* and returns int, and it starts as null.
#define SCIPA_POINTER_FIELD(name, result, args) result(*name) args = nullptr;

// The wrapper's entry-point table.
struct entry_points {
    // All of these are required: scip_wrapper::init() gives up if a single one stays null. It
    // stores the table even then, but creates no SCIP instance, so a table that exists is no proof
    // that its pointers can be called; callers test the instance as well.
    SCIPA_ENTRY_POINTS(SCIPA_POINTER_FIELD)
};

// Kept apart from the table because these pointers may remain null after a successful init(). Each
// use has to test its pointer first, as scip_wrapper::solve() does with SCIPgetStatus.
struct accessors {
    // A function added to this list is looked up by init() without further code, and its absence
    // does not make init() fail.
    SCIPA_ACCESSORS(SCIPA_POINTER_FIELD)
};

#undef SCIPA_POINTER_FIELD

// A static_assert in scip_wrapper.cpp compares this with the length of the expanded list, so
// adding or removing an entry there without changing the number stops the build.
inline constexpr size_t entry_point_count = 70;

}  // namespace scipa::api
