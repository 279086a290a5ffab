"""talvore.evaluate, propagate and coefficients: values, shapes, light
values, non-finite and degenerate inputs, and every error."""

import math

import numpy as np
import pytest

import talvore

h = float.fromhex

# The worked example, c40 0.1 um, HOA 0.3 um, pupil 5 mm, as talvore shows
# and talvore-batch writes it (0.28284273, 0.13738403, 0.3929573; max_mt_8
# 0.4462662 in white light, 0.5088899 in monochromatic light).
WORKED_TERMS = (h("0x1.21a186p-2"), h("0x1.195cccp-3"), h("0x1.926366p-2"))
WORKED_MAX_MT_8 = {1: h("0x1.c8fa02p-2"), 2: h("0x1.048d38p-1")}


def bits(array):
    return np.asarray(array, dtype=np.float32).view(np.uint32)


def test_keys_are_the_terms_then_the_metrics_in_report_order():
    assert talvore.KEYS[:3] == ("hoa_beta", "alpha", "beta")
    assert len(talvore.KEYS) == 29
    assert talvore.KEYS[3:] == tuple(m.key for m in talvore.METRICS)
    result = talvore.evaluate(0.1, 0.3, 5, "white")
    assert list(result) == [*talvore.KEYS, "error"]
    assert list(result.to_dict()) == [*talvore.KEYS, "error"]


@pytest.mark.parametrize("light, code", [
    ("white", 1), ("monochromatic", 2), (1, 1), (2, 2), ("White", 1), (" MONOCHROMATIC ", 2),
    ("1", 1), ("2", 2), (np.int8(2), 2), (2.0, 2), (b"white", 1),
])
def test_the_worked_example_in_each_spelling_of_the_light(light, code):
    result = talvore.evaluate(0.1, 0.3, 5.0, light)
    assert (result.hoa_beta, result.alpha, result.beta) == WORKED_TERMS
    assert result.max_mt_8 == WORKED_MAX_MT_8[code]
    assert result["max_mt_8"] is result.max_mt_8


def test_scalars_give_zero_dimensional_float32_arrays():
    result = talvore.evaluate(0.1, 0.3, 5, 1)
    assert result.shape == ()
    for key in talvore.KEYS:
        value = result[key]
        assert isinstance(value, np.ndarray), key
        assert value.dtype == np.float32 and value.shape == (), key
    assert result.error.shape == () and result.error.item() == ""


@pytest.mark.parametrize("shapes, expected", [
    (((3,), (), (), ()), (3,)),
    (((), (3,), (), ()), (3,)),
    (((2, 1), (1, 3), (), (3,)), (2, 3)),
    (((4, 1, 1), (2, 1), (3,), (1,)), (4, 2, 3)),
    (((0,), (), (), ()), (0,)),
    (((1,), (1,), (1,), (1,)), (1,)),
])
def test_inputs_broadcast_together(shapes, expected):
    rng = np.random.default_rng(7)
    c40 = rng.uniform(-0.2, 0.2, shapes[0])
    hoa = rng.uniform(0.25, 0.5, shapes[1])
    pupil = rng.uniform(4, 6, shapes[2])
    light = rng.integers(1, 3, shapes[3])
    result = talvore.evaluate(c40, hoa, pupil, light)
    assert result.shape == expected
    assert all(value.shape == expected for value in result.values())
    # Every element is the eye of its broadcast inputs.
    for index in np.ndindex(expected):
        b = [np.broadcast_to(a, expected)[index] for a in (c40, hoa, pupil, light)]
        one = talvore.evaluate(*b)
        for key in talvore.KEYS:
            assert bits(result[key][index]) == bits(one[key]), (key, index)


