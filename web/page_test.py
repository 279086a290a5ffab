#!/usr/bin/python3
"""The calculator page in a real headless Chromium, against the native programs.

Each check compares what the page shows or offers with what `talvore`,
`talvores` or `talvore-batch` write for the same inputs: the value fields
with the dialogue's, the data-value texts and downloaded tables with the
batch tool's bytes.

    page_test.py --page build/web/talvore.html --bin build/default --out DIR

--bin is the native build tree (metrics/talvore, uncertainty/talvores,
batch/talvore-batch). Chromium and ChromeDriver are taken from --chromium
and --chromedriver, else from TALVORE_CHROMIUM and TALVORE_CHROMEDRIVER, else
from PATH.
"""

import argparse
import base64
import csv
import decimal
import io
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
TESTDATA = os.path.join(HERE, "testdata")
GOLDEN = os.path.join(HERE, "..", "batch", "golden")
settings = None

# The results the dialogue's pages show, in their order, after the three
# inputs; the 26 metrics follow the model terms.
MODEL_TERMS = ["hoa_beta", "alpha", "beta"]
METRICS = (["max_mt_%d" % f for f in (1, 2, 4, 8, 16, 32)] +
           ["focus_max_mt_%d" % f for f in (1, 2, 4, 8, 16, 32)] +
           ["mt_opt_focus_%d" % f for f in (1, 2, 4, 8, 16, 32)] +
           ["dof_8cpd", "lsf_hwhh", "srmtf_1d", "srmtf_1d_focus", "srmtf_1d_dof",
            "vsmtf_2d", "vsmtf_2d_focus", "vsmtf_2d_dof"])

VALUE_FIELD = re.compile(r"^ *(-?[0-9]*\.[0-9][0-9]|NaN|[-+]Inf|\*{5})$")
HOA_CHECK = "HOA cannot be smaller than c(4,0)!"
PUPIL_CHECK = "pupil diameter must be between 4 and 6 mm"


def tool(name):
    return os.path.abspath(os.path.join(settings.bin, name))


def run_dialogue(program, answers):
    """The value fields of a dialogue's value lines (41-character label, then
    the five-character field), in the order written."""
    done = subprocess.run([tool(program)], input="".join(a + "\n" for a in answers).encode(),
                          stdout=subprocess.PIPE, check=True)
    lines = done.stdout.decode().split("\n")
    return [line[41:] for line in lines if len(line) == 46 and VALUE_FIELD.match(line[41:])]


def run_batch(path, *options):
    """talvore-batch's output, messages and status for the file at `path`,
    named in messages by its base name as the page names it."""
    done = subprocess.run([tool("batch/talvore-batch"), *options, os.path.basename(path)],
                          cwd=os.path.dirname(path), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    return done.stdout, done.stderr.decode(), done.returncode


def batch_values(csv_text, row=0):
    """The columns of one output row of talvore-batch, by name."""
    rows = list(csv.DictReader(io.StringIO(csv_text.decode(), newline="")))
    return rows[row]


def testdata(name):
    with open(os.path.join(TESTDATA, name), "rb") as file:
        return file.read()


def in_page_words(messages, output):
    """talvore-batch's messages and output as the page words them: the same,
    but that the page names its own controls where talvore-batch names its
    options."""
    for option, control in [("--measured-pupil", "\u201cmeasured pupil\u201d"),
                            ("--pupil", "\u201canalysis pupil\u201d"),
                            ("--light", "\u201clight of rows that give none\u201d")]:
        messages = messages.replace(option, control)
        output = output.replace(option.encode(), control.encode())
    return messages, output


def value_field(text):
    """The dialogue's field for the single whose shortest text is `text`:
    its exact value rounded to hundredths, ties to even (an independent
    reference, for values the dialogues cannot be asked for)."""
    exact = decimal.Decimal(struct.unpack("<f", struct.pack("<f", float(text)))[0])
    rounded = exact.quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_EVEN)
    return "%5s" % ("%.2f" % rounded)


