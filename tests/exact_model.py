#!/usr/bin/env python3
"""Works out, apart from the C++ code, the singles that the model and the
propagation must store, for the hex literals of the tests that pin them.

    exact_model.py terms C40 HOA D
    exact_model.py propagation C40 HOA D SD_C40 SD_HOA A1 A2
    exact_model.py metric C40 HOA D A0 A1 A2 A3

Every number is an exact fraction. An operation is carried out exactly and
rounded once to a 64-bit significand (the extended intermediates), a stored
result rounded from that to single (24 bits), both to nearest, ties to
even; a typed decimal is the single nearest to it. Each formula is spelled
out below in its written order, in the reference arithmetic and in the DOS
one (the roots of 5 and of 4.712385 taken in extended precision and
multiplied first, each metric summed with its constant last).

With --faults, each value is printed again as a few wrong versions of the
arithmetic would store it (an intermediate rounded to single, an
unrounded value used where the stored one belongs, the stored roots in the
DOS arithmetic), marked where it differs: an eye pins the arithmetic
against a fault only if its value differs there.

The output is one line per stored value: its name, its C hex literal and
its shortest decimal.
"""
import argparse
import math
import sys
from fractions import Fraction

EXTENDED = 64
SINGLE = 24


def rounded(x, bits):
    """x rounded to `bits` significant bits, to nearest, ties to even (no
    exponent limits: every value here is a normal single)."""
    x = Fraction(x)
    if x == 0:
        return x
    sign = -1 if x < 0 else 1
    x = abs(x)
    exponent = math.floor(math.log2(x.numerator) - math.log2(x.denominator))
    # Correct the estimate so that 2**exponent <= x < 2**(exponent + 1).
    while Fraction(2) ** exponent > x:
        exponent -= 1
    while Fraction(2) ** (exponent + 1) <= x:
        exponent += 1
    unit = Fraction(2) ** (exponent - bits + 1)
    scaled = x / unit
    whole = scaled.numerator // scaled.denominator
    rest = scaled - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return sign * whole * unit


def ext(x):
    return rounded(x, EXTENDED)


def single(x):
    return rounded(x, SINGLE)


def typed(text):
    """The single nearest to a decimal, as a float literal gives it."""
    return single(Fraction(text))


def square_root(x):
    """The square root of x rounded to a 64-bit significand. NaN for a
    negative x."""
    x = Fraction(x)
    if x < 0:
        return None
    if x == 0:
        return Fraction(0)
    k = 0
    while x * Fraction(4) ** k < Fraction(2) ** (2 * (EXTENDED + 4)):
        k += 1
    scaled = x * Fraction(4) ** k
    whole = scaled.numerator // scaled.denominator
    s = math.isqrt(whole)
    exact = s * s == scaled
    # Inexact: the root lies strictly between s and s + 1, which a value in
    # between stands for, s having more bits than the rounding keeps.
    root = Fraction(s) if exact else Fraction(2 * s + 1, 2)
    return ext(root / Fraction(2) ** k)


def hex_literal(x):
    """A single as a C hex float literal with the f suffix."""
    if x is None:
        return "nan"
    if x == 0:
        return "0.0f"
    f = float(x)  # exact: a single is a double
    return f.hex().replace("0000000p", "p") + "f"


def shortest(x):
    """The shortest decimal that reads back as the single x."""
    if x is None:
        return "nan"
    for digits in range(1, 10):
        text = f"{float(x):.{digits}g}"
        if typed(text) == x:
            return text
    return f"{float(x):.9g}"


# The model's constants: the singles of 384, 16, 2.236068, 4.712385 and
# 2.1708028.
ALPHA_SCALE = Fraction(384)
BETA_SCALE = Fraction(16)
ROOT_OF_5 = typed("2.236068")
BETA_RADICAND = typed("4.712385")
ROOT_OF_BETA_RADICAND = typed("2.1708028")


def dos_roots():
    return square_root(Fraction(5)), square_root(BETA_RADICAND)


def store(x, fault, name):
    """The single stored for x, or x unrounded where the fault keeps it."""
    if x is None:
        return None
    return x if fault == f"unrounded {name}" else single(x)


def fourth_power(d, fault=None):
    p = ext(ext(ext(d * d) * d) * d)
    return single(p) if fault == "d^4 in single" else p


def square(d, fault=None):
    p = ext(d * d)
    return single(p) if fault == "d^2 in single" else p


def model_terms(c40, hoa, d, dos=False, fault=None):
    """HOA_beta, alpha and beta as stored."""
    r5, rb = dos_roots() if dos and fault != "stored roots" else (ROOT_OF_5, ROOT_OF_BETA_RADICAND)
    radicand = ext(ext(hoa * hoa) - ext(c40 * c40))
    root = square_root(radicand)
    hoa_beta = store(root, fault, "hoa_beta")
    if dos:
        alpha_dividend = ext(ext(r5 * c40) * ALPHA_SCALE)
    else:
        alpha_dividend = ext(ext(c40 * ALPHA_SCALE) * r5)
    alpha = store(ext(alpha_dividend / fourth_power(d, fault)), fault, "alpha")
    if hoa_beta is None:
        return None, alpha, None
    if dos:
        beta_dividend = ext(ext(rb * hoa_beta) * BETA_SCALE)
    else:
        beta_dividend = ext(ext(hoa_beta * BETA_SCALE) * rb)
    beta = store(ext(beta_dividend / square(d, fault)), fault, "beta")
    return hoa_beta, alpha, beta