def test_light_may_be_an_array_of_texts_numbers_or_both():
    expected = talvore.evaluate(0.1, 0.3, 5, [1, 2, 1, 2]).max_mt_8
    for light in (["white", "monochromatic", "1", "2"],
                  np.array(["white", "monochromatic", "white", "monochromatic"]),
                  np.array(["white", 2, 1, "monochromatic"], dtype=object),
                  np.array([1.0, 2.0, 1.0, 2.0]),
                  # Object arrays as a table reader gives them: the same str
                  # objects again, new objects of the same words, other
                  # spellings, and cells of other kinds among the words.
                  np.array(["white", "monochromatic"], dtype=object)[[0, 1, 0, 1]],
                  np.array(["white", "monochromatic", "white", "monochromatic"]).astype(object),
                  np.array(["White", " MONOCHROMATIC ", "1", "2"], dtype=object),
                  np.array([b"white", "monochromatic", np.str_("white"), 2.0], dtype=object)):
        assert bits(talvore.evaluate(0.1, 0.3, 5, light).max_mt_8).tolist() == \
            bits(expected).tolist()


def test_a_long_object_column_of_many_spellings_gives_the_codes_of_its_words():
    # More spellings than the binding remembers, each as a new object and
    # again as the same object, in a column long enough to reuse every slot.
    spellings = [("white", 1), ("monochromatic", 2), ("WHITE", 1), ("Monochromatic", 2),
                 (" white", 1), ("monochromatic ", 2), ("1", 1), ("2", 2), (" 1 ", 1),
                 ("MONOCHROMATIC", 2), ("White ", 1)]
    rng = np.random.default_rng(11)
    picks = rng.integers(0, len(spellings), 5000)
    shared = np.array([text for text, _ in spellings], dtype=object)[picks]
    fresh = np.array([text for text, _ in spellings])[picks].astype(object)
    expected = talvore.evaluate(0.1, 0.3, 5, np.array([code for _, code in spellings])[picks])
    for light in (shared, fresh, shared.reshape(50, 100)):
        result = talvore.evaluate(0.1, 0.3, 5, light)
        assert bits(result.max_mt_8).ravel().tolist() == bits(expected.max_mt_8).tolist()


def test_a_categorical_light_column_reads_as_its_words():
    pandas = pytest.importorskip("pandas")
    words = ["white", "monochromatic", "White", "2", "monochromatic", "white"]
    expected = talvore.evaluate(0.1, 0.3, 5, [1, 2, 1, 2, 2, 1]).max_mt_8
    for light in (pandas.Series(words, dtype="category"), pandas.Categorical(words)):
        assert bits(talvore.evaluate(0.1, 0.3, 5, light).max_mt_8).tolist() == \
            bits(expected).tolist()
    for cells, message in ((["white", "red", "monochromatic"], "not 'red'"),
                           (["white", None], "not nan")):
        with pytest.raises(ValueError, match=message):
            talvore.evaluate(0.1, 0.3, 5, pandas.Series(cells, dtype="category"))


def test_inputs_are_rounded_once_to_single_precision():
    # 0.1 as a double rounds to the single 0x1.99999ap-4; the result is that
    # of the single, whatever the input's type.
    singles = talvore.evaluate(np.float32(0.1), np.float32(0.3), np.float32(5), 1)
    for c40 in (0.1, np.float64(0.1), np.longdouble("0.1"), [0.1]):
        result = talvore.evaluate(c40, 0.3, 5, 1)
        assert bits(result.alpha).ravel()[0] == bits(singles.alpha)
    assert talvore.evaluate(np.int64(0), 0, 4, 1).alpha == 0.0


def test_not_a_number_passes_through_to_what_depends_on_it():
    nan = float("nan")
    result = talvore.evaluate([nan, 0.1, 0.1], [0.3, nan, 0.3], [5, 5, nan], 1)
    # A NaN c40 makes everything NaN; a NaN hoa leaves alpha; a NaN pupil
    # diameter makes everything but hoa_beta NaN.
    assert np.isnan(result.hoa_beta).tolist() == [True, True, False]
    assert np.isnan(result.alpha).tolist() == [True, False, True]
    for key in talvore.KEYS[2:]:
        assert np.isnan(result[key]).all(), key


