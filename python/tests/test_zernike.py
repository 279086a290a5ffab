"""talvore.zernike and talvore.from_zernike: the index conversions, the
rescaling and the summary over broadcast arrays, the model's inputs derived
from a vector, and every error."""

import math

import numpy as np
import pytest

import talvore
from talvore import zernike


def bits(array):
    array = np.asarray(array)
    return array.view(np.uint64 if array.dtype == np.float64 else np.uint32)


def random_vectors(shape, terms=28, seed=5):
    return np.random.default_rng(seed).uniform(-0.3, 0.3, tuple(shape) + (terms,))


# ---- index and nm

@pytest.mark.parametrize("n, m, j", [
    (0, 0, 0), (1, -1, 1), (1, 1, 2), (2, 0, 4), (3, -3, 6), (4, 0, 12), (6, 6, 27),
    (20, 20, 230),
])
def test_index_and_nm_are_inverse(n, m, j):
    assert zernike.index(n, m) == j and type(zernike.index(n, m)) is int
    assert zernike.nm(j) == (n, m)


def test_index_and_nm_take_arrays():
    j = zernike.index([[2], [4]], [0, 2])
    assert j.tolist() == [[4, 5], [12, 13]]
    n, m = zernike.nm(np.arange(10).reshape(2, 5))
    assert n.tolist() == [[0, 1, 1, 2, 2], [2, 3, 3, 3, 3]]
    assert m.tolist() == [[0, -1, 1, -2, 0], [2, -3, -1, 1, 3]]


@pytest.mark.parametrize("n, m", [(2, 1), (2, 4), (3, -5), (-1, 0), (21, 1), (2**40, 0),
                                  ([4, 4], [0, 1])])
def test_index_refuses_pairs_that_name_no_term(n, m):
    with pytest.raises(ValueError, match="is no Zernike term"):
        zernike.index(n, m)


@pytest.mark.parametrize("j", [-1, 231, [0, 300]])
def test_nm_refuses_indices_beyond_the_orders(j):
    with pytest.raises(ValueError, match="outside 0 to 230"):
        zernike.nm(j)


def test_index_and_nm_take_integers_only():
    with pytest.raises(TypeError):
        zernike.index(4.0, 0)
    with pytest.raises(TypeError):
        zernike.nm("12")


# ---- rescale

def test_rescale_of_spherical_aberration_alone():
    # c'(4,0) = e^4 c, c'(2,0) = sqrt(15) (e^4 - e^2) c, c'(0,0) = sqrt(5) (2e^4 - 3e^2 + 1) c.
    c = np.zeros(15)
    c[12] = 1.0
    out = zernike.rescale(c, 6.0, 3.0)
    expected = np.zeros(15)
    expected[[0, 4, 12]] = [math.sqrt(5) * 0.375, math.sqrt(15) * -0.1875, 0.0625]
    assert np.allclose(out, expected, rtol=0, atol=1e-15)


def test_rescale_at_the_measured_pupil_gives_the_input_bit_for_bit():
    c = random_vectors((3,))
    assert np.array_equal(bits(zernike.rescale(c, 6.5, 6.5)), bits(c))


@pytest.mark.parametrize("shapes, expected", [
    (((28,), (), ()), ()),
    (((3, 28), (), ()), (3,)),
    (((3, 28), (3,), (4, 1)), (4, 3)),
    (((1, 28), (2, 1), (5,)), (2, 5)),
    (((0, 28), (), ()), (0,)),
])
def test_rescale_broadcasts_and_each_element_is_its_own_vector(shapes, expected):
    rng = np.random.default_rng(11)
    c = rng.uniform(-0.3, 0.3, shapes[0])
    measured = rng.uniform(6, 7, shapes[1])
    pupil = rng.uniform(4, 6, shapes[2])
    out = zernike.rescale(c, measured, pupil)
    assert out.shape == expected + (28,) and out.dtype == np.float64
    for index in np.ndindex(expected):
        vector = np.broadcast_to(c, expected + (28,))[index]
        one = zernike.rescale(vector, np.broadcast_to(measured, expected)[index],
                              np.broadcast_to(pupil, expected)[index])
        assert np.array_equal(bits(out[index]), bits(one)), index


