#!/usr/bin/python3
"""Post-processes the C++ that the ANTLR tool generates for TLexer2/TParser2.

usage: patch_grammar.py <folder with the generated files>

Changes no generator version emits:
- name tables as plain string literals (u8 literals are char8_t in C++20);
- the ATN, DFA and context cache live in a block of tables per thread (held
  by shared pointer), so recognizers of different threads share no mutable
  state while those of one thread reuse the deserialized ATN and the warm
  prediction caches;
- where a parser rule would throw NoViableAltException or
  FailedPredicateException itself, it logs the error under the encoder's log
  unit and returns null instead (the exit step still runs); the error
  strategy's sync in front of such a choice made on the next token goes, as
  it would report and recover before the choice could take that path.
It also checks the listener's enter/exit operations against the expected
context classes.

Fails (exit 1) when a pattern it expects is missing, so a different
generator output cannot slip through half patched.
"""
import pathlib
import re
import sys


class PatchError(Exception):
    pass


def replace_once(text, old, new, what):
    n = text.count(old)
    if n != 1:
        raise PatchError(f"{what}: expected one '{old.strip()[:60]}', found {n}")
    return text.replace(old, new)


def patch_tables(folder, name, simulator):
    h = folder / f"{name}.h"
    c = folder / f"{name}.cpp"
    ht, ct = h.read_text(), c.read_text()
    data = f"{name}StaticData"
    for decl in ("  static std::vector<antlr4::dfa::DFA> _decisionToDFA;\n",
                 "  static antlr4::atn::PredictionContextCache _sharedContextCache;\n",
                 "  static antlr4::atn::ATN _atn;\n"):
        ht = replace_once(ht, decl, "", f"{name}.h")
    ht = replace_once(ht, "  struct Initializer {\n",
                      f"  std::shared_ptr<{data}> static_data;\n"
                      f"  static std::shared_ptr<{data}> make_static_data();\n\n"
                      "  struct Initializer {\n", f"{name}.h")
    ht = replace_once(ht, "namespace antlr_pp {\n\n",
                      "namespace antlr_pp {\n\n"
                      f"// Tables of one recognizer at a time: the ATN (first, so it goes last)\n"
                      "// and the prediction caches over it.\n"
                      f"struct {data} {{\n"
                      "  antlr4::atn::ATN atn;\n"
                      "  std::vector<antlr4::dfa::DFA> decision_to_dfa;\n"
                      "  antlr4::atn::PredictionContextCache context_cache;\n"
                      "};\n\n", f"{name}.h")

    # The simulator of the base header reads this thread's tables without the
    # runtime's process-wide locks.
    own = "unshared_parser_simulator" if simulator == "ParserATNSimulator" else "unshared_lexer_simulator"
    ct = replace_once(ct, f"  _interpreter = new atn::{simulator}(this, _atn, _decisionToDFA, _sharedContextCache);\n",
                      "  static_data = make_static_data();\n"
                      f"  _interpreter = new {own}(this, static_data->atn, static_data->decision_to_dfa,\n"
                      "      static_data->context_cache);\n", f"{name}.cpp")
    if "  return _atn;\n" in ct:
        ct = replace_once(ct, "  return _atn;\n", "  return static_data->atn;\n", f"{name}.cpp")
    else:
        ht = replace_once(ht, "{ return _atn; }", "{ return static_data->atn; }", f"{name}.h")
    for d in (f"std::vector<dfa::DFA> {name}::_decisionToDFA;\n",
              f"atn::PredictionContextCache {name}::_sharedContextCache;\n",
              f"atn::ATN {name}::_atn;\n"):
        ct = replace_once(ct, d, "", f"{name}.cpp")
    block = re.search(r"\n  atn::ATNDeserializer deserializer;\n.*?\n  \}\n(?=\}\n)", ct, re.S)
    if not block:
        raise PatchError(f"{name}.cpp: ATN deserialization block not found")
    ct = ct[:block.start()] + "\n" + ct[block.end():]
    ct += (f"\n// Tables lent by the pool to this recognizer alone and kept warm for the next\n"
           "// one; no two recognizers use one set at once.\n"
           f"std::shared_ptr<{data}> {name}::make_static_data() {{\n"
           f"  return table_pool<{data}>::take([] {{\n"
           f"    auto data = std::make_unique<{data}>();\n"
           "    atn::ATNDeserializer deserializer;\n"
           "    data->atn = deserializer.deserialize(_serializedATN);\n"
           "    size_t count = data->atn.getNumberOfDecisions();\n"
           "    data->decision_to_dfa.reserve(count);\n"
           "    for (size_t i = 0; i < count; i++) {\n"
           "      data->decision_to_dfa.emplace_back(data->atn.getDecisionState(i), i);\n"
           "    }\n"
           "    return data;\n"
           "  });\n"
           "}\n")
    if re.search(r"\b_atn\b", ct + ht):
        raise PatchError(f"{name}.cpp: a use of the shared ATN is left")
    if re.search(r"\b_decisionToDFA\b|\b_sharedContextCache\b", ct + ht):
        raise PatchError(f"{name}: a use of the shared DFA or cache is left")
    h.write_text(ht)
    c.write_text(ct)