def test_c40_larger_in_magnitude_than_hoa_leaves_alpha_alone():
    # -0.5 below -0.3: hoa_beta is the root of a negative number.
    result = talvore.evaluate(-0.5, 0.3, 5, "white")
    assert math.isnan(result.hoa_beta) and math.isnan(result.beta)
    assert result.alpha == h("-0x1.5fb3fep-1")  # -0.6869201 = -0.5 384 sqrt(5) / 5^4
    assert all(math.isnan(result[m.key]) for m in talvore.METRICS)
    # It passes the programs' check (c40 not above hoa): no error.
    assert result.error.item() == ""


def test_hoa_equal_to_c40():
    # hoa_beta is 0; the propagation divides by it (talvores shows +Inf or
    # NaN there).
    result = talvore.evaluate(0.2, 0.2, 4, 1)
    assert result.hoa_beta == 0.0 and result.beta == 0.0
    sd = talvore.propagate([0.2, 0.0], [0.2, 0.0], 4, 1, [0.05, 0.05], [0.05, 0.05])
    assert sd.hoa_beta[0] == math.inf
    assert np.isnan(sd.hoa_beta[1])
    assert math.isfinite(sd.alpha[0]) and sd.alpha[0] > 0


# One eye of an array refused for each of talvore-batch's reasons among eyes
# that compute, c40 against hoa 0.3 in white light: the single just above
# 0.3, the singles just outside 4 and 6 mm, the bounds themselves, and a NaN
# c40, which passes the checks as it does in the programs.
REFUSALS = [  # c40, pupil_diameter, error
    (0.1, 5.0, ""),
    (h("0x1.333336p-2"), 5.0, "c40 is greater than hoa"),
    (0.1, h("0x1.fffffep+1"), "pupil_diameter is not between 4 and 6 mm"),
    (0.1, 4.0, ""),
    (0.1, h("0x1.800002p+2"), "pupil_diameter is not between 4 and 6 mm"),
    (0.1, 6.0, ""),
    (0.4, 7.0, "c40 is greater than hoa"),  # the first check that fails
    (0.1, 0.0, "pupil_diameter is not between 4 and 6 mm"),
    (math.nan, 5.0, ""),
]
CALLS = {
    "evaluate": lambda c40, pupil: talvore.evaluate(c40, 0.3, pupil, "white"),
    "propagate": lambda c40, pupil: talvore.propagate(c40, 0.3, pupil, "white", 0.05, 0.1),
}


@pytest.mark.parametrize("name", CALLS)
def test_one_refused_eye_costs_only_itself(name):
    call = CALLS[name]
    c40, pupil, errors = (list(column) for column in zip(*REFUSALS))
    result = call(c40, pupil)
    assert result.error.tolist() == errors
    for i, (c, p, error) in enumerate(REFUSALS):
        if error:
            assert all(np.isnan(result[key][i]) for key in talvore.KEYS), i
        else:
            alone = call(c, p)
            assert alone.error.item() == ""
            assert all(bits(result[key][i]) == bits(alone[key]) for key in talvore.KEYS), i
    # The eyes that compute give the worked examples, bit for bit.
    if name == "evaluate":
        assert (result.hoa_beta[0], result.alpha[0], result.beta[0]) == WORKED_TERMS
        assert result.max_mt_8[0] == WORKED_MAX_MT_8[1]
    else:
        assert (result.hoa_beta[3], result.alpha[3], result.beta[3], result.max_mt_1[3]) == (
            h("0x1.b87066p-4"), h("0x1.5775c6p-3"), h("0x1.de0d9cp-3"), h("0x1.f490a0p-7"))


def test_errors_take_the_broadcast_shape_and_go_into_the_frame():
    result = talvore.evaluate([[0.1], [0.4]], 0.3, [5, 7], 1)
    assert result.error.tolist() == [
        ["", "pupil_diameter is not between 4 and 6 mm"],
        ["c40 is greater than hoa", "c40 is greater than hoa"]]
    pytest.importorskip("pandas")
    assert result.to_frame()["error"].tolist() == [
        "", "pupil_diameter is not between 4 and 6 mm", "c40 is greater than hoa",
        "c40 is greater than hoa"]