def metric(c40, hoa, d, a0, a1, a2, a3, dos=False, fault=None):
    """One metric of the row (a0, a1, a2, a3) as stored, with the model
    terms it reads."""
    hoa_beta, alpha, beta = model_terms(c40, hoa, d, dos, fault)
    if beta is None:
        return hoa_beta, alpha, beta, None
    if dos and fault != "reference order":
        value = ext(ext(ext(ext(a1 * alpha) + ext(a2 * beta)) + ext(a3 * d)) + a0)
    else:
        value = ext(ext(ext(ext(alpha * a1) + a0) + ext(beta * a2)) + ext(d * a3))
    return hoa_beta, alpha, beta, single(value)


def propagation(c40, hoa, d, sd_c40, sd_hoa, a1, a2, dos=False, fault=None):
    """hoa_beta_squared, sd_hoa_beta, sd_alpha, sd_beta and sd_metric as
    stored."""
    r5, rb = dos_roots() if dos and fault != "stored roots" else (ROOT_OF_5, ROOT_OF_BETA_RADICAND)
    exact_hbs = ext(ext(hoa * hoa) - ext(c40 * c40))
    hbs = store(exact_hbs, fault, "hoa_beta_squared")
    hoa_term = ext(ext(ext(hoa * hoa) * sd_hoa) * sd_hoa)
    c40_term = ext(ext(ext(c40 * c40) * sd_c40) * sd_c40)
    if fault == "squares from hoa_beta_squared":
        # hoa^2 and c40^2 rounded to single, as if kept from step 1.
        hoa_term = ext(ext(single(ext(hoa * hoa)) * sd_hoa) * sd_hoa)
        c40_term = ext(ext(single(ext(c40 * c40)) * sd_c40) * sd_c40)
    if hbs == 0:
        return hbs, None, None, None, None
    sd_hoa_beta = store(square_root(ext(ext(hoa_term / hbs) + ext(c40_term / hbs))), fault,
                        "sd_hoa_beta")
    if dos:
        alpha_dividend = ext(ext(r5 * sd_c40) * ALPHA_SCALE)
    else:
        alpha_dividend = ext(ext(sd_c40 * ALPHA_SCALE) * r5)
    sd_alpha = store(ext(alpha_dividend / fourth_power(d, fault)), fault, "sd_alpha")
    if sd_hoa_beta is None:
        return hbs, None, sd_alpha, None, None
    if dos:
        beta_dividend = ext(ext(rb * sd_hoa_beta) * BETA_SCALE)
    else:
        beta_dividend = ext(ext(sd_hoa_beta * BETA_SCALE) * rb)
    sd_beta = store(ext(beta_dividend / square(d, fault)), fault, "sd_beta")
    alpha_part = ext(ext(ext(a1 * a1) * sd_alpha) * sd_alpha)
    beta_part = ext(ext(ext(a2 * a2) * sd_beta) * sd_beta)
    sd_metric = single(square_root(ext(alpha_part + beta_part)))
    return hbs, sd_hoa_beta, sd_alpha, sd_beta, sd_metric


TERM_NAMES = ("hoa_beta", "alpha", "beta")
TERM_FAULTS = ("d^2 in single", "d^4 in single", "unrounded hoa_beta", "stored roots")
METRIC_NAMES = TERM_NAMES + ("metric",)
METRIC_FAULTS = ("unrounded alpha", "unrounded beta", "stored roots", "reference order")
PROPAGATION_NAMES = ("hoa_beta_squared", "sd_hoa_beta", "sd_alpha", "sd_beta", "sd_metric")
PROPAGATION_FAULTS = ("unrounded hoa_beta_squared", "unrounded sd_hoa_beta", "unrounded sd_alpha",
                      "unrounded sd_beta", "squares from hoa_beta_squared", "d^2 in single",
                      "d^4 in single", "stored roots")


def show(names, compute, faults, with_faults):
    for dos in (False, True):
        print("DOS arithmetic" if dos else "reference arithmetic")
        right = compute(dos, None)
        for name, value in zip(names, right):
            print(f"  {name:17} {hex_literal(value):16} {shortest(value)}")
        if not with_faults:
            continue
        for fault in faults:
            if fault in ("stored roots", "reference order") and not dos:
                continue
            wrong = compute(dos, fault)
            seen = [name for name, r, w in zip(names, right, wrong)
                    if (r is None) != (w is None) or (r is not None and single(w) != r)]
            print(f"    with {fault}: {', '.join(seen) if seen else 'the same'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--faults", action="store_true")
    parser.add_argument("what", choices=("terms", "metric", "propagation"))
    parser.add_argument("values", nargs="+")
    args = parser.parse_args()
    values = [typed(v) for v in args.values]
    if args.what == "terms":
        if len(values) != 3:
            sys.exit("terms takes C40 HOA D")
        show(TERM_NAMES, lambda dos, fault: model_terms(*values, dos=dos, fault=fault),
             TERM_FAULTS, args.faults)
    elif args.what == "metric":
        if len(values) != 7:
            sys.exit("metric takes C40 HOA D A0 A1 A2 A3")
        show(METRIC_NAMES, lambda dos, fault: metric(*values, dos=dos, fault=fault),
             METRIC_FAULTS, args.faults)
    else:
        if len(values) != 7:
            sys.exit("propagation takes C40 HOA D SD_C40 SD_HOA A1 A2")
        show(PROPAGATION_NAMES, lambda dos, fault: propagation(*values, dos=dos, fault=fault),
             PROPAGATION_FAULTS, args.faults)


if __name__ == "__main__":
    main()