RULE = re.compile(r"^TParser2::\w+Context\* TParser2::(\w+)\((?:int precedence)?\) \{$", re.M)
NO_VIABLE = "throw NoViableAltException(this);"
FAILED = re.compile(r'throw FailedPredicateException\(this, "([^"]*)"\);')


SYNC_SWITCH = re.compile(r"\n([ ]*)_errHandler->sync\(this\);\n(\s*\n)*\1switch \(_input->LA\(1\)\) \{")


def switch_body(text, open_brace):
    depth = 0
    for i in range(open_brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[open_brace:i]
    return ""


def drop_syncs_before_error_switches(ct):
    """A choice made on the next token alone whose default is the error path:
    the error strategy's sync in front of it would report and recover first,
    so the error path could never be taken. Such syncs go."""
    out, pos, dropped = [], 0, 0
    for m in SYNC_SWITCH.finditer(ct):
        body = switch_body(ct, m.end() - 1)
        # Only the default of this switch itself counts, not one of a nested choice.
        tail = body[body.rfind("default:"):] if "default:" in body else ""
        if "log_no_viable_alt" not in tail or "switch" in tail:
            continue
        out.append(ct[pos:m.start()])
        out.append("\n" + ct[m.start():m.end()].split("\n", 2)[-1])
        pos = m.end()
        dropped += 1
    out.append(ct[pos:])
    return "".join(out), dropped


def patch_error_path(folder):
    c = folder / "TParser2.cpp"
    ct = c.read_text()
    out, pos, count = [], 0, 0
    starts = [(m.start(), m.group(1)) for m in RULE.finditer(ct)]
    if len(starts) < 59:
        raise PatchError(f"TParser2.cpp: {len(starts)} rule functions found, expected at least 59")
    bounds = starts + [(len(ct), None)]
    out.append(ct[:starts[0][0]])
    for (begin, rule), (end, _) in zip(bounds, bounds[1:]):
        body = ct[begin:end]
        fn = f"antlr_pp::TParser2::{rule}"
        n1 = body.count(NO_VIABLE)
        body = body.replace(NO_VIABLE,
                            f'{{ this->log_no_viable_alt("{fn}", __LINE__); return nullptr; }}')
        body, n2 = FAILED.subn(
            lambda m: f'{{ this->log_failed_predicate("{fn}", __LINE__, "{m.group(1)}"); return nullptr; }}', body)
        count += n1 + n2
        out.append(body)
    ct = "".join(out)
    ct, dropped = drop_syncs_before_error_switches(ct)
    if dropped == 0:
        raise PatchError("TParser2.cpp: no choice on the next token with an error default found")
    if count == 0:
        raise PatchError("TParser2.cpp: no thrown recognition error found")
    if "throw " in ct:
        raise PatchError("TParser2.cpp: a throw is left after patching")
    c.write_text(ct)
    return count


LISTENER_ORDER = (
    "Root Single_input File_input Eval_input Stmt If_stmt While_stmt For_stmt Try_stmt With_stmt "
    "Class_or_func_def_stmt Suite Decorator Elif_clause Else_clause Finally_clause With_item Except_clause Classdef "
    "Funcdef Typedargslist Args Kwargs Def_parameters Def_parameter Named_parameter Simple_stmt Expr_stmt Print_stmt "
    "Del_stmt Pass_stmt Break_stmt Continue_stmt Return_stmt Raise_stmt Yield_stmt Import_stmt From_stmt Global_stmt "
    "Exec_stmt Assert_stmt Nonlocal_stmt Testlist_star_expr Star_expr Assign_part Exprlist Import_as_names "
    "Import_as_name Dotted_as_names Dotted_as_name Test Varargslist Vardef_parameters Vardef_parameter Varargs "
    "Varkwargs Logical_test Comparison Expr Atom Dictorsetmaker Testlist_comp Testlist Dotted_name Name Number "
    "Integer Yield_expr Yield_arg Trailer Arguments Arglist Argument Subscriptlist Subscript Sliceop Comp_for "
    "Comp_iter").split()


def check_listener(folder):
    text = (folder / "TParser2Listener.h").read_text()
    enters = re.findall(r"virtual void enter(\w+)\(", text)
    exits = re.findall(r"virtual void exit(\w+)\(", text)
    if enters != LISTENER_ORDER or exits != LISTENER_ORDER:
        raise PatchError("TParser2Listener.h: enter/exit operations differ from the expected context classes")
    if not re.search(r"enter(\w+)\(.*\n\s*virtual void exit\1\(", text):
        raise PatchError("TParser2Listener.h: enter and exit operations are not paired")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = pathlib.Path(sys.argv[1])
    try:
        for p in sorted(folder.glob("*.cpp")):
            t = p.read_text()
            if 'u8"' in t:
                p.write_text(t.replace('u8"', '"'))
        patch_tables(folder, "TLexer2", "LexerATNSimulator")
        patch_tables(folder, "TParser2", "ParserATNSimulator")
        n = patch_error_path(folder)
        check_listener(folder)
    except (PatchError, OSError) as e:
        print(f"patch_grammar: {e}", file=sys.stderr)
        return 1
    (folder / "patched.stamp").write_text(f"{n} error paths\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