# talvores' worked example: c40 0.1 (SD 0.05), HOA 0.3 (SD 0.1), pupil 4 mm,
# white light, as talvore-batch writes it: sd_hoa_beta 0.10752907, sd_alpha
# 0.1677051, sd_beta 0.2334244, sd_max_mt_1 0.01527603.
def test_propagate_the_worked_example_of_talvores():
    sd = talvore.propagate(0.1, 0.3, 4, "white", 0.05, 0.1)
    assert (sd.hoa_beta, sd.alpha, sd.beta, sd.max_mt_1) == (
        h("0x1.b87066p-4"), h("0x1.5775c6p-3"), h("0x1.de0d9cp-3"), h("0x1.f490a0p-7"))
    # Only the squares of the deviations enter, but sd_alpha keeps the sign
    # of sd_c40.
    negative = talvore.propagate(0.1, 0.3, 4, "white", -0.05, -0.1)
    assert negative.alpha == -sd.alpha
    for key in talvore.KEYS:
        if key != "alpha":
            assert bits(negative[key]) == bits(sd[key]), key


def test_propagate_broadcasts_all_six_inputs():
    sd = talvore.propagate(0.1, 0.3, [[4], [5], [6]], [1, 2], 0.05, [0.0, 0.1])
    assert sd.shape == (3, 2)
    # The deviation of hoa_beta does not depend on the pupil diameter.
    assert (sd.hoa_beta == sd.hoa_beta[0]).all()
    one = talvore.propagate(0.1, 0.3, 6, 2, 0.05, 0.1)
    assert all(bits(sd[key][2, 1]) == bits(one[key]) for key in talvore.KEYS)


@pytest.mark.parametrize("call, error, message", [
    (lambda: talvore.evaluate("a", 0.3, 5, 1), TypeError, "c40 must be numbers, not text: 'a'"),
    (lambda: talvore.evaluate(0.1, ["0.3"], 5, 1), TypeError, "hoa must be numbers, not text"),
    (lambda: talvore.evaluate(0.1, 0.3, None, 1), TypeError,
     "pupil_diameter must be numbers, not objects: None"),
    (lambda: talvore.evaluate(0.1, 0.3, [5, None], 1), TypeError,
     "pupil_diameter must be numbers, not objects"),
    (lambda: talvore.evaluate(10**40, 0.3, 5, 1), TypeError, "c40 must be numbers, not objects"),
    (lambda: talvore.evaluate(True, 0.3, 5, 1), TypeError, "c40 must be numbers, not booleans"),
    (lambda: talvore.evaluate(1j, 0.3, 5, 1), TypeError, "c40 must be numbers, not complex"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, 3), ValueError, "light must be 'white', 'monochromatic', 1 or 2, not 3"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, 1.5), ValueError, "not 1.5"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, "red"), ValueError, "not 'red'"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, ["white", ""]), ValueError, "not ''"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, [1, float("nan")]), ValueError, "not nan"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, np.array([1, None], dtype=object)), ValueError, "not None"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, True), TypeError, "light must be 'white', "
     "'monochromatic', 1 or 2, not booleans: True"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, np.array([[1], [True]], dtype=object)), ValueError, "not True"),
    # In an object column, the first cell that is not a light is the one
    # refused, whatever comes after it.
    (lambda: talvore.evaluate(0.1, 0.3, 5, np.array(["white", "red", 3], dtype=object)),
     ValueError, "not 'red'"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, np.array(["white", 3, "red"], dtype=object)),
     ValueError, "not 3"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, np.array(["white", b"red", "red"], dtype=object)),
     ValueError, "not b'red'"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, np.array(["monochromatic", np.str_("red")], dtype=object)),
     ValueError, "not 'red'"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, np.array(["white"] * 40 + ["whites"], dtype=object)),
     ValueError, "not 'whites'"),
    (lambda: talvore.evaluate([0.1, 0.2], [0.3, 0.3, 0.3], 5, 1), ValueError,
     "do not broadcast together: c40 (2,), hoa (3,), pupil_diameter (), light ()"),
    (lambda: talvore.evaluate([0.1, 0.2], 0.3, 5, [1, 2, 1]), ValueError,
     "c40 (2,), hoa (), pupil_diameter (), light (3,)"),
    (lambda: talvore.propagate(0.1, 0.3, 5, 1, [0.1, 0.1], [0.1, 0.1, 0.1]), ValueError,
     "sd_c40 (2,), sd_hoa (3,)"),
    (lambda: talvore.propagate(0.1, 0.3, 5, 1, "0.1", 0.1), TypeError, "sd_c40 must be numbers"),
    # A refused eye does not hide a malformed argument.
    (lambda: talvore.evaluate([0.4, 0.1], 0.3, 5, [1, 3]), ValueError, "not 3"),
    (lambda: talvore.propagate(0.4, 0.3, 7, 1, [0.1, 0.1], [0.1] * 3), ValueError,
     "do not broadcast together"),
    (lambda: talvore.coefficients("red"), ValueError, "light must be"),
    (lambda: talvore.coefficients([1, 2]), ValueError, "one light condition"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, 1).gamma, AttributeError, "no result named 'gamma'"),
    (lambda: talvore.evaluate(0.1, 0.3, 5, 1)["gamma"], KeyError, "gamma"),
])
def test_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_a_result_pickles_and_copies():
    import copy
    import pickle
    result = talvore.evaluate([0.1, -0.4], 0.3, 5, 1)
    for again in (pickle.loads(pickle.dumps(result)), copy.deepcopy(result), copy.copy(result)):
        assert list(again) == list(result)
        assert all(bits(again[k]).tolist() == bits(result[k]).tolist() for k in talvore.KEYS)
        assert again.error.tolist() == result.error.tolist()