def test_rescale_takes_integers():
    out = zernike.rescale([0] * 12 + [1, 0, 0], 6, 3)
    assert out.dtype == np.float64 and out[12] == 0.0625


@pytest.mark.parametrize("coefficients, measured, pupil, error, match", [
    (np.zeros(28), 6.0, 6.5, ValueError,
     r"analysis pupil is larger than the measured pupil: measured_pupil 6 mm, pupil 6\.5 mm$"),
    (np.zeros((2, 28)), 6.0, [5, 7], ValueError, r"pupil 7 mm \(at \(1,\)\)$"),
    (np.zeros(28), 0.0, 0.0, ValueError, "not a positive finite number"),
    (np.zeros(28), 6.0, -4.0, ValueError, "not a positive finite number"),
    (np.zeros(28), np.nan, 4.0, ValueError, "not a positive finite number"),
    (np.zeros(232), 6.0, 4.0, ValueError, "holds 232 terms, more than the 231"),
    (0.1, 6.0, 4.0, ValueError, "vector on their last axis"),
    (np.zeros((2, 28)), [6, 6, 6], 4.0, ValueError, "do not broadcast together"),
    (["a"] * 13, 6.0, 4.0, TypeError, "coefficients must be numbers"),
    (np.zeros(28), "6", 4.0, TypeError, "measured_pupil must be numbers"),
])
def test_rescale_errors(coefficients, measured, pupil, error, match):
    with pytest.raises(error, match=match):
        zernike.rescale(coefficients, measured, pupil)


# ---- summary

def test_summary_is_c40_and_the_rms_of_the_third_order_and_up():
    c = np.zeros((2, 15))
    c[:, :6] = 5.0  # orders 0 to 2 do not count
    c[0, 12], c[0, 6] = -4.0, 3.0
    c[1, 9], c[1, 14] = 3.0, 4.0
    s = zernike.summary(c)
    assert list(s) == ["c40", "hoa"]
    assert s.c40.tolist() == [-4.0, 0.0] and s.hoa.tolist() == [5.0, 5.0]


def test_summary_at_a_pupil_is_that_of_the_rescaled_vectors():
    c = random_vectors((4,))
    at = zernike.summary(c, 6.0, [4.0, 4.5, 5.0, 6.0])
    rescaled = zernike.summary(zernike.rescale(c, 6.0, [4.0, 4.5, 5.0, 6.0]))
    for key in ("c40", "hoa"):
        assert np.array_equal(bits(at[key]), bits(rescaled[key]))
    with pytest.raises(ValueError, match="together"):
        zernike.summary(c, 6.0)


# ---- the lengths of vector that are read

ORDERS = ("; from z0, the orders to the 4th hold 15 values, to the 5th 21, to the 6th 28, "
          "to the 7th 36, to the 8th 45")


@pytest.mark.parametrize("terms, refusal", [
    (0, "ending before c(4,0) (z12)"),
    (10, "ending before c(4,0) (z12)"),
    (12, "ending before c(4,0) (z12)"),
    (14, "not whole orders"),
    (15, None),
    (20, "not whole orders"),
    (21, None),
    (28, None),
])
def test_only_whole_orders_from_the_fourth_are_read(terms, refusal):
    # A third-order eye: without the refusal a 10-term vector read as c40 0.
    c = np.zeros((2, terms))
    c[:, 6:min(terms, 10)] = 0.05
    calls = [lambda: zernike.summary(c), lambda: zernike.summary(c, 6.0, 5.0),
             lambda: zernike.rescale(c, 6.0, 5.0),
             lambda: talvore.from_zernike(c, 6.0, 5.0, "white"),
             lambda: talvore.from_zernike(c[0], 6.0, 5.0, "white", sd_c40=0.01, sd_hoa=0.01)]
    if refusal is None:
        for call in calls:
            call()
        assert zernike.summary(c).hoa.tolist() == [0.1, 0.1]
        return
    message = f"coefficients: the vector holds {terms} values, {refusal}{ORDERS}"
    for call in calls:
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == message