def start_browser(download_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = settings.chromium
    for argument in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1200,1800",
                     "--user-data-dir=" + tempfile.mkdtemp(prefix="talvore-chromium-")]:
        options.add_argument(argument)
    # Chromium refuses to start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(settings.chromedriver), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": download_dir})
    return driver


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.downloads = tempfile.mkdtemp(prefix="talvore-downloads-")
        cls.driver = start_browser(cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def setUp(self):
        self.driver.get("file://" + os.path.abspath(settings.page))
        WebDriverWait(self.driver, 30).until(
            lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def tearDown(self):
        severe = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(severe, [], "the page reported errors")

    # ---- helpers

    def fill(self, c40, hoa, pupil_diameter, light="white", sd_c40="", sd_hoa=""):
        for field, text in [("c40", c40), ("hoa", hoa), ("pupil_diameter", pupil_diameter),
                            ("sd_c40", sd_c40), ("sd_hoa", sd_hoa)]:
            element = self.driver.find_element(By.ID, field)
            element.clear()
            element.send_keys(text)
        self.driver.execute_script(
            "document.getElementById('light').value = arguments[0]", light)
        self.driver.find_element(By.ID, "compute").click()

    def set_field(self, field, text):
        """Puts `text` into a field as a paste does: at once, with one input
        event."""
        self.driver.execute_script(
            "const e = document.getElementById(arguments[0]); e.value = arguments[1];"
            " e.dispatchEvent(new Event('input', {bubbles: true}))", field, text)

    def field_value(self, field):
        return self.driver.find_element(By.ID, field).get_attribute("value")

    def enter_vector(self, vector, measured, pupil):
        """A Zernike entry: the vector, its measured pupil and the analysis
        pupil, each as a paste."""
        self.driver.execute_script("document.getElementById('zernike').open = true")
        self.set_field("measured_pupil", measured)
        self.set_field("pupil_diameter", pupil)
        self.set_field("zernike_vector", vector)

    def compute(self):
        self.driver.find_element(By.ID, "compute").click()

    def nothing_of_an_eye_shown(self):
        """Whether no result of any eye is on the page: no cell with a value
        or a flag, no plot, flag, warning or report fact, the section
        hidden."""
        return self.driver.execute_script(
            "const cells = [...document.querySelectorAll('td[data-key]')].filter(c =>"
            " c.dataset.value !== undefined || c.dataset.flag !== undefined"
            " || c.textContent !== '');"
            "return cells.length === 0 && document.getElementById('results').hidden"
            " && ['flags', 'warning', 'report_facts']"
            ".every(id => document.getElementById(id).childNodes.length === 0);")

    def shown(self, key):
        """The text and data-value of the element that shows a result."""
        element = self.driver.find_element(By.CSS_SELECTOR, '[data-key="%s"]' % key)
        return element.get_attribute("textContent"), element.get_attribute("data-value")

    def check_text(self, field):
        return self.driver.find_element(By.ID, field + "_check").get_attribute("textContent")

    def results_hidden(self):
        return self.driver.execute_script("return document.getElementById('results').hidden")

    def upload(self, path, default_light="0", progress=None, cutting=None):
        """Runs a table; `progress`, when given, collects the values that the
        progress bar took during the run, noted by the page as they change,
        and that it showed when the page answered scripts meanwhile;
        `cutting`, when given, sets the page's workers, most parts and
        slices' bytes (as {"workers": 3, "parts": 40, "slice_bytes": 7})."""
        self.driver.execute_script(
            "document.getElementById('table_light').value = arguments[0]", default_light)
        for name, value in (cutting or {}).items():
            self.driver.execute_script(
                "document.body.dataset[arguments[0]] = arguments[1]",
                {"workers": "tableWorkers", "parts": "tableParts",
                 "slice_bytes": "tableSliceBytes"}[name], str(value))
        # (Setting a progress element's value sets its value attribute.)
        self.driver.execute_script(
            "const bar = document.getElementById('table_progress');"
            " window.progressValues = [];"
            " new MutationObserver(() => window.progressValues.push(bar.value))"
            "   .observe(bar, { attributeFilter: ['value'] });")
        self.driver.find_element(By.ID, "table_file").send_keys(os.path.abspath(path))

        def done(driver):
            state = driver.execute_script(
                "return [document.getElementById('table_summary').dataset.status,"
                " document.getElementById('table_progress').value]")
            if progress is not None:
                progress.append(state[1])
            return state[0] is not None

        WebDriverWait(self.driver, 120, poll_frequency=0.05).until(done)
        if progress is not None:
            progress.extend(self.driver.execute_script("return window.progressValues"))
        summary = self.driver.find_element(By.ID, "table_summary")
        return {name: summary.get_attribute("data-" + name)
                for name in ("status", "rows", "rejected", "warnings", "elapsed-ms", "parts")}

    def download(self, element_id):
        self.driver.find_element(By.ID, element_id).click()
        deadline = time.time() + 120
        while time.time() < deadline:
            names = [n for n in os.listdir(self.downloads) if not n.endswith(".crdownload")]
            if names:
                path = os.path.join(self.downloads, names[0])
                time.sleep(0.2)  # the rename comes when the last byte is written
                with open(path, "rb") as file:
                    return names[0], file.read()
            time.sleep(0.1)
        self.fail("no download from #" + element_id)

    # ---- one eye

    def test_worked_example_matches_the_dialogue_and_the_batch_tool(self):
        for light, answer in [("white", "1"), ("monochromatic", "2")]:
            with self.subTest(light=light):
                fields = run_dialogue("metrics/talvore", ["0.1", "0.3", "5", answer, "", "", "2"])
                self.assertEqual(fields[:3], [" 0.10", " 0.30", " 5.00"])
                expected_fields = dict(zip(MODEL_TERMS + METRICS, fields[3:]))
                self.assertEqual(len(expected_fields), 29)
                table = os.path.join(settings.out, "worked-%s.csv" % light)
                with open(table, "w") as file:
                    file.write("c40,hoa,pupil_diameter,light\n0.1,0.3,5,%s\n" % light)
                output, _, status = run_batch(os.path.abspath(table))
                self.assertEqual(status, 0)
                expected_values = batch_values(output)

                self.fill("0.1", "0.3", "5", light)
                self.assertFalse(self.results_hidden())
                for key in MODEL_TERMS + METRICS:
                    text, value = self.shown(key)
                    self.assertEqual(text, expected_fields[key], key)
                    self.assertEqual(value, expected_values[key], key)

    def test_a_pasted_zernike_vector_gives_the_batch_tools_c40_and_hoa(self):
        with open(os.path.join(HERE, "..", "batch", "golden", "zernike_6mm.csv")) as file:
            lines = file.read().splitlines()
        vectors = [line.split(",")[2:] for line in lines[1:]]
        names = ",".join("z%d" % j for j in range(len(vectors[0])))
        cases = [(vectors[0], "6", "4.5", "\n"), (vectors[1], "6", "5", "; "),
                 (vectors[0][:15], "6", "6", ", ")]
        table = os.path.join(settings.out, "zernike.csv")
        with open(table, "w") as file:
            file.write("measured_pupil_diameter,pupil_diameter,light,%s\n" % names)
            for vector, measured, pupil, _ in cases:
                cells = vector + [""] * (len(vectors[0]) - len(vector))
                file.write("%s,%s,white,%s\n" % (measured, pupil, ",".join(cells)))
        # The third, to the 4th order only, is a row with empty higher terms
        # that the batch tool rejects: the page's value is checked alone.
        out, _, _ = run_batch(table)
        for row, (vector, measured, pupil, separator) in enumerate(cases):
            with self.subTest(row=row):
                self.enter_vector(separator.join(vector), measured, pupil)
                c40, hoa = self.field_value("c40"), self.field_value("hoa")
                note = self.driver.find_element(By.ID, "zernike_note").text
                self.assertIn("at %s mm, from the %d coefficients" % (pupil, len(vector)), note)
                if row == 2:
                    # Orders 0 to 4 at the measured pupil: c(4,0) as given.
                    self.assertEqual(float(c40), float(vector[12]))
                    continue
                expected = batch_values(out, row)
                self.assertEqual((c40, hoa), (expected["c40"], expected["hoa"]))
                self.compute()
                self.assertEqual(self.shown("max_mt_8")[1], expected["max_mt_8"])
                # Compute derived them again, and shows what it derived.
                self.assertEqual((self.field_value("c40"), self.field_value("hoa")), (c40, hoa))

    def test_a_noll_vector_and_an_ansi_vector_of_one_eye_give_the_same_eye(self):
        # The export's first eye in both orders (Noll's z11 is the OSA/ANSI
        # z12, c(4,0)), measured over 6.5 mm, at 5 mm.
        export = os.path.join(GOLDEN, "export.csv")
        vectors = {}
        for order, name in [("ansi", "export.csv"), ("noll", "export_noll.csv")]:
            with open(os.path.join(GOLDEN, name)) as file:
                vectors[order] = file.read().splitlines()[1].split(",")[4:]
        self.assertEqual(vectors["noll"][10], vectors["ansi"][12])
        out, _, _ = run_batch(export, "--light=white", "--pupil=5",
                              "--column", "measured_pupil_diameter=Pupil_mm")
        expected = batch_values(out, 0)
        for order, vector, note in [("ansi", vectors["ansi"], "orders 0 to 6) measured over"),
                                    ("noll", vectors["noll"],
                                     "orders 0 to 6) in Noll's order from z1 measured over")]:
            with self.subTest(order=order):
                self.set_field("zernike_order", order)
                self.enter_vector(" ".join(vector), "6.5", "5")
                self.assertIn(note, self.driver.find_element(By.ID, "zernike_note").text)
                self.assertEqual((self.field_value("c40"), self.field_value("hoa")),
                                 (expected["c40"], expected["hoa"]))
                self.compute()
                self.assertEqual(self.shown("max_mt_8")[1], expected["max_mt_8"])
        # The order is read: Noll's vector read as OSA/ANSI is another eye,
        # and a change of the order alone derives the eye again.
        self.set_field("zernike_order", "ansi")
        self.assertNotEqual(self.field_value("c40"), expected["c40"])
        self.assertFalse(self.driver.find_element(By.ID, "stale_note").get_attribute("hidden"))
        self.set_field("zernike_order", "noll")
        self.assertEqual(self.field_value("c40"), expected["c40"])

    def test_a_zernike_vector_is_refused_with_the_reason_beside_its_field(self):
        self.enter_vector("0 " * 27, "5", "5.5")
        self.assertIn("27 values, not whole orders", self.check_text("zernike_vector"))
        self.assertEqual(self.check_text("pupil_diameter"),
                         "the analysis pupil is larger than the measured pupil")
        self.assertEqual(self.field_value("c40"), "")
        self.compute()
        self.assertIn("27 values, not whole orders", self.check_text("zernike_vector"))
        self.assertTrue(self.nothing_of_an_eye_shown())

    def test_results_always_belong_to_the_inputs_beside_them(self):
        with open(os.path.join(HERE, "..", "batch", "golden", "zernike_6mm.csv")) as file:
            lines = file.read().splitlines()
        first, second = [" ".join(line.split(",")[2:]) for line in lines[1:3]]
        self.driver.find_element(By.ID, "eye_id").send_keys("first eye")
        self.enter_vector(first, "7", "6")
        self.compute()
        first_c40 = self.field_value("c40")
        self.assertIsNotNone(self.shown("max_mt_8")[1])
        self.assertIn(first_c40 + " µm", self.driver.find_element(By.ID, "report_facts")
                      .get_attribute("textContent"))
        # Each way in which another eye's entry can go wrong leaves nothing
        # of the first eye, before and after Compute.
        cases = [
            # measured pupil, analysis pupil, vector, the field whose check speaks
            ("5", "6", second, "pupil_diameter"),  # a refused rescaling
            ("5", "4", second.rsplit(" ", 1)[0], "zernike_vector"),  # 27 values
            ("5", "4", second.replace("0.081", "0.08l"), "zernike_vector"),
        ]
        for measured, pupil, vector, field in cases:
            with self.subTest(field=field, vector=vector[-20:]):
                self.enter_vector(first, "7", "6")
                self.compute()
                self.assertFalse(self.results_hidden())
                self.set_field("eye_id", "second eye")
                self.enter_vector(vector, measured, pupil)
                self.assertNotEqual(self.check_text(field), "")
                self.assertEqual((self.field_value("c40"), self.field_value("hoa")), ("", ""))
                self.assertTrue(self.nothing_of_an_eye_shown())
                self.compute()
                self.assertNotEqual(self.check_text(field), "")
                self.assertTrue(self.nothing_of_an_eye_shown())
        # A vector, a measured pupil or a pupil changed after Compute: the
        # fields follow at once, and the results go until Compute again.
        self.enter_vector(second, "5", "4")
        self.compute()
        at_4 = self.field_value("c40"), self.shown("max_mt_8")[1]
        for field, text in [("pupil_diameter", "4.5"), ("measured_pupil", "6"),
                            ("zernike_vector", first)]:
            with self.subTest(changed=field):
                self.enter_vector(second, "5", "4")
                self.compute()
                self.assertEqual((self.field_value("c40"), self.shown("max_mt_8")[1]), at_4)
                self.set_field(field, text)
                self.assertNotEqual(self.field_value("c40"), at_4[0])
                self.assertTrue(self.nothing_of_an_eye_shown())
                self.assertFalse(self.driver.find_element(By.ID, "stale_note").get_attribute(
                    "hidden"))
        # A typed entry changed after Compute, the light included.
        self.set_field("zernike_vector", "")
        self.assertEqual(self.driver.find_element(By.ID, "c40").get_attribute("readOnly"), None)
        for field, text in [("c40", "0.12"), ("sd_hoa", "0.1"), ("light", "monochromatic")]:
            with self.subTest(changed=field):
                self.fill("0.1", "0.3", "5")
                self.assertFalse(self.results_hidden())
                self.set_field(field, text)
                self.assertTrue(self.nothing_of_an_eye_shown())
        # The identifier is no input of the results: the report follows it.
        self.fill("0.1", "0.3", "5")
        self.set_field("eye_id", "third eye")
        self.assertFalse(self.results_hidden())
        self.assertEqual(self.driver.find_element(By.ID, "report_eye_id")
                         .get_attribute("textContent"), "third eye")

    def test_a_field_of_any_size_is_answered_beside_it(self):
        # 1,310,600 characters made the module run out of its stack, and the
        # page was dead until a reload.
        for field in ["c40", "pupil_diameter", "sd_c40", "zernike_vector", "measured_pupil"]:
            for size in [1310600, 100001]:
                with self.subTest(field=field, size=size):
                    self.fill("0.1", "0.3", "5", "white", "0.05", "0.1")
                    if field in ("zernike_vector", "measured_pupil"):
                        self.enter_vector("0 " * 15, "6", "5")
                    self.set_field(field, "1" * size)
                    self.compute()
                    self.assertIn("longer than the 100000 characters", self.check_text(field))
                    self.assertTrue(self.nothing_of_an_eye_shown())
                    # A typed entry then, the long vector or measured pupil
                    # left unread beside it.
                    self.set_field("zernike_vector", "" if field == "zernike_vector" else " ")
                    self.fill("0.1", "0.3", "5")
                    self.assertEqual(self.check_text(field), "")
                    self.assertFalse(self.results_hidden())
        # At the limit a field is read as any other: 0.111... as its single.
        self.fill("0.111111111111111111", "0.3", "5")
        expected = self.shown("max_mt_8")
        self.set_field("c40", "0." + "1" * 99998)
        self.compute()
        self.assertEqual(self.check_text("c40"), "")
        self.assertEqual(self.shown("max_mt_8"), expected)
        self.assertFalse(self.results_hidden())

    def test_a_pasted_vector_with_decimal_commas(self):
        # A row copied from a semicolon spreadsheet, and talvore-batch's
        # reading of the same row in a semicolon table.
        cells = "0;0;0;0;0;0;0;0;0;0,05;0,02;0,01;0,15;0,03;0,01"
        table = os.path.join(settings.out, "decimal-commas.csv")
        with open(table, "w") as file:
            file.write("measured_pupil_diameter;pupil_diameter;light;%s\n" %
                       ";".join("z%d" % j for j in range(15)))
            file.write("6;5;white;%s\n" % cells)
        output, _, status = run_batch(table)
        self.assertEqual(status, 0)
        expected = dict(zip(*[line.split(";") for line in output.decode().splitlines()]))
        self.enter_vector(cells, "6", "5")
        self.assertEqual((self.field_value("c40"), self.field_value("hoa")),
                         (expected["c40"].replace(",", "."), expected["hoa"].replace(",", ".")))
        self.assertIn("from the 15 coefficients (orders 0 to 4), read with decimal commas",
                      self.driver.find_element(By.ID, "zernike_note").text)
        # At the measured pupil, c(4,0) is z12 itself.
        self.set_field("pupil_diameter", "6")
        self.assertEqual(self.field_value("c40"), "0.15")
        # Where blanks alone stand between some values, a comma could be
        # either: refused, and said why.
        self.enter_vector(cells.replace(";", " "), "6", "5")
        self.assertIn("a comma could be a decimal comma", self.check_text("zernike_vector"))
        self.assertEqual(self.field_value("c40"), "")
        self.enter_vector(cells.replace("0,05", "0.05"), "6", "5")
        self.assertIn("decimal commas (value 11", self.check_text("zernike_vector"))

    def test_a_failure_of_the_module_leaves_no_result_and_the_page_working(self):
        self.fill("0.1", "0.3", "5")
        self.assertFalse(self.results_hidden())
        # The next reply cannot be read, as if the module had stopped.
        self.driver.execute_script(
            "const parse = JSON.parse;"
            "JSON.parse = () => { JSON.parse = parse; throw new Error('injected failure'); };")
        self.compute()
        failure = self.driver.find_element(By.ID, "module_failure")
        self.assertIn("injected failure", failure.get_attribute("textContent"))
        self.assertTrue(failure.is_displayed())
        self.assertTrue(self.nothing_of_an_eye_shown())
        WebDriverWait(self.driver, 30).until(
            lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
        self.compute()
        self.assertFalse(self.results_hidden())
        self.assertFalse(failure.is_displayed())
        self.assertIsNotNone(self.shown("max_mt_8")[1])

    def test_the_light_code_is_checked(self):
        self.fill("0.1", "0.3", "5")
        # A light that is neither: the module is given 0, and refuses it.
        self.driver.execute_script("document.getElementById('light').value = 'none'")
        self.compute()
        self.assertEqual(self.check_text("light"),
                         "a light code must be 1 (white) or 2 (monochromatic), not 0")
        self.assertTrue(self.nothing_of_an_eye_shown())

    def test_entry_checks_show_the_dialogue_messages_beside_their_fields(self):
        cases = [
            # c40, hoa, pupil diameter, field, message
            ("0.21", "0.2", "5", "hoa", HOA_CHECK),
            ("0.1", "0.3", "3.99", "pupil_diameter", PUPIL_CHECK),
            ("0.1", "0.3", "6.01", "pupil_diameter", PUPIL_CHECK),
        ]
        for c40, hoa, pupil_diameter, field, message in cases:
            with self.subTest(c40=c40, hoa=hoa, pupil_diameter=pupil_diameter):
                self.fill(c40, hoa, pupil_diameter)
                self.assertEqual(self.check_text(field), message)
                self.assertEqual(
                    self.driver.find_element(By.ID, field).get_attribute("aria-invalid"), "true")
                self.assertTrue(self.results_hidden())
        # Both checks at once, and the limits themselves pass and clear them.
        self.fill("0.21", "0.2", "7")
        self.assertEqual(self.check_text("hoa"), HOA_CHECK)
        self.assertEqual(self.check_text("pupil_diameter"), PUPIL_CHECK)
        for pupil_diameter in ["4", "6"]:
            self.fill("0.2", "0.2", pupil_diameter)
            self.assertEqual(self.check_text("hoa"), "")
            self.assertEqual(self.check_text("pupil_diameter"), "")
            self.assertFalse(self.results_hidden())

    def test_standard_deviations_shown_for_a_row_with_them(self):
        path = os.path.join(TESTDATA, "table.csv")
        output, _, _ = run_batch(path)
        expected = batch_values(output, row=0)  # the worked pass: 0.1 (0.05), 0.3 (0.1), 4 mm
        # talvores for one metric, by that metric's a1 and a2 (max_mt_8, white light).
        fields = run_dialogue("uncertainty/talvores",
                              ["0.1", "0.05", "0.3", "0.1", "4", "-0.437", "-0.54", "3"])
        self.fill("0.1", "0.3", "4", "white", "0.05", "0.1")
        self.assertEqual(self.shown("sd_max_mt_8")[0], "± " + fields[-1])
        for key in MODEL_TERMS + METRICS:
            text, value = self.shown("sd_" + key)
            self.assertEqual(value, expected["sd_" + key], key)
            self.assertEqual(text, "± " + value_field(value), key)
        # Without them, nothing is shown where they were.
        self.fill("0.1", "0.3", "4")
        self.assertEqual(self.shown("sd_max_mt_8"), ("", None))

    def test_plausibility_flags(self):
        alpha_best = " is outside 0.0 < alpha < 0.3, where the model performs best"
        # Each flag is led by its kind: a value no real eye can have is not
        # to be reported, a term outside the range only less certain.
        grave = "Not to be reported: "
        less = "Less certain: "
        cases = [
            # c40, hoa, pupil diameter, the flags that hold with their texts
            ("0.1", "0.3", "5", []),
            ("0", "0.3", "5", [("alpha_range", less, "alpha 0" + alpha_best)]),
            ("-0.4", "0.3", "5", [
                ("c40_beyond_hoa", grave, "c(4,0) is larger in magnitude than HOA"),
                ("alpha_range", less, "alpha -0.55" + alpha_best),
                ("not_finite", grave, "HOA_beta, beta and all metrics cannot be computed")]),
        ]
        for c40, hoa, pupil_diameter, expected in cases:
            with self.subTest(c40=c40, hoa=hoa, pupil_diameter=pupil_diameter):
                self.fill(c40, hoa, pupil_diameter)
                shown = self.driver.execute_script(
                    "return [...document.querySelectorAll('#flags li')].map(i => [i.dataset.flag,"
                    " i.querySelector('.flag-kind').textContent,"
                    " i.querySelector('.flag-text').textContent,"
                    " i.querySelector('.flag-advice').textContent])")
                self.assertEqual([(flag, kind, text) for flag, kind, text, _ in shown], expected)
                # Each flag says what to do about it, in a line of its own.
                advice = [advice for _, _, _, advice in shown]
                self.assertEqual(len(set(advice)), len(advice))
                self.assertNotIn("", advice)
                self.assertEqual(self.driver.execute_script(
                    "return document.getElementById('no_flags').hidden"), bool(expected))

    def test_decimal_comma_and_empty_fields(self):
        self.fill("0.1", "0.3", "5", "white", "0.05", "0.1")
        with_points = {key: self.shown(key) for key in MODEL_TERMS + METRICS}
        # A field holds one number, so its comma is the decimal mark.
        self.fill("0,1", "0,3", "5", "white", "0,05", "0,1")
        self.assertEqual(self.check_text("c40"), "")
        self.assertEqual({key: self.shown(key) for key in MODEL_TERMS + METRICS}, with_points)
        cases = [
            # c40, hoa, pupil diameter, the field whose check speaks, its text
            ("", "0.3", "5", "c40", "enter a value"),
            ("0.1", "  ", "5", "hoa", "enter a value"),
            ("0.1", "0.3", "5,0,1", "pupil_diameter", "not a number"),
            ("0.1", "0.3", "five", "pupil_diameter", "not a number"),
        ]
        for c40, hoa, pupil_diameter, field, text in cases:
            with self.subTest(c40=c40, hoa=hoa, pupil_diameter=pupil_diameter):
                self.fill(c40, hoa, pupil_diameter)
                self.assertEqual(self.check_text(field), text)
                self.assertTrue(self.results_hidden())

    def test_a_refused_entry_leaves_no_value_of_the_eye_before(self):
        self.fill("-0.4", "0.3", "5", "white", "0.05", "0.1")  # flagged, with SDs
        self.assertIsNotNone(self.shown("max_mt_8")[1])
        self.fill("0.5", "0.3", "5")  # refused: c40 above hoa
        self.assertEqual(self.check_text("hoa"), HOA_CHECK)
        left = self.driver.execute_script(
            "return [...document.querySelectorAll('td[data-key]')]"
            ".filter(c => c.dataset.value !== undefined || c.dataset.flag !== undefined"
            " || c.textContent !== '').map(c => c.dataset.key)")
        self.assertEqual(left, [])
        self.assertEqual(self.driver.execute_script(
            "return ['mtf_plot', 'focus_plot', 'flags', 'warning']"
            ".map(id => document.getElementById(id).childNodes.length)"), [0, 0, 0, 0])

    def test_flagged_results_are_marked(self):
        self.fill("0", "0.3", "5")  # alpha 0: not above 0.0
        marked = self.driver.execute_script(
            "return [...document.querySelectorAll('td[data-flag]')]"
            ".map(c => [c.dataset.key, c.dataset.flag, c.dataset.kind])")
        self.assertEqual(marked, [["alpha", "alpha_range", "less_certain"]])
        self.fill("0.1", "0.3", "5")
        self.assertEqual(self.driver.execute_script(
            "return document.querySelectorAll('td[data-flag]').length"), 0)

    def test_every_term_is_explained_on_hover_and_on_focus(self):
        glossary = self.driver.execute_script(
            "return Object.fromEntries([...document.querySelectorAll('#glossary dd')]"
            ".map(d => [d.id.replace('definition_', ''), d.textContent]))")
        terms = self.driver.find_elements(By.CSS_SELECTOR, "#result_groups th .term")
        # Every result's label is a term: the three model terms and 26 metrics.
        self.assertEqual(len(terms), len(MODEL_TERMS) + len(METRICS))
        used = set()
        tip = self.driver.find_element(By.ID, "term_tip")
        self.fill("0.1", "0.3", "5")
        for term in terms:
            key = term.get_attribute("data-term")
            used.add(key)
            with self.subTest(term=term.get_attribute("textContent"), key=key):
                self.assertIn(key, glossary)
                self.assertEqual(term.get_attribute("title"), glossary[key])
                self.assertEqual(term.get_attribute("aria-describedby"), "definition_" + key)
                # By the mouse...
                webdriver.ActionChains(self.driver).move_to_element(term).perform()
                self.assertTrue(tip.is_displayed())
                self.assertEqual(tip.get_attribute("textContent"), glossary[key])
                # ... and by the keyboard, the pointer resting where it is.
                self.driver.execute_script("arguments[0].blur(); arguments[0].focus()", term)
                self.assertTrue(tip.is_displayed())
                self.assertEqual(tip.get_attribute("textContent"), glossary[key])
                self.driver.execute_script("arguments[0].blur()", term)
                self.assertFalse(tip.is_displayed())
        # The glossary defines no term that the results do not use, but for
        # the inputs and SDs, which the page's fields and columns name.
        self.assertEqual(set(glossary) - used, {"c40", "hoa", "cpd", "modulation_transfer", "sd"})

    def printed_report(self, name):
        """The page printed on A4, left in the output folder as NAME.pdf: its
        text as pdftotext lays it out."""
        if not shutil.which("pdftotext") or not shutil.which("pdftoppm"):
            self.skipTest("poppler-utils is missing")
        from selenium.webdriver.common.print_page_options import PrintOptions
        options = PrintOptions()
        options.page_width, options.page_height = 21.0, 29.7
        pdf = base64.b64decode(self.driver.print_page(options))
        path = os.path.join(settings.out, name + ".pdf")
        with open(path, "wb") as file:
            file.write(pdf)
        return subprocess.run(["pdftotext", "-layout", path, "-"], stdout=subprocess.PIPE,
                              check=True).stdout.decode()

    def test_printed_report_is_one_page_with_the_eye_and_its_results(self):
        identifier = "<script>document.title='x'</script> E-7"
        self.driver.find_element(By.ID, "eye_id").send_keys(identifier)
        self.driver.execute_script(
            "document.getElementById('measurement_date').value = '2026-11-30'")
        self.fill("0", "0.3", "5", "white", "0.05", "0.1")
        # The identifier is shown as text, never run as markup.
        self.assertEqual(self.driver.find_element(By.ID, "report_eye_id")
                         .get_attribute("textContent"), identifier)
        self.assertNotEqual(self.driver.title, "x")
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#report_facts script")), 0)
        text = self.printed_report("talvore-report")
        self.assertEqual(text.count("\f"), 1, "the report takes more than one page")
        for expected in [identifier, "2026-11-30", "0 µm", "0.3 µm", "5 mm", "white",
                         "alpha 0 is outside 0.0"]:
            self.assertIn(expected, text)
        # The coefficients named by what they are, with the model's reference.
        self.assertIn("model the white-light coefficients of the regression model of the Talvore"
                      " study (talvore-model(7), Table 2: white light)", " ".join(text.split()))
        self.assertNotIn("derived", text)
        fields = [self.shown(key)[0].strip() for key in MODEL_TERMS + METRICS]
        for key, field in zip(MODEL_TERMS + METRICS, fields):
            self.assertIn(field, text, key)
        path = os.path.join(settings.out, "talvore-report")
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-singlefile", path + ".pdf", path],
                       check=True)
        self.assertGreater(os.path.getsize(path + ".png"), 5000)

    def test_printed_report_says_where_c40_and_hoa_came_from(self):
        with open(os.path.join(HERE, "..", "batch", "golden", "zernike_6mm.csv")) as file:
            vector = file.read().splitlines()[1].split(",")[2:]
        self.driver.find_element(By.ID, "eye_id").send_keys("OD")
        self.enter_vector("\t".join(vector), "6", "5")
        self.driver.execute_script("document.getElementById('light').value = 'monochromatic'")
        self.compute()
        c40, hoa = self.field_value("c40"), self.field_value("hoa")
        text = self.printed_report("talvore-report-zernike")
        self.assertEqual(text.count("\f"), 1, "the report takes more than one page")
        words = " ".join(text.split())
        for expected in [
                "c(4,0) %s µm (derived)" % c40, "HOA %s µm (derived)" % hoa,
                "derived c(4,0) and HOA at 5 mm, from the 28 coefficients (orders 0 to 6)"
                " measured over 6 mm",
                "Zernike coefficients " + " ".join(vector) + " µm",
                "pupil diameter 5 mm", "light monochromatic",
                "model the monochromatic coefficients of the regression model of the Talvore"
                " study (talvore-model(7), Table 3: monochromatic light)"]:
            self.assertIn(expected, words)

    # ---- tables

    def test_table_preview_marks_and_filters_rows(self):
        summary = self.upload(os.path.join(TESTDATA, "table.csv"))
        self.assertEqual((summary["rejected"], summary["warnings"]), ("2", "3"))
        rows = self.driver.execute_script(
            "return [...document.querySelectorAll('#table_preview tr[data-row]')]"
            ".map(r => [r.dataset.rejected === 'true', r.dataset.flagged === 'true'])")
        self.assertEqual(len(rows), 6)
        self.assertEqual(sum(r[0] for r in rows), 2)
        self.assertEqual(sum(r[1] for r in rows), 3)
        # Of the flagged rows the worked pass (alpha and beta outside the range
        # of best performance) is only less certain.
        self.assertEqual(self.driver.execute_script(
            "return [...document.querySelectorAll('#table_preview tr[data-kind]')]"
            ".map(r => [r.dataset.row, r.dataset.kind, r.className])"),
            [["1", "less_certain", "less-certain"]])
        self.driver.find_element(By.ID, "preview_filter").click()
        shown = self.driver.execute_script(
            "return [...document.querySelectorAll('#table_preview tr[data-row]')]"
            ".filter(r => !r.hidden).map(r => r.dataset.rejected === 'true'"
            " || r.dataset.flagged === 'true')")
        self.assertEqual(shown, [True] * len(shown))
        self.assertEqual(len(shown), sum(1 for r in rows if r[0] or r[1]))

    def table_checks(self):
        return {field: self.check_text(field) for field in
                ["table_light", "table_pupil", "table_measured_column", "table_measured_pupil",
                 "table_zernike_order"]}

    def test_table_settings_for_a_clinic_export(self):
        # An export whose measured pupil is in a column of its own name, and
        # without an analysis pupil: the page's settings stand in for both.
        path = os.path.join(TESTDATA, "export_zernike.csv")
        summary = self.upload(path, default_light="1")
        self.assertEqual(summary["status"], "2")
        shown = self.driver.find_element(By.ID, "table_messages").get_attribute("textContent")
        self.assertEqual(shown, "export_zernike.csv:1:1: no column measured_pupil_diameter (and no"
                         " \u201cmeasured pupil\u201d): the coefficients' pupil is needed\n")
        # The measured pupil's column is chosen from the table's own columns.
        choices = self.driver.execute_script(
            "return [...document.getElementById('table_measured_column').options]"
            ".map(o => o.value)")
        self.assertEqual(choices, ["", "id", "Pupil_mm"] + ["Z%d" % j for j in range(15)])
        self.driver.execute_script(
            "document.getElementById('table_measured_column').value = 'Pupil_mm'")
        cases = [
            # analysis pupil, measured pupil, the message of the run, its status
            ("", "", "export_zernike.csv:1:1: no column pupil_diameter (and no \u201canalysis"
             " pupil\u201d): the analysis pupil is needed\n", "2"),
            ("4,5", "", "export_zernike.csv:3:4: Pupil_mm is empty (and no \u201cmeasured"
             " pupil\u201d)\n", "1"),
        ]
        for pupil, measured, message, status in cases:
            with self.subTest(pupil=pupil, measured=measured):
                self.set_field("table_pupil", pupil)
                self.set_field("table_measured_pupil", measured)
                summary = self.rerun_table()
                self.assertEqual(summary["status"], status)
                shown = self.driver.find_element(By.ID, "table_messages")
                self.assertEqual(shown.get_attribute("textContent"), message)
        # Every setting given: the very bytes of talvore-batch with its options.
        self.set_field("table_measured_pupil", "6")
        summary = self.rerun_table()
        self.assertEqual((summary["status"], summary["rows"], summary["rejected"]), ("0", "2", "0"))
        _, downloaded = self.download("table_download")
        expected, _, status = run_batch(path, "--column", "measured_pupil_diameter=Pupil_mm",
                                        "--pupil=4,5", "--measured-pupil=6", "--light=white")
        self.assertEqual(status, 0)
        self.assertEqual(downloaded, expected)
        self.assertEqual(self.table_checks(), dict.fromkeys(self.table_checks(), ""))
        # Settings the module refuses are answered beside their controls, and
        # the table is not run.
        cases = [
            ("table_pupil", "7", "\u201canalysis pupil\u201d: 7 mm is outside 4 to 6 mm"),
            ("table_pupil", "4;5",
             "\u201canalysis pupil\u201d is a list (4,5,6) or a range (4:6:0.5) of pupils in mm,"
             " not '4;5'"),
            ("table_measured_pupil", "0",
             "\u201cmeasured pupil\u201d is a diameter in mm, not '0'"),
        ]
        for field, text, message in cases:
            with self.subTest(field=field, text=text):
                self.set_field("table_pupil", "4,5")
                self.set_field("table_measured_pupil", "6")
                self.set_field(field, text)
                summary = self.rerun_table()
                self.assertEqual(summary["status"], "2")
                self.assertEqual(self.check_text(field), message)
                self.assertTrue(self.driver.find_element(By.ID, "table_download")
                                .get_attribute("hidden"))
        # A light that is none of the three choices is refused by the module.
        self.set_field("table_measured_pupil", "6")
        self.driver.execute_script("document.getElementById('table_light').value = 'x'")
        self.assertEqual(self.rerun_table()["status"], "2")
        self.assertEqual(self.check_text("table_light"), "a light code must be 0 (none), 1 (white)"
                         " or 2 (monochromatic), not -1")

    def test_a_noll_table_gives_the_rows_of_its_ansi_table(self):
        # The export in Noll's order (Z1 to Z28) is refused in the OSA/ANSI
        # order with a hint in the page's words; in Noll's order it gives
        # talvore-batch's bytes, and the rows of the same export in the
        # OSA/ANSI order.
        noll = os.path.join(GOLDEN, "export_noll.csv")
        self.upload(noll, default_light="1")
        self.driver.execute_script(
            "document.getElementById('table_measured_column').value = 'Pupil_mm'")
        self.set_field("table_pupil", "5")
        self.assertEqual(self.rerun_table()["status"], "2")
        shown = self.driver.find_element(By.ID, "table_messages").get_attribute("textContent")
        self.assertEqual(shown, "export_noll.csv:1:33: the columns z1 to z28 look numbered from"
                         " 1, with no z0: z<j> counts from z0 (piston) in the OSA/ANSI order;"
                         " Noll as the \u201corder of the columns\u201d reads Noll's numbering"
                         " from z1\n")
        self.set_field("table_zernike_order", "noll")
        self.assertEqual(self.rerun_table()["status"], "0")
        _, downloaded = self.download("table_download")
        options = ["--light=white", "--pupil=5", "--column", "measured_pupil_diameter=Pupil_mm"]
        expected, _, status = run_batch(noll, "--zernike-order=noll", *options)
        self.assertEqual(status, 0)
        self.assertEqual(downloaded, expected)
        ansi, _, _ = run_batch(os.path.join(GOLDEN, "export.csv"), *options)

        def rows(output):
            return [{key: value for key, value in row.items() if not re.fullmatch(r"Z\d+", key)}
                    for row in csv.DictReader(io.StringIO(output.decode(), newline=""))]
        self.assertEqual(rows(downloaded), rows(ansi))
        self.assertTrue(rows(ansi))
        self.assertEqual(self.table_checks(), dict.fromkeys(self.table_checks(), ""))

    def rerun_table(self):
        """Runs the table chosen last again, with the settings as they are."""
        self.driver.execute_script(
            "delete document.getElementById('table_summary').dataset.status")
        self.driver.find_element(By.ID, "table_run").click()
        WebDriverWait(self.driver, 120, poll_frequency=0.05).until(lambda d: d.execute_script(
            "return document.getElementById('table_summary').dataset.status !== undefined"))
        summary = self.driver.find_element(By.ID, "table_summary")
        return {name: summary.get_attribute("data-" + name)
                for name in ("status", "rows", "rejected", "warnings")}

    def test_table_preview_shows_what_a_clinician_reads_first(self):
        results = MODEL_TERMS + METRICS
        cases = [
            # file, the page's settings, the preview's columns after the row number
            ("table.csv", {}, ["id", "pupil_diameter", "c40", "hoa", "flags", "warning", "error"] +
             results + ["sd_" + key for key in results] + ["sd_c40", "sd_hoa", "light", "note"]),
            ("export_zernike.csv",
             {"table_pupil": "4,5", "table_measured_pupil": "6", "table_light": "1"},
             ["id", "pupil_diameter", "c40", "hoa", "flags", "warning", "error"] + results +
             ["Pupil_mm"] + ["Z%d" % j for j in range(15)]),
        ]
        for name, settings, expected in cases:
            with self.subTest(name=name):
                self.setUp()
                for field, value in settings.items():
                    self.driver.execute_script(
                        "document.getElementById(arguments[0]).value = arguments[1]", field, value)
                self.upload(os.path.join(TESTDATA, name),
                            default_light=settings.get("table_light", "0"))
                header = self.driver.execute_script(
                    "return [...document.querySelectorAll('#table_preview tr:first-child th')]"
                    ".map(c => c.textContent)")
                self.assertEqual(header, ["row"] + expected)
                # Each row's cells moved with their column.
                first = self.driver.execute_script(
                    "return [...document.querySelectorAll('#table_preview tr[data-row] td')]"
                    ".slice(0, 4).map(c => c.textContent)")
                self.assertEqual(first[0], "worked" if name == "table.csv" else "OD")
                self.assertEqual(first[1], "4")

    def test_choosing_the_same_table_again_runs_it_again(self):
        path = os.path.join(TESTDATA, "no_light.csv")
        first = self.upload(path, default_light="0")
        self.assertEqual(first["status"], "2")  # no light column and no default
        second = self.upload(path, default_light="2")
        self.assertEqual((second["status"], second["rows"], second["rejected"]), ("0", "2", "0"))
        _, downloaded = self.download("table_download")
        self.assertEqual(downloaded, run_batch(path, "--light=monochromatic")[0])

    def test_table_download_is_byte_identical_to_the_batch_tool(self):
        cases = [
            # file (in testdata/), the page's light for rows without one and
            # talvore-batch's options for it, rows, rejected, rows with a warning
            ("table.csv", "0", [], "6", "2", "3"),  # CR LF, quotes, a line end in a field
            ("semicolons.csv", "0", [], "3", "1", "1"),  # semicolons and decimal commas, kept
            ("no_light.csv", "2", ["--light=monochromatic"], "2", "0", "1"),
            # Zernike vectors with their measured and analysis pupils
            ("zernike.csv", "0", [], "8", "5", "3"),
        ]
        for name, light, options, rows, rejected, warnings in cases:
            with self.subTest(name=name):
                self.setUp()
                path = os.path.join(TESTDATA, name)
                expected, messages, status = run_batch(path, *options)
                summary = self.upload(path, default_light=light)
                self.assertEqual((summary["status"], summary["rows"], summary["rejected"],
                                  summary["warnings"]), (str(status), rows, rejected, warnings))
                shown = self.driver.find_element(By.ID, "table_messages")
                messages, expected = in_page_words(messages, expected)
                self.assertEqual(shown.get_attribute("textContent"), messages)
                self.assertNotIn("--", messages)
                download_name, downloaded = self.download("table_download")
                self.assertEqual(download_name, name.replace(".csv", "-results.csv"))
                self.assertEqual(downloaded, expected)

    def test_a_table_cut_into_parts_gives_the_batch_tools_bytes(self):
        """A table cut at its record ends into parts that run on several
        workers gives the download, messages and counts of talvore-batch's
        run of the whole table: with a part for every record, the cuts fall
        on each side of a quoted line break (LF and CR LF), of CR LF and CR
        line ends, of empty lines and of rejected rows; the page reads the
        file 7 bytes at a time, so that a CR LF, a quote and a record's end
        also fall on either side of a slice's end. A table without a row or
        in UTF-16 runs whole."""
        # Each part but the first holds a record; the first holds the
        # header and first row, then the second row.
        header = "id,c40,hoa,pupil_diameter,light,sd_c40,sd_hoa\n"
        rows = ("a,0.1,0.3,5,1,0.05,0.1\n"
                "b,0.5,0.3,5,1,0.05,0.1\n"  # c(4,0) above HOA
                "\"c,\nd\",-0.4,0.3,5,2,0.05,0.1\n"  # a line break in quotes; warnings
                "e,0.1,0.3,7,1,0.05,0.1\n"  # a pupil out of range
                "\"f\r\ng\",x,0.3,5,1,0.05,0.1\n"  # not a number, after a quoted CR LF
                "h,0.1,0.3,5,1,,0.1\n"  # an empty sd
                "\n"
                "i\"j,0,0.3,4,white,0.05,0.1\n"  # a quote inside a plain field
                "k,0.1,0.3,5\n")  # too few fields
        every_record = {"workers": 3, "parts": 100, "slice_bytes": 7}
        cases = [
            # name, the table's bytes, the page's settings, its parts
            ("lf.csv", (header + rows * 2).encode(), every_record, 15),
            ("crlf.csv", (header + rows * 2).replace("\n", "\r\n").encode(), every_record, 15),
            ("cr.csv", (header + rows * 2).replace("\n", "\r").encode(), every_record, 15),
            ("no-line-end.csv", (header + rows + "l,0.1,0.3,5,1,0.05,0.1").encode(),
             every_record, 8),
            ("first-row-rejected.csv", (header + "z,0.5,0.3,5,1,0.05,0.1\n" + rows).encode(),
             every_record, 8),
            ("header-only.csv", header.encode(), every_record, 1),
            ("one-row.csv", (header + "a,0.1,0.3,5,1,0.05,0.1\n").encode(), every_record, 1),
            # The first row, then a part for each of the other two and one
            # for the empty line after them.
            ("more-workers-than-rows.csv",
             (header + "a,0.1,0.3,5,1,0.05,0.1\nb,0.5,0.3,5,1,0.05,0.1\nc,0.1,0.3,5\n\n").encode(),
             {"workers": 8, "parts": 8}, 3),
            ("utf16.csv", b"\xff\xfe" + (header + rows).encode("utf-16-le"), every_record, 1),
            # The mark starts the output only.
            ("utf8-mark.csv", b"\xef\xbb\xbf" + (header + rows).encode(), every_record, 7),
            # Every part refuses the header: the first part's message alone.
            ("no-c40.csv", ("id,hoa,pupil_diameter,light\n" + "a,0.3,5,1\n" * 4).encode(),
             every_record, 3),
            ("table.csv", testdata("table.csv"), every_record, 5),
            ("semicolons.csv", testdata("semicolons.csv"), every_record, 2),
            ("zernike.csv", testdata("zernike.csv"), every_record, 7),
        ]
        for name, table, cutting, parts in cases:
            with self.subTest(name=name):
                self.setUp()
                path = os.path.join(settings.out, name)
                with open(path, "wb") as file:
                    file.write(table)
                expected, messages, status = run_batch(path)
                summary = self.upload(path, cutting=cutting)
                self.assertEqual(summary["parts"], str(parts))
                # The counts of talvore-batch's rows, and of those with an
                # error and with a warning.
                text = expected.decode("utf-8-sig")
                delimiter = ";" if ";" in text.split("\n")[0] else ","
                written = list(csv.DictReader(io.StringIO(text, newline=""),
                                              delimiter=delimiter))
                self.assertEqual((summary["status"], summary["rows"], summary["rejected"],
                                  summary["warnings"]),
                                 (str(status), str(len(written)),
                                  str(sum(1 for row in written if row["error"])),
                                  str(sum(1 for row in written if row["warning"]))))
                messages, expected = in_page_words(messages, expected)
                shown = self.driver.find_element(By.ID, "table_messages")
                self.assertEqual(shown.get_attribute("textContent"), messages)
                if status == 2:
                    self.assertEqual(expected, b"")
                    self.assertFalse(
                        self.driver.find_element(By.ID, "table_download").is_displayed())
                    continue
                _, downloaded = self.download("table_download")
                self.assertEqual(downloaded, expected)

    # ---- plots

    def test_mtf_plot_has_two_lines_of_six_points_on_a_logarithmic_axis(self):
        self.fill("0.1", "0.3", "5", "white", "0.05", "0.1")
        plot = self.driver.find_element(By.CSS_SELECTOR, "#mtf_plot svg")
        self.assertEqual(plot.get_attribute("data-x-scale"), "log")
        titles = [t.get_attribute("textContent")
                  for t in plot.find_elements(By.CSS_SELECTOR, "text.axis-title")]
        self.assertEqual(titles, ["spatial frequency (cpd, logarithmic)", "modulation transfer"])
        for series in ["max_mt", "mt_opt_focus"]:
            with self.subTest(series=series):
                group = plot.find_element(By.CSS_SELECTOR, 'g[data-series="%s"]' % series)
                points = group.find_elements(By.CSS_SELECTOR, "circle.point")
                self.assertEqual([p.get_attribute("data-key") for p in points],
                                 ["%s_%d" % (series, f) for f in (1, 2, 4, 8, 16, 32)])
                xs = [float(p.get_attribute("cx")) for p in points]
                steps = [b - a for a, b in zip(xs, xs[1:])]
                # Each doubling of the frequency is the same step along the axis.
                for step in steps:
                    self.assertAlmostEqual(step, steps[0], places=6)
                self.assertGreater(steps[0], 0)
                self.assertEqual(len(group.find_elements(By.CSS_SELECTOR, "line.error-bar")), 6)
                label = group.find_element(By.CSS_SELECTOR, "text.series-label")
                self.assertNotEqual(label.get_attribute("textContent"), "")
        focus = self.driver.find_element(By.CSS_SELECTOR, "#focus_plot svg")
        self.assertEqual([t.get_attribute("textContent")
                          for t in focus.find_elements(By.CSS_SELECTOR, "text.axis-title")],
                         ["spatial frequency (cpd, logarithmic)", "focus (D)"])
        self.assertEqual(len(focus.find_elements(By.CSS_SELECTOR, "circle.point")), 6)

        name, saved = self.download("save_mtf_plot")
        self.assertEqual(name, "talvore-mtf.svg")
        root = ElementTree.fromstring(saved)
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        points = [c for c in root.iter("{http://www.w3.org/2000/svg}circle")
                  if c.get("class") == "point"]
        self.assertEqual(len(points), 12)

    def test_a_plot_moved_in_place_is_the_plot_drawn_afresh(self):
        def drawing():
            return self.driver.execute_script(
                "return [...document.querySelectorAll('.plot svg')].map(s => s.outerHTML)")
        # The second eye keeps both plots' frames, so its points are moved.
        self.fill("0.1", "0.3", "5", "white", "0.05", "0.1")
        first = drawing()
        self.fill("0.12", "0.3", "5", "white", "0.05", "0.1")
        moved = drawing()
        self.assertNotEqual(moved, first)
        self.setUp()
        self.fill("0.12", "0.3", "5", "white", "0.05", "0.1")
        self.assertEqual(moved, drawing())

    def test_layout_fits_from_phone_to_desktop_width(self):
        # No control or text sets the page's width, whichever fonts draw it:
        # checked in the fonts this machine gives the page, and again with
        # every text in the monospace family and spaced wider than usual fonts,
        # so that a fresh machine's fonts cannot make a control wider than here.
        self.fill("0.1", "0.3", "5", "white", "0.05", "0.1")
        # The file input and the summary then show a long file name with no
        # place to break a line, and the messages box is filled.
        name = "eyes_measured_in_the_clinic_on_the_twenty_fourth_of_december.csv"
        path = os.path.join(settings.out, name)
        shutil.copyfile(os.path.join(TESTDATA, "table.csv"), path)
        self.upload(path)
        wide_fonts = "* { font-family: monospace !important; letter-spacing: 0.2em !important; }"
        try:
            for fonts in ["installed", "wide"]:
                if fonts == "wide":
                    self.driver.execute_script(
                        "const style = document.createElement('style');"
                        "style.textContent = arguments[0];"
                        "document.head.appendChild(style);", wide_fonts)
                for width in [320, 400, 768, 1200]:
                    with self.subTest(fonts=fonts, width=width):
                        self.driver.set_window_size(width, 900)
                        viewport, overflow, beyond = self.driver.execute_script(
                            "const page = document.documentElement;"
                            "const beyond = [];"
                            "for (const e of document.querySelectorAll('body *:not(svg *)')) {"
                            "  const box = e.getBoundingClientRect();"
                            "  if (box.right > page.clientWidth)"
                            "    beyond.push(e.tagName + '#' + e.id + ' ' + box.width);"
                            "}"
                            "return [window.innerWidth, page.scrollWidth - page.clientWidth,"
                            " beyond];")
                        self.assertEqual(viewport, width)
                        self.assertLessEqual(overflow, 0, beyond)
        finally:
            self.driver.set_window_size(1200, 1800)

    def test_screenshot_of_the_filled_in_page(self):
        """The page down to its glossary: the worked example with standard
        deviations, and a table's results below it (doc/screenshot.png is
        this picture)."""
        self.fill("0.1", "0.3", "5", "white", "0.05", "0.1")
        self.upload(os.path.join(TESTDATA, "table.csv"))
        self.driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
        width = self.driver.execute_cdp_cmd("Page.getLayoutMetrics", {})["cssContentSize"]["width"]
        height = self.driver.execute_script(
            "return document.getElementById('glossary_section').offsetTop")
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        path = os.path.join(settings.out, "talvore-page.png")
        with open(path, "wb") as file:
            file.write(base64.b64decode(shot["data"]))
        self.assertGreater(os.path.getsize(path), 10000)

    def test_nothing_is_requested_from_outside_the_file(self):
        self.fill("0.1", "0.3", "5")
        self.upload(os.path.join(TESTDATA, "table.csv"))
        names = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        self.assertEqual([n for n in names if not n.startswith(("blob:", "data:"))], [])


def random_single(low, high):
    """A random single in [low, high), with all its significand bits in use."""
    value = random.uniform(low, high)
    return struct.unpack("<f", struct.pack("<f", value))[0]


def write_random_eyes(path, count, seed):
    random.seed(seed)
    with open(path, "w") as file:
        file.write("c40,hoa,sd_c40,sd_hoa,pupil_diameter,light\n")
        for _ in range(count):
            hoa = random_single(0.0, 1.0)
            c40 = random_single(-hoa, hoa)
            file.write("%.9g,%.9g,%.9g,%.9g,%.9g,%s\n" % (
                c40, hoa, random_single(0.0, 0.2), random_single(0.0, 0.2),
                random_single(4.0, 6.0), random.choice(["white", "monochromatic"])))


class AgreementTest(unittest.TestCase):
    """Random eyes through the page's worker and through talvore-batch: every
    metric and standard deviation must be the same single, which the two
    shortest texts are exactly when they are the same."""

    count = 100000

    def test_random_eyes_agree_bit_for_bit(self):
        downloads = tempfile.mkdtemp(prefix="talvore-downloads-")
        driver = start_browser(downloads)
        try:
            path = os.path.join(settings.out, "random-eyes.csv")
            write_random_eyes(path, self.count, seed=20261223)
            expected, _, status = run_batch(path)
            self.assertEqual(status, 0)
            page = PageTest("setUp")
            page.driver, page.downloads = driver, downloads
            page.setUp()
            progress = []
            summary = page.upload(path, progress=progress)
            self.assertEqual(summary["rows"], str(self.count))
            # The worker reports how far it is, and the page answers meanwhile.
            self.assertTrue([v for v in progress if 0 < v < 1], progress)
            _, downloaded = page.download("table_download")
        finally:
            driver.quit()
        native_rows = list(csv.reader(io.StringIO(expected.decode(), newline="")))
        page_rows = list(csv.reader(io.StringIO(downloaded.decode(), newline="")))
        self.assertEqual(len(page_rows), len(native_rows))
        header = native_rows[0]
        # The results and their standard deviations: every column from
        # hoa_beta up to error, flags and warning.
        first_result = header.index("hoa_beta")
        last_result = header.index("error")
        differing = 0
        compared = 0
        for native, web in zip(native_rows[1:], page_rows[1:]):
            for a, b in zip(native[first_result:last_result], web[first_result:last_result]):
                compared += 1
                differing += a != b
        report = "%d of %d values (%d eyes) differ between the page and talvore-batch\n" % (
            differing, compared, self.count)
        with open(os.path.join(settings.out, "agreement.txt"), "w") as file:
            file.write(report)
        sys.stderr.write(report)
        self.assertEqual(differing, 0)
        self.assertEqual(downloaded, expected)


def main():
    global settings
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=os.environ.get("TALVORE_CHROMIUM") or
                        shutil.which("chromium") or shutil.which("chromium-browser"))
    parser.add_argument("--chromedriver", default=os.environ.get("TALVORE_CHROMEDRIVER") or
                        shutil.which("chromedriver"))
    settings, rest = parser.parse_known_args()
    os.makedirs(settings.out, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
