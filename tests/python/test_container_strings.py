"""Fixed-capacity strings: constructors, element access, editing, number setters and value formats."""

import pytest

import norlet.tesmire as tsm

CLASSES = [("num_string", 42), ("us_string", 194), ("name_string", 250), ("static_string", 2042)]

SURFACE = ["__init__", "__getitem__", "__setitem__", "__len__", "length", "__str__", "__repr__", "setn", "set",
           "append", "compare", "push_back", "set_zero", "front", "back", "max_size", "size", "c_str", "data",
           "to_string", "empty", "clear", "do_lower_case", "resize", "set_char", "set_int", "set_uint", "set_int64",
           "set_uint64", "set_values", "__iter__"]


def own_attributes(cls):
    return [n for n in vars(cls) if n not in ("__module__", "__doc__", "__dict__", "__weakref__")]


@pytest.mark.parametrize("name, cap", CLASSES)
def test_surface_capacity_and_constructors(name, cap):
    cls = getattr(tsm, name)
    assert own_attributes(cls) == SURFACE
    assert cls().max_size() == cap and cls("x" * 3000).max_size() == cap
    assert str(cls("a" * 3000)) == "a" * min(cap, 3000) and len(cls("a" * 3000)) == cap
    cases = [((), ""), (("abc",), "abc"), (("abc", 2), "ab"), (("abc", 0), ""), (("abc", 10), "abc"),
             ((None,), ""), ((None, 5), ""), (("ab\0cd",), "ab"), ((b"xy",), "xy"), ((bytearray(b"q"),), "q"),
             ((cls("abcdef"), 3), "abc")]
    for args, text in cases:
        s = cls(*args)
        assert (str(s), len(s)) == (text, len(text)), args
    for bad in [("abc", -1), ("abc", 2 ** 32), ("abc", 1.0), (5,), (cls("abc"),)]:
        with pytest.raises(TypeError):
            cls(*bad)
    other = tsm.us_string if cls is not tsm.us_string else tsm.num_string
    with pytest.raises(TypeError):
        cls(other("abc"), 3)
    with pytest.raises(TypeError):
        cls(text="abc")


def test_cut_inside_a_character_and_byte_views():
    s = tsm.num_string("a" + "é" * 21)  # 43 bytes, cut inside the last character
    assert len(s) == 42
    with pytest.raises(UnicodeDecodeError):
        str(s)
    e = tsm.num_string("é")
    assert len(e) == 2 and e[0] == "\xc3"
    s = tsm.num_string("ab")
    assert [s[1], s[2], s[5], s[-1]] == ["b", "\0", "\0", "\0"]
    assert list(s) == ["a", "b"] and list(tsm.num_string()) == []


def test_setitem_and_character_errors():
    s = tsm.num_string("ab")
    s[5] = "z"
    assert str(s) == "ab"
    s[1] = "\0"
    assert (len(s), str(s)) == (2, "a")
    with pytest.raises(TypeError):
        s[-1] = "x"
    for char, text in [("zz", "Expected a character, but multi-character string found"),
                       ("", "Cannot convert empty string to a character"),
                       ("€", "Character code point not in range(0x100)"),
                       (None, "Cannot convert None to a character")]:
        for call in (lambda: s.__setitem__(5, char), lambda: s.push_back(char), lambda: s.set_char(0, char, True)):
            before = (len(s), s[0], s[1])
            with pytest.raises(ValueError, match=text.replace("(", r"\(").replace(")", r"\)")):
                call()
            assert (len(s), s[0], s[1]) == before
    t = tsm.num_string("a")
    t[0] = "é"
    with pytest.raises(UnicodeDecodeError):
        str(t)


def test_setn_set_append_compare():
    s = tsm.num_string()
    assert s.setn("abc", 10) == 10 and len(s) == 10 and str(s) == "abc"
    assert [s[i] for i in range(3, 10)] == ["\0"] * 7
    assert s.setn("abc", 0) == 0 and len(s) == 0
    assert s.setn(None, 4) == 0 and s.setn("abc", 2 ** 32 - 1) == 42
    assert str(s) == "abc" and all(s[i] == "\0" for i in range(3, 42))
    assert s.set("abcdef", 3) == 3 and s.set("ab", 10) == 2 and s.set(None, 3) == 0
    assert s.set(tsm.num_string("x" * 40), 100) == 40
    s = tsm.num_string("x" * 40)
    t = s.append("abcd")
    assert (len(s), str(t), type(t)) == (42, "x" * 40 + "ab", tsm.num_string) and t is not s
    t.append("q")
    assert len(s) == 42 and s.append("z").size() == 42
    c = s.append(None)
    assert str(c) == str(s) and c is not s
    d = tsm.num_string("ab")
    assert str(d.append(d)) == "abab"
    cases = [("ab", "ab", 0), ("ab", "abc", -1), ("abc", "ab", 1), ("\x80", "a", 1), ("a", "b", -1)]
    for mine, other, want in cases:
        assert tsm.num_string(mine).compare(other) == want
        assert tsm.num_string(mine).compare(tsm.num_string(other)) == want
    with pytest.raises(TypeError):
        tsm.num_string("a").compare(None)
    with pytest.raises(TypeError):
        tsm.num_string("a").compare(tsm.us_string("a"))