# ---- from_zernike

def test_from_zernike_is_evaluate_on_the_derived_singles():
    c = random_vectors((5,))
    pupil = np.array([4.0, 4.4, 5.1, 5.5, 6.0])
    result = talvore.from_zernike(c, 6.0, pupil, "white")
    derived = zernike.summary(c, 6.0, pupil)
    c40, hoa = derived.c40.astype(np.float32), derived.hoa.astype(np.float32)
    expected = talvore.evaluate(c40, hoa, pupil, "white")
    assert list(result) == ["c40", "hoa", "pupil_diameter", *talvore.KEYS, "error"]
    assert result.error.tolist() == [""] * 5
    assert np.array_equal(bits(result.c40), bits(c40))
    assert np.array_equal(bits(result.hoa), bits(hoa))
    assert np.array_equal(bits(result.pupil_diameter), bits(pupil.astype(np.float32)))
    for key in talvore.KEYS:
        assert np.array_equal(bits(result[key]), bits(expected[key]), equal_nan=True), key


def test_from_zernike_with_standard_deviations_adds_the_propagated_ones():
    c = random_vectors((3,))
    result = talvore.from_zernike(c, 6.0, 5.0, [1, 2, 1], sd_c40=0.01, sd_hoa=[0.02, 0.03, 0.0])
    assert list(result) == ["c40", "hoa", "pupil_diameter", *talvore.KEYS,
                            *("sd_" + key for key in talvore.KEYS), "error"]
    sds = talvore.propagate(result.c40, result.hoa, 5.0, [1, 2, 1], 0.01, [0.02, 0.03, 0.0])
    for key in talvore.KEYS:
        assert np.array_equal(bits(result["sd_" + key]), bits(sds[key]), equal_nan=True), key


def test_from_zernike_broadcasts_eyes_against_pupils():
    c = random_vectors((2,))
    pupils = np.arange(4.0, 6.01, 0.5)
    result = talvore.from_zernike(c[:, np.newaxis, :], 6.0, pupils, "white")
    assert result.shape == (2, 5)
    for e in range(2):
        one = talvore.from_zernike(c[e], 6.0, pupils, "white")
        for key in one:
            if key == "error":
                assert result.error[e].tolist() == one.error.tolist()
                continue
            assert np.array_equal(bits(result[key][e]), bits(one[key]), equal_nan=True), key
    # At the measured pupil c40 is the vector's own z12, rounded to single.
    assert result.c40[:, -1].tolist() == c[:, 12].astype(np.float32).tolist()


def test_one_bad_eye_costs_only_itself():
    # The export's eyes: one measured over 5 mm, asked at 5 and 6 mm; one at
    # a pupil beyond the model's 4 to 6 mm; one with a NaN measured pupil.
    c = random_vectors((4,))
    measured = np.array([6.5, 5.0, 7.0, np.nan])
    pupils = np.array([5.0, 6.0])
    result = talvore.from_zernike(c[:, np.newaxis, :], measured[:, np.newaxis], pupils, "white",
                                  sd_c40=0.01, sd_hoa=0.02)
    assert result.shape == (4, 2)
    assert result.error.tolist() == [
        ["", ""],
        ["", "the analysis pupil is larger than the measured pupil: measured_pupil 5 mm, "
             "pupil 6 mm"],
        ["", ""],
        ["a pupil diameter is not a positive finite number: measured_pupil nan mm, pupil 5 mm",
         "a pupil diameter is not a positive finite number: measured_pupil nan mm, pupil 6 mm"],
    ]
    computed = result.error == ""
    for key in ["c40", "hoa", *talvore.KEYS, *("sd_" + key for key in talvore.KEYS)]:
        assert np.isnan(result[key][~computed]).all(), key
    # The others are what they are alone.
    for e, p in zip(*np.nonzero(computed)):
        one = talvore.from_zernike(c[e], measured[e], pupils[p], "white", sd_c40=0.01, sd_hoa=0.02)
        assert one.error.tolist() == ""
        for key in talvore.KEYS:
            assert bits(result[key][e, p]) == bits(one[key]), key
    outside = talvore.from_zernike(c[0], 7.0, [6.5, 6.0], "white")
    assert outside.error.tolist() == [
        "pupil is not between 4 and 6 mm: measured_pupil 7 mm, pupil 6.5 mm", ""]
    assert np.isnan(outside.max_mt_8[0]) and not np.isnan(outside.max_mt_8[1])