def test_a_result_cannot_be_changed():
    result = talvore.evaluate(0.1, 0.3, 5, 1)
    with pytest.raises(AttributeError):
        result.alpha = 1
    with pytest.raises(TypeError):
        result["alpha"] = 1


def test_to_frame_has_a_column_per_key_and_a_row_per_eye():
    pandas = pytest.importorskip("pandas")
    frame = talvore.evaluate([[0.1, 0.0], [-0.1, 0.05]], 0.3, 5, 1).to_frame()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == [*talvore.KEYS, "error"]
    assert len(frame) == 4 and frame["alpha"].dtype == np.float32
    assert frame["alpha"].iloc[0] == WORKED_TERMS[1]


# The first and the last row of each table, as the library holds them (the
# singles nearest the published decimals: 1.06, -0.0683, -0.0433, -0.0119;
# 0.118, 1.6, 1.73, 0.075; 1.07, -0.0633, -0.0467, -0.0119; -0.175, 1.6,
# 2.13, 0.0687).
@pytest.mark.parametrize("light, row, expected", [
    ("white", 0, ("max_mt_1", "0x1.0f5c28p+0", "-0x1.17c1bep-4", "-0x1.62b6aep-5", "-0x1.85f070p-7")),
    ("white", 25, ("vsmtf_2d_dof", "0x1.e353f8p-4", "0x1.99999ap+0", "0x1.bae148p+0", "0x1.333334p-4")),
    (2, 0, ("max_mt_1", "0x1.11eb86p+0", "-0x1.0346dcp-4", "-0x1.7e9100p-5", "-0x1.85f070p-7")),
    (2, 25, ("vsmtf_2d_dof", "-0x1.666666p-3", "0x1.99999ap+0", "0x1.10a3d8p+1", "0x1.19652cp-4")),
])
def test_coefficients_are_the_librarys(light, row, expected):
    table = talvore.coefficients(light)
    assert table.shape == (26,)
    assert table["key"].tolist() == [m.key for m in talvore.METRICS]
    key, *numbers = expected
    assert table[row]["key"] == key
    assert [table[row][f"a{i}"] for i in range(4)] == [h(x) for x in numbers]
    assert table["a0"].dtype == np.float32


