#!/usr/bin/env python3
"""Regenerates vectors.json: expected outputs of the Jinja-syntax renderer.

The reference is Jinja's own SandboxedEnvironment with the settings our renderer
promises: default (lenient) undefined, no autoescape, no block trimming, and one
trailing newline dropped. The metadata shorthand is rewritten first, and any
exception becomes the empty result, as in the C++ renderer.

Run: python3 generate.py   (needs Debian's python3-jinja2)
"""
import json
import os
import re

from jinja2.sandbox import SandboxedEnvironment

ENV = SandboxedEnvironment(
    autoescape=False, trim_blocks=False, lstrip_blocks=False, keep_trailing_newline=False
)
SHORTHAND = re.compile(r"(?<![A-Za-z0-9_])\.([A-Za-z_][A-Za-z0-9_]*)")

CTX = {
    "meta": {"firstName": "Ada", "vip": True, "plan": "gold", "count": 3, "tags": ["a", "b"], "env": "prod"},
    "args": {"n": 3, "ok": True, "tags": ["a", "b"], "x": None, "price": 2.5, "name": "  mixed Case  "},
    "response": {
        "data": {"records": [{"id": 7, "name": "Beta", "qty": 2, "active": True},
                           {"id": 3, "name": "alpha", "qty": 0, "active": False},
                           {"id": 9, "name": "Gamma", "qty": 5, "active": True}]},
        "list": [1, 2],
        "codes": {"0": "zero", "b": 2, "a": 1},
        "empty": [],
        "text": "héllo wörld",
        "nested": {"a": {"b": {"c": "deep"}}},
    },
}
CTX["params"] = CTX["args"]