def test_from_zernike_keeps_the_index_of_a_frame_or_series():
    pandas = pytest.importorskip("pandas")
    c = random_vectors((3,))
    index = pandas.Index(["P01 OD", "P01 OS", "P02 OD"], name="eye")
    frame = pandas.DataFrame(c, index=index, columns=[f"Z{j}" for j in range(28)])
    measured = pandas.Series([6.5, 5.0, 7.0], index=index)
    for coefficients, pupil_of_measured in [(frame, 6.0), (c, measured), (frame, measured)]:
        result = talvore.from_zernike(coefficients, pupil_of_measured, 5.0, "white")
        assert result.index.equals(index)
        joined = frame.join(result.to_frame())
        expected = talvore.from_zernike(c, np.asarray(pupil_of_measured), 5.0, "white")
        assert np.array_equal(bits(joined.max_mt_8.to_numpy(np.float32)), bits(expected.max_mt_8))
    # Eyes against several pupils are no longer the index's rows.
    assert talvore.from_zernike(frame, 7.0, [[4.0], [5.0]], "white").index is None
    with pytest.raises(ValueError, match="different indexes"):
        talvore.from_zernike(frame, measured.reset_index(drop=True), 5.0, "white")


def test_a_vector_in_nolls_order_gives_the_eye_of_the_same_vector_in_ansis():
    c = random_vectors((3,))
    # Noll's index of each term, from his table's rule: within an order |m|
    # rises, and of the two terms of one |m| the even index is the cosine's.
    noll = np.empty_like(c)
    for j in range(c.shape[-1]):
        n, m = zernike.nm(j)
        first = n * (n + 1) // 2 + 1
        place = first + (abs(m) - 1 if m else 0)
        if m and (place % 2 == 0) != (m > 0):
            place += 1
        noll[:, place - 1] = c[:, j]
    assert noll[0, 10] == c[0, 12]  # Noll's z11 is c(4,0)
    ansi = talvore.from_zernike(c, 6.0, 5.0, "white")
    nolls = talvore.from_zernike(noll, 6.0, 5.0, "white", order="noll")
    for key in ["c40", "hoa", *talvore.KEYS]:
        assert np.array_equal(bits(nolls[key]), bits(ansi[key])), key
    # Read as OSA/ANSI, the same numbers are another eye.
    assert not np.array_equal(bits(talvore.from_zernike(noll, 6.0, 5.0, "white").c40),
                              bits(ansi.c40))
    with pytest.raises(ValueError, match="order must be 'ansi' or 'noll', not 'osa'"):
        talvore.from_zernike(c, 6.0, 5.0, "white", order="osa")


@pytest.mark.parametrize("arguments, error, match", [
    (dict(light="green"), ValueError, "light must be"),
    (dict(sd_c40=0.1), ValueError, "sd_c40 and sd_hoa together"),
    (dict(pupil=[4, 5], light=[1, 2, 1]), ValueError, "do not broadcast"),
])
def test_from_zernike_errors(arguments, error, match):
    given = dict(coefficients=np.zeros(28), measured_pupil=6.0, pupil=5.0, light="white")
    given.update(arguments)
    with pytest.raises(error, match=match):
        talvore.from_zernike(**given)