def test_assess_has_a_bool_array_per_flag_then_plausible():
    assessment = talvore.assess([0.1, -0.4], 0.3, 5, "white")
    assert list(assessment) == [flag.name for flag in talvore.FLAGS] + ["plausible"]
    assert "c40_beyond_hoa" in assessment and "not_finite" in assessment
    assert all(value.dtype == bool and value.shape == (2,) for value in assessment.values())
    assert assessment.plausible.tolist() == [True, False]
    assert all(flag.description and flag.advice for flag in talvore.FLAGS)


# A value that no real eye can have, or none, is not to be reported; alpha
# or beta outside the range of best performance only makes the results less
# certain, and the advice says so without forbidding them.
def test_each_flag_has_its_kind():
    kinds = {flag.name: flag.kind for flag in talvore.FLAGS}
    assert kinds == {"c40_beyond_hoa": "not_reportable", "alpha_range": "less_certain",
                     "beta_range": "less_certain", "below_0": "not_reportable",
                     "above_1": "not_reportable", "not_positive": "not_reportable",
                     "not_finite": "not_reportable"}
    for flag in talvore.FLAGS:
        assert ("not to be reported" in flag.advice) == (flag.name in ("below_0", "above_1",
                                                                       "not_positive")), flag
        assert ("less certain" in flag.advice) == (flag.kind == "less_certain"), flag


ALPHA_BEST = (" is outside 0.0 < alpha < 0.3, where the model performs best: the results are"
              " less certain")
BETA_BEST = (" is outside 0.2 < beta < 0.6, where the model performs best: the results are less"
             " certain")
NOT_TO_BE_REPORTED = ": not to be reported"


# The eyes of the library's own assessment cases, with its texts and keys.
@pytest.mark.parametrize("c40, hoa, pupil, light, flags, text, keys", [
    (0.1, 0.3, 5, "white", [], "", ""),
    (-0.4, 0.3, 5, "white", ["c40_beyond_hoa", "alpha_range", "not_finite"],
     "c(4,0) is larger in magnitude than HOA" + NOT_TO_BE_REPORTED + "; alpha -0.55" + ALPHA_BEST
     + "; HOA_beta, beta and all metrics cannot be computed" + NOT_TO_BE_REPORTED,
     "c40_beyond_hoa;alpha_range;hoa_beta:not_finite;beta:not_finite;all:not_finite"),
    (0.3, 0.35, 4, "white", ["alpha_range", "below_0"],
     "alpha 1.01" + ALPHA_BEST
     + "; modulation transfer with optimal focus for small optotypes at 4 cpd is below 0"
     + NOT_TO_BE_REPORTED,
     "alpha_range;mt_opt_focus_4:below_0"),
    (-0.3, 0.3, 6, "monochromatic", ["alpha_range", "beta_range", "above_1", "not_positive"],
     "alpha -0.199" + ALPHA_BEST + "; beta 0" + BETA_BEST
     + "; maximum modulation transfer at 1, 2 and 4 cpd and modulation transfer with optimal "
     "focus for small optotypes at 1 and 2 cpd are above 1" + NOT_TO_BE_REPORTED
     + "; 1D SRMTF depth of focus (FWHH) and 2D VSMTF depth of focus (FWHH) are not above 0"
     + NOT_TO_BE_REPORTED,
     "alpha_range;beta_range;max_mt_1:above_1;max_mt_2:above_1;max_mt_4:above_1;"
     "mt_opt_focus_1:above_1;mt_opt_focus_2:above_1;srmtf_1d_dof:not_positive;"
     "vsmtf_2d_dof:not_positive"),
    (0.1, float("nan"), 5, 1, ["not_finite"],
     "HOA_beta, beta and all metrics cannot be computed" + NOT_TO_BE_REPORTED,
     "hoa_beta:not_finite;beta:not_finite;all:not_finite"),
])
def test_assess_flags_and_texts(c40, hoa, pupil, light, flags, text, keys):
    assessment = talvore.assess([[c40]], hoa, pupil, light, texts=True)
    assert assessment.shape == (1, 1)
    assert [flag.name for flag in talvore.FLAGS if assessment[flag.name][0, 0]] == flags
    assert assessment.plausible[0, 0] == (not flags)
    assert assessment.text[0, 0] == text
    assert assessment.flags[0, 0] == keys
    plain = talvore.assess(c40, hoa, pupil, light)
    assert "text" not in plain and "flags" not in plain