# (name, template) rendered with CTX, or (name, template, context).
CASES = [
    # text, output, comments, whitespace control, newlines
    ("plain text", "Hello, world"),
    ("print variable", "{{ meta.firstName }}"),
    ("shorthand in output", "Hi {{.firstName}}!"),
    ("shorthand in statement", "{% if .vip %}Welcome back{% else %}Hello{% endif %}"),
    ("shorthand false branch", "{% if .vip %}Welcome back{% else %}Hello{% endif %}", {"meta": {"vip": False}}),
    ("shorthand in plain text", "see .env"),
    ("shorthand spares numbers and members", "{{ 3.5 }} {{ response.nested.a.b.c }} {{ response.data.records[0]['id'] }}"),
    ("shorthand rewrites a dot after a bracket", "{{ response.data.records[0].id }}"),
    ("comment removed", "a{# note {{ x }} #}b"),
    ("strip before tag", "a   \n  {{- 'b' }}"),
    ("strip after tag", "{{ 'a' -}}   \n  b"),
    ("strip around block tags", "x\n  {%- if true -%}\n  y\n  {%- endif -%}\n  z"),
    ("strip around comment", "a  {#- c -#}  b"),
    ("block newline kept (no trim_blocks)", "{% if true %}\nline\n{% endif %}\nend"),
    ("indent before block kept (no lstrip_blocks)", "  {% if true %}x{% endif %}"),
    ("one trailing newline dropped", "line\n"),
    ("only one trailing newline dropped", "line\n\n"),
    ("crlf normalised", "a\r\nb\r\n"),
    ("raw block", "{% raw %}{{ not evaluated }}{% endraw %}"),
    ("no autoescape", "{{ '<b>&amp;</b>' }}"),
    # printing values
    ("print int", "{{ args.n }}"),
    ("print float", "{{ args.price }} {{ 1.0 }} {{ 0.1 }} {{ 1e-5 }} {{ 1e16 }} {{ 123456789.125 }}"),
    ("print booleans and none", "{{ true }} {{ False }} {{ none }} {{ args.x }}"),
    ("print list", "{{ args.tags }}"),
    ("print dict", "{{ response.codes }}"),
    ("print nested mixed", "{{ [1, 'it\\'s', none, true, 2.0, {'k': [\"q\\\"\"]}] }}"),
    ("print string escapes in repr", "{{ ['a\\nb', 'tab\\there', 'back\\\\slash'] }}"),
    ("print non-ascii in repr", "{{ [response.text] }}"),
    ("print tuple", "{{ (1, 'a') }} {{ (1,) }} {{ 1, 2 }}"),
    ("print string unquoted", "{{ response.text }}"),
    # literals
    ("string literal escapes", "{{ 'a\\tb' }}|{{ \"\\u00e9\" }}|{{ 'x\\\\y' }}"),
    ("adjacent strings join", "{{ 'a' 'b' }}"),
    ("integer with leading zero is error", "x{{ 08 }}"),
    ("integer forms", "{{ 1_000 }} {{ 0x1F }} {{ 0b101 }} {{ 0o17 }}"),
    ("float forms", "{{ 1.5e3 }} {{ 2E-3 }}"),
    ("constants both spellings", "{{ True and true }} {{ None is none }}"),
    ("dict literal", "{{ {'b': 1, 'a': [1, 2]} }}"),
    ("empty literals", "{{ [] }} {{ {} }} {{ () }}"),
    # undefined
    ("undefined prints empty", "[{{ missing }}]"),
    ("undefined member of defined object", "[{{ meta.nothing }}]"),
    ("undefined is false", "{% if missing %}yes{% else %}no{% endif %}"),
    ("undefined iterates empty", "{% for x in missing %}{{ x }}{% else %}none{% endfor %}"),
    ("member of undefined is error", "a{{ missing.x }}b"),
    ("index of undefined is error", "a{{ missing[0] }}b"),
    ("shorthand missing member chain is error", "x {{ .a.b }}"),
    ("member of none is undefined", "[{{ args.x.y }}]"),
    ("member of number is undefined", "[{{ args.n.y }}]"),
    ("index out of range is undefined", "[{{ response.list[5] }}]"),
    ("negative index", "{{ response.list[-1] }}"),
    ("dotted integer index", "{{ response.list.0 }} {{ response.data.records.1.name }}"),
    ("subscript by text key", "{{ response.codes['b'] }} {{ response.codes['0'] }}"),
    ("subscript with expression", "{% set k = 'a' %}{{ response.codes[k] }}"),
    ("undefined concatenates as empty", "{{ 'a' ~ missing ~ 'b' }}"),
    ("undefined arithmetic is error", "x{{ missing + 1 }}"),
    ("undefined compares equal only to undefined", "{{ missing == other }} {{ missing == none }}"),
    ("undefined ordering is error", "x{{ missing < 1 }}"),
    ("negating undefined is error", "x{{ -missing }}"),
    # if / elif / else
    ("elif chain", "{% for n in [1, 2, 3] %}{% if n == 1 %}one{% elif n == 2 %}two{% else %}many{% endif %};{% endfor %}"),
    ("truthiness of values", "{% for v in [0, 1, '', 'x', [], [0], {}, none, 0.0] %}{{ 'T' if v else 'F' }}{% endfor %}"),
    ("nested if", "{% if meta.vip %}{% if meta.count > 2 %}big{% endif %}{% endif %}"),
    # for
    ("for over list", "{% for t in args.tags %}<{{ t }}>{% endfor %}"),
    ("for over object keys", "{% for k in response.codes %}{{ k }},{% endfor %}"),
    ("for over items()", "{% for k, v in response.codes.items() %}{{ k }}={{ v }};{% endfor %}"),
    ("for over string", "{% for c in 'abc' %}{{ c }}.{% endfor %}"),
    ("for else on empty", "{% for x in response.empty %}x{% else %}empty{% endfor %}"),
    ("loop variables", "{% for x in ['a', 'b', 'c'] %}{{ loop.index }}{{ loop.index0 }}{{ loop.first }}{{ loop.last }}{{ loop.length }}{{ loop.revindex }} {% endfor %}"),
    ("nested loops see innermost loop", "{% for a in [1, 2] %}{% for b in 'xy' %}{{ a }}{{ b }}{{ loop.index }} {% endfor %}{{ loop.index }}|{% endfor %}"),
    ("loop with filter condition", "{% for i in response.data.records if i.active %}{{ i.name }}{{ loop.length }} {% endfor %}"),
    ("loop over records", "{% for i in response.data.records %}{{ i.id }}:{{ i.name }}{% if not loop.last %}, {% endif %}{% endfor %}"),
    ("loop over range", "{% for i in range(1, 10, 3) %}{{ i }}{% endfor %}"),
    ("loop over number is error", "x{% for i in 5 %}{{ i }}{% endfor %}"),
    ("loop unpack mismatch is error", "x{% for a, b in [[1, 2], [3]] %}{{ a }}{% endfor %}"),
    ("set inside loop does not leak", "{% set x = 0 %}{% for i in [1, 2, 3] %}{{ x }}{% set x = x + i %}{{ x }},{% endfor %}{{ x }}"),
    # set
    ("set and use", "{% set greeting = 'Hi ' ~ meta.firstName %}{{ greeting }}"),
    ("set tuple unpack", "{% set a, b = 1, 2 %}{{ a }}{{ b }}"),
    ("set block", "{% set body %}[{{ meta.plan }}]{% endset %}{{ body }}{{ body|length }}"),
    ("set inside if is visible after", "{% if true %}{% set x = 5 %}{% endif %}{{ x }}"),
    # operators
    ("arithmetic ints", "{{ 7 + 3 }} {{ 7 - 10 }} {{ 7 * 3 }} {{ 7 / 2 }} {{ 7 // 2 }} {{ 7 % 3 }} {{ 2 ** 10 }}"),
    ("arithmetic negatives python style", "{{ -7 // 2 }} {{ -7 % 3 }} {{ 7 % -3 }} {{ 7.5 // 2 }} {{ -7.5 % 2 }}"),
    ("true division gives float", "{{ 4 / 2 }} {{ 1 / 3 }}"),
    ("float arithmetic", "{{ 0.1 + 0.2 }} {{ args.price * 2 }} {{ 2 ** -1 }} {{ 2.0 ** 3 }}"),
    ("power is left associative", "{{ 2 ** 3 ** 2 }}"),
    ("unary minus binds before filter", "{{ -3|abs }} {{ -(3) }} {{ +4 }}"),
    ("bool in arithmetic", "{{ true + 1 }} {{ true == 1 }}"),
    ("string and list operators", "{{ 'ab' + 'cd' }} {{ 'ab' * 3 }} {{ [1] + [2] }} {{ [0] * 3 }}"),
    ("tilde concatenates anything", "{{ 1 ~ 'a' ~ none ~ true ~ [1] }}"),
    ("division by zero is error", "x{{ 1 / 0 }}"),
    ("modulo by zero is error", "x{{ 5 % 0 }}"),
    ("string plus number is error", "x{{ 'a' + 1 }}"),
    ("comparisons", "{{ 1 < 2 }} {{ 2 <= 2 }} {{ 3 > 4 }} {{ 'b' >= 'a' }} {{ 1 == 1.0 }} {{ 1 != 2 }} {{ [1, 2] < [1, 3] }}"),
    ("chained comparison", "{{ 1 < 2 < 3 }} {{ 1 < 3 < 2 }}"),
    ("mixed type ordering is error", "x{{ 1 < 'a' }}"),
    ("and or return operands", "{{ 0 or 'fallback' }} {{ 'x' and 'y' }} {{ none and 1 }}"),
    ("not", "{{ not true }} {{ not missing }} {{ not [] }}"),
    ("in and not in", "{{ 'a' in args.tags }} {{ 'z' not in args.tags }} {{ 'ell' in 'hello' }} {{ 'b' in response.codes }} {{ 1 in missing }}"),
    ("in with wrong types is error", "x{{ 1 in 'abc' }}"),
    ("conditional expression", "{{ 'yes' if meta.vip else 'no' }} [{{ 'shown' if false }}]"),
    ("nested conditional", "{{ 'a' if false else 'b' if false else 'c' }}"),
    ("precedence", "{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 'x' ~ 2 + 'y' }} {{ 2 * 3 ~ 4 }} {{ not 1 == 2 }}"),
    ("slices", "{{ 'abcdef'[1:3] }} {{ 'abc'[::-1] }} {{ [1, 2, 3, 4][1:] }} {{ [1, 2, 3, 4][:-1] }} {{ [1, 2, 3, 4][::2] }}"),
    ("string index by character", "{{ response.text[1] }}{{ response.text[-1] }}"),
    # methods
    ("dict methods", "{{ response.codes.get('a') }} {{ response.codes.get('z', 'dflt') }} {{ response.codes.keys()|list }} {{ response.codes.values()|list }}"),
    ("subscript finds a member named like a dict method", "{% set d = {'items': [1]} %}{{ d['items'][0] }}"),
    ("dot finds the dict method, not the member", "x{% set d = {'items': [{'x': 1}]} %}{{ d.items[0].x }}"),
    ("str methods", "{% set s = 'Ab' %}{% set p = '  x ' %}{% set csv = 'a,b' %}{% set words = 'a b  c' %}{{ s.upper() }} {{ s.lower() }} {{ p.strip() }} {{ csv.split(',') }} {{ words.split() }} {{ s.startswith('A') }} {{ s.endswith('x') }} {{ csv.replace(',', ';') }}"),
    ("shorthand rewrites a dot after a quote", "{{ 'Ab'.upper() }}"),
    ("calling a non-callable is error", "x{{ args.n() }}"),
    # filters
    ("default", "{{ missing|default('d') }} {{ meta.plan|default('d') }} {{ missing|d('short') }} [{{ missing|default }}]"),
    ("default boolean mode", "{{ ''|default('empty', true) }} {{ 0|default('zero', boolean=true) }} {{ ''|default('kept') }}|"),
    ("length and count", "{{ args.tags|length }} {{ response.text|length }} {{ response.codes|count }} {{ missing|length }}"),
    ("length of number is error", "x{{ 5|length }}"),
    ("join", "{{ args.tags|join(', ') }} {{ [1, none, 2]|join }} {{ response.data.records|join('/', attribute='name') }}"),
    ("upper lower", "{{ 'Hello'|upper }} {{ 'Hello'|lower }} {{ 'éCOLE'|lower }} {{ 'straße'|upper }}"),
    ("title and capitalize", "{{ 'hello world-wide (big) o\\'neil'|title }} {{ 'hELLO World'|capitalize }}"),
    ("trim", "[{{ args.name|trim }}] [{{ 'xxhixx'|trim('x') }}]"),
    ("replace", "{{ 'Hello'|replace('l', 'L') }} {{ 'Hello'|replace('l', 'L', 1) }} {{ 'ab'|replace('', '-') }}"),
    ("round", "{{ 2.5|round }} {{ 3.5|round }} {{ 3|round }} {{ 2.675|round(2) }} {{ 3.14159|round(3) }} {{ 3.2|round(0, 'ceil') }} {{ 3.8|round(method='floor') }} {{ 1234.5|round(-2) }}"),
    ("round bad method is error", "x{{ 2.5|round(0, 'up') }}"),
    ("int", "{{ '42'|int }} {{ ' 7 '|int }} {{ '3.9'|int }} {{ 'x'|int }} {{ 'x'|int(-1) }} {{ 3.9|int }} {{ true|int }} {{ none|int }} {{ '1_000'|int }} {{ 'ff'|int(base=16) }}"),
    ("float", "{{ '1.5'|float }} {{ '1e3'|float }} {{ 'x'|float }} {{ 2|float }} {{ none|float(9.5) }}"),
    ("int of undefined is error", "x{{ missing|int }}"),
    ("string", "{{ 42|string ~ 1 }} {{ [1, 'a']|string }} {{ none|string }} [{{ missing|string }}]"),
    ("tojson", "{{ response.codes|tojson }} {{ 'é<&>\\''|tojson }} {{ [1, 2.5, none, true]|tojson }}"),
    ("tojson indent", "{{ {'b': [1], 'a': {}}|tojson(indent=2) }}"),
    ("tojson of undefined is error", "x{{ missing|tojson }}"),
    ("first last", "{{ args.tags|first }} {{ args.tags|last }} {{ 'xyz'|first }} {{ response.codes|first }} [{{ response.empty|first }}]"),
    ("list", "{{ 'abc'|list }} {{ response.codes|list }} {{ missing|list }}"),
    ("sort", "{{ [3, 1, 2]|sort }} {{ ['b', 'A', 'c']|sort }} {{ ['b', 'A', 'c']|sort(case_sensitive=true) }} {{ [3, 1, 2]|sort(reverse=true) }}"),
    ("sort by attribute", "{{ response.data.records|sort(attribute='name')|map(attribute='id')|join(',') }} {{ response.data.records|sort(attribute='qty', reverse=true)|map(attribute='id')|list }}"),
    ("sort mixed types is error", "x{{ [1, 'a']|sort }}"),
    ("unique", "{{ [1, 2, 1, 3]|unique|list }} {{ ['a', 'A', 'b']|unique|list }} {{ ['a', 'A']|unique(case_sensitive=true)|list }}"),
    ("abs", "{{ -5|abs }} {{ (-2.5)|abs }} {{ 3|abs }}"),
    ("min max", "{{ [3, 1, 2]|min }} {{ [3, 1, 2]|max }} {{ ['a', 'B']|max }}"),
    ("min max by attribute", "{% set m = response.data.records|min(attribute='qty') %}{{ m.name }} [{{ []|max }}]"),
    ("sum", "{{ [1, 2, 3]|sum }} {{ [1.5, 2]|sum(start=1) }} {{ response.data.records|sum(attribute='qty') }} {{ []|sum }}"),
    ("selectattr", "{{ response.data.records|selectattr('active')|map(attribute='name')|join(',') }} {{ response.data.records|selectattr('qty', 'gt', 1)|map(attribute='id')|list }} {{ response.data.records|selectattr('name', 'equalto', 'alpha')|map(attribute='id')|list }}"),
    ("rejectattr select reject", "{{ response.data.records|rejectattr('active')|map(attribute='name')|list }} {{ [1, 2, 3, 4]|select('even')|list }} {{ [1, 2, 3, 4]|reject('odd')|list }}"),
    ("map", "{{ args.tags|map('upper')|list }} {{ response.data.records|map(attribute='missing', default='-')|list }} {{ [{'a': {'b': 1}}]|map(attribute='a.b')|list }}"),
    ("reverse items dictsort", "{{ [1, 2, 3]|reverse|list }} {{ 'abc'|reverse }} {{ response.codes|items|list }} {{ response.codes|dictsort }}"),
    ("undefined items survive filter chains", "{{ response.data.records|map(attribute='nope')|select('defined')|list }} {{ [missing, 1] }}"),
    ("tuples inside lists", "{{ [('a', 1)]|first }} {{ response.codes|dictsort|first }}"),
    ("more text filters", "[{{ 'abc'|center(8) }}] {{ 'hello world foo bar baz'|truncate(14) }} {{ 'one two, three'|wordcount }} {{ 'a-b'|replace('-', none) }}"),
    ("filter chain", "{{ args.name|trim|lower|replace(' ', '_') }}"),
    ("filter on parenthesised expression", "{{ (1, 2, 3)|sum }} {{ ('a' ~ 'b')|upper }}"),
    ("unknown filter is error", "x{{ 1|nosuchfilter }}"),
    ("unknown filter in untaken branch is fine", "{% if false %}{{ 1|nosuchfilter }}{% endif %}ok"),
    # tests
    ("defined undefined", "{{ meta is defined }} {{ missing is defined }} {{ missing is undefined }} {{ meta.nope is not defined }}"),
    ("none test", "{{ args.x is none }} {{ args.n is none }} {{ missing is none }}"),
    ("type tests", "{{ 1 is number }} {{ 1.5 is number }} {{ true is number }} {{ 'a' is number }} {{ 'a' is string }} {{ {} is mapping }} {{ [] is mapping }} {{ [] is sequence }} {{ 'a' is sequence }} {{ 1 is sequence }}"),
    ("boolean true false tests", "{{ true is boolean }} {{ 1 is boolean }} {{ true is true }} {{ 1 is true }} {{ false is false }} {{ none is false }}"),
    ("even odd", "{{ 4 is even }} {{ 3 is even }} {{ 3 is odd }} {{ 4.0 is even }} {{ 3.5 is odd }} {{ true is odd }}"),
    ("even of text is error", "x{{ 'a' is even }}"),
    ("in test", "{{ 'a' is in args.tags }} {{ 3 is in [1, 2] }} {{ 'b' is in 'abc' }}"),
    ("tests with arguments", "{{ 6 is divisibleby 3 }} {{ 7 is divisibleby(3) }} {{ 2 is eq 2 }} {{ 3 is gt(2) }} {{ 'ab' is lower }} {{ 'AB' is upper }} {{ 1 is integer }} {{ 1.0 is float }}"),
    ("test binds before not", "{{ not missing is defined }}"),
    ("unknown test is error", "x{{ 1 is nosuchtest }}"),
    # syntax errors make the whole result empty
    ("unclosed output tag", "a {{ meta.plan "),
    ("unclosed block", "a {% if true %}b"),
    ("unknown tag", "a {% frobnicate %}"),
    ("unsupported include", "a {% include 'x.html' %}"),
    ("empty expression", "a {{ }} b"),
    ("unbalanced brackets", "{{ [1, 2 }}"),
    ("brace balance keeps dict literal open", "{{ {'a': {'b': 1}} }}"),
    ("unterminated string", "{{ 'abc }}"),
    ("stray endif", "a{% endif %}"),
    ("filter then subscript is a syntax error", "{{ args.tags|list[0] }}"),
    ("assignment to constant is error", "{% set true = 1 %}x"),
    # sandbox
    ("no access to python internals", "[{{ ''.__class__ }}]"),
    ("context root shadowed by set", "{% set meta = {'firstName': 'Bob'} %}{{ .firstName }}"),
    ("params is args", "{{ params.n }} {{ args.n }}"),
]


def render(template, ctx):
    try:
        return ENV.from_string(SHORTHAND.sub(r"meta.\1", template)).render(**ctx)
    except Exception:  # every failure is an empty result
        return ""


def main():
    rows = []
    names = set()
    for case in CASES:
        name, template = case[0], case[1]
        ctx = case[2] if len(case) > 2 else CTX
        assert name not in names, name
        names.add(name)
        row = {"name": name, "template": template, "expected": render(template, ctx)}
        if len(case) > 2:
            row["context"] = ctx
        rows.append(row)
    out = {"default_context": CTX, "cases": rows}
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vectors.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(f"wrote {len(rows)} vectors to {path}")


if __name__ == "__main__":
    main()