def test_copies_have_no_stale_bytes_behind_a_nul():
    s = tsm.num_string("abcdef")
    s[2] = "\0"
    target = tsm.num_string("zzzzzzzz")
    assert target.set(s, 10) == 6
    for copy in (tsm.num_string(s, 10), s.append(""), target):
        assert len(copy) == 6 and [copy[i] for i in range(6)] == ["a", "b"] + ["\0"] * 4


def test_editing():
    s = tsm.num_string("x" * 42)
    assert s.push_back("y") is None and len(s) == 42 and s.back() == "x"
    s = tsm.num_string()
    s.push_back("é")
    assert s.back() == "é" and len(s) == 1
    with pytest.raises(UnicodeDecodeError):
        s.to_string()
    assert (tsm.num_string().front(), tsm.num_string().back()) == ("\0", "\0")
    s = tsm.num_string("ab")
    assert s.resize(5) == 5 and len(s) == 5 and s.back() == "\0" and s.to_string() == "ab"
    assert s.resize(100) == 42 and s.resize(42) == 42 and s.resize(0) == 0 and s.empty()
    with pytest.raises(TypeError):
        s.resize(-1)
    s = tsm.num_string("ab")
    assert not s.set_char(2, "c", False) and str(s) == "ab"
    assert s.set_char(4, "c", True) and len(s) == 5 and [s[2], s[3], s[4]] == ["\0", "\0", "c"]
    assert not s.set_char(50, "d", True) and len(s) == 42
    s = tsm.num_string("AbZ9[é")
    s.do_lower_case()
    assert str(s) == "abz9[é"
    s.set_zero()
    assert len(s) == 0 and all(s[i] == "\0" for i in range(42))
    s = tsm.num_string("abc")
    s.clear()
    assert s.empty() and str(s) == ""


def test_number_setters():
    s = tsm.num_string()
    cases = [("set_int", -2147483648, "-2147483648"), ("set_uint", 4294967295, "4294967295"),
             ("set_int64", -9223372036854775808, "-9223372036854775808"),
             ("set_uint64", 18446744073709551615, "18446744073709551615")]
    for method, value, text in cases:
        r = getattr(s, method)(value)
        assert str(s) == text and str(r) == text and r is not s and type(r) is tsm.num_string
    for method, value in [("set_int", 2147483648), ("set_uint", -1), ("set_int64", 2 ** 63), ("set_int", 1.0)]:
        with pytest.raises(TypeError):
            getattr(s, method)(value)
    r = s.set_int(7)
    r.set_int(8)
    assert (str(s), str(r)) == ("7", "8")


@pytest.mark.parametrize("name, cap", CLASSES)
def test_set_values_formats(name, cap):
    s = getattr(tsm, name)()
    ok = [("%05d", 42, "00042"), ("%.2f", 2.5, "2.50"), ("[%s]", "ab", "[ab]"), ("100%%", 1, "100%"),
          ("%x", 255, "ff"), ("%d", 2 ** 32 + 5, "5"), ("%lld", 2 ** 40, str(2 ** 40)), ("%zd", -3, "-3"),
          ("%hhd", 300, "44"), ("%c", 65, "A"), ("%5s", "ab", "   ab"), ("%.1s", "ab", "a"), ("x", "ab", "x"),
          ("%d", True, "1"), ("%g", 2 ** 64, "1.84467e+19"), ("%Lf", 0.5, "0.500000"), ("a%%b", 1.5, "a%b"),
          ("%s", "é", "é")]
    for fmt, value, text in ok:
        r = s.set_values(fmt, value)
        assert (str(s), str(r)) == (text, text) and r is not s, (fmt, value)
    refused = [("%n", 1), ("%*d", 1), ("%.*f", 1.0), ("%d%d", 1), ("%s", 1), ("%d", 1.5), ("%f", "ab"),
               ("%lc", 65), ("%ls", "ab"), ("abc%", 1), ("%", "ab"), ("%s%s", "a"), ("%q", 1), ("%lf%n", 1.0),
               (None, 5), (None, "ab"), ("", "ab")]
    for fmt, value in refused:
        s.set_values("%d", 9)
        r = s.set_values(fmt, value)
        assert (len(s), len(r), str(r)) == (0, 0, ""), (fmt, value)
    big = s.set_values("%s", "z" * 3000)
    assert len(big) == cap and len(s) == cap
    with pytest.raises(TypeError):
        s.set_values("%s", None)
    with pytest.raises(TypeError):
        s.set_values(fmt="%d", value=1)


def test_set_values_zero_char_and_cut():
    s = tsm.num_string()
    r = s.set_values("%cab", 0)
    assert len(s) == 3 and str(s) == "" and [r[0], r[1], r[2]] == ["\0", "\0", "\0"]
    assert len(s.set_values("%s", "w" * 50)) == 42


def test_implicit_conversion_from_text():
    s = tsm.name_string("ab")
    assert s.compare("ab") == 0
    assert tsm.num_string(tsm.num_string("abc"), 2).to_string() == "ab"