# talvore-batch's golden tables, one with standard deviations: assess gives
# the keys of the flags column and the text of the warning column, to which
# the batch tool adds only the standard deviations' keys and texts.
@pytest.mark.parametrize("name, sd_keys", [("implausible_csv", set()),
                                           ("implausible_decimal_comma_as_csv",
                                            {"c40_equals_hoa", "sd_c40:empty", "sd_hoa:empty"})])
def test_assess_gives_the_keys_of_the_batch_tools_flags_column(name, sd_keys):
    import csv
    import os
    from pathlib import Path
    golden = Path(os.environ.get("TALVORE_SOURCE_DIR", Path(__file__).parents[2])) / "batch" / "golden"
    with (golden / f"{name}.stdout").open(encoding="utf-8") as table:
        rows = [row for row in csv.DictReader(table) if not row["error"]]
    assessment = talvore.assess([float(row["c40"]) for row in rows],
                                [float(row["hoa"]) for row in rows],
                                [float(row["pupil_diameter"]) for row in rows],
                                [row["light"] for row in rows], texts=True)
    added = set()
    for row, keys, text in zip(rows, assessment.flags, assessment.text):
        assert row["flags"].startswith(keys) and row["warning"].startswith(text), row["id"]
        more = row["flags"][len(keys):].lstrip(";")
        added |= set(more.split(";")) - {""}
        assert bool(more) == (row["warning"] != text), row["id"]
    assert added == sd_keys


def test_assess_takes_the_inputs_as_evaluate_does():
    with pytest.raises(ValueError, match="light must be"):
        talvore.assess(0.1, 0.3, 5, "red")
    with pytest.raises(TypeError, match="hoa must be numbers"):
        talvore.assess(0.1, "0.3", 5, 1)
    assert talvore.assess([], 0.3, 5, 1, texts=True).text.shape == (0,)


@pytest.mark.parametrize("name", ["evaluate", "propagate", "assess", "evaluate_frame"])
def test_the_loop_runs_without_the_interpreter_lock(name):
    # With a switch interval far beyond the test, a thread that holds the
    # lock keeps it until it blocks or lets go. The worker sets `entered`,
    # which wakes this thread, and calls the module's loop on inputs already
    # converted (numpy lets go of the lock in its conversions): only if the
    # loop lets go of it can this thread run before the call has returned.
    import sys
    import threading
    from talvore import _talvore
    n = 1_000_000
    values = [np.full(n, x, np.float32) for x in (0.1, 0.3, 5.0)]
    light = np.ones(n, np.uint8)
    args = {"evaluate": [*values, light],
            "propagate": [*values, light, *values[:2]],
            "assess": [*values, light, False],
            "evaluate_frame": [{"c40": values[0], "hoa": values[1], "pupil_diameter": values[2],
                                "light": (np.zeros(n, np.int64), ["white"])}, n, None, False]}[name]
    entered = threading.Event()
    returned = []

    def worker():
        entered.set()
        getattr(_talvore, name)(*args)
        returned.append(True)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        thread = threading.Thread(target=worker)
        thread.start()
        entered.wait()
        ran_during_the_call = not returned
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert ran_during_the_call


@pytest.mark.parametrize("call", [
    lambda m, x, light: m.evaluate(x, x, x, light),
    lambda m, x, light: m.propagate(x, x, x, light, x, x),
    lambda m, x, light: m.assess(x, x, x, light, False),
    lambda m, x, light: m.coefficients(int(light[1])),
])
def test_the_binding_refuses_a_light_code_other_than_1_or_2(call):
    # The package checks the light first; the module holds the rule itself.
    from talvore import _talvore
    x = np.full(3, 0.1, np.float32)
    for code in (0, 3):
        with pytest.raises(ValueError) as raised:
            call(_talvore, x, np.array([1, code, 2], np.uint8))
        assert str(raised.value) == f"a light code must be 1 (white) or 2 (monochromatic), not {code}"
