"""The web page in a real browser: headless Chromium, driven by selenium, against
`python3 -m pion_electroproduction serve` started on a free loopback port. It
fills the form, submits, reads the table (the library's numbers), switches to
log scale, adds a second curve, follows the page's link, downloads the table
(the scan command's bytes), and sees a bad value's message beside its field.

A screenshot goes to the test's temporary folder, and to the file that
$PION_WEB_SCREENSHOT names when set (the README's docs/figures/web-page.png:
``PION_WEB_SCREENSHOT=$PWD/docs/figures/web-page.png ctest --test-dir build -R browser``).
"""

from __future__ import annotations

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

pytest.importorskip("fastapi", reason="the web page needs FastAPI (Debian: python3-fastapi)")
pytest.importorskip("selenium", reason="the browser test needs selenium (Debian: python3-selenium)")

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

import pion_electroproduction as pep  # noqa: E402
from pion_electroproduction import server  # noqa: E402
from reference_runs import CUTOFFS  # noqa: E402


def _find(names, fallbacks):
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return next((path for path in fallbacks if os.access(path, os.X_OK)), None)


CHROMIUM = _find(["chromium", "chromium-browser", "google-chrome"], ["/usr/bin/chromium"])
DRIVER = _find(["chromedriver"], ["/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver"])
if CHROMIUM is None or DRIVER is None:
    pytest.skip("no Chromium with its driver found (Debian: apt-get install chromium "
                "chromium-driver, or tools/install-packages.sh)", allow_module_level=True)

PROGRAM = os.environ.get("PION_PROGRAM")
WAIT_S = 60  # the longest any step may take


@pytest.fixture(scope="module")
def address():
    environment = dict(os.environ)
    if PROGRAM:
        environment["PION_CLI"] = str(pathlib.Path(PROGRAM).with_name(server.CLI_NAME))
    process = subprocess.Popen(
        [sys.executable, "-m", "pion_electroproduction", "serve", "--port", "0"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
    line = []
    reader = threading.Thread(target=lambda: line.append(process.stdout.readline()))
    reader.start()
    reader.join(WAIT_S)
    try:
        assert line and "http://127.0.0.1:" in line[0], line
        yield line[0].split()[5]
    finally:
        process.send_signal(signal.SIGINT)
        try:
            process.communicate(timeout=WAIT_S)
        finally:
            process.kill()
            process.communicate()


@pytest.fixture()
def browser(tmp_path):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                 f"--user-data-dir={tmp_path / 'profile'}", "--window-size=1600,1450"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(WAIT_S)
    driver.set_script_timeout(WAIT_S)
    try:
        yield driver
    finally:
        driver.quit()


def renders(driver):
    return int(driver.execute_script("return document.body.dataset.renders"))


def wait_for_render(driver, before):
    WebDriverWait(driver, WAIT_S).until(
        lambda d: renders(d) > before
        and d.execute_script("return document.body.dataset.state") == "ready")


def fill(driver, values):
    for field, value in values.items():
        element = driver.find_element(By.ID, field)
        element.clear()
        element.send_keys(value)


def submit(driver):
    before = renders(driver)
    driver.find_element(By.ID, "compute").click()
    wait_for_render(driver, before)


def curves(driver, panel):
    return driver.find_elements(By.CSS_SELECTOR, f"#panel-{panel} path.curve")


def cell(driver, row, column):
    return driver.find_element(
        By.CSS_SELECTOR, f"#table tbody tr:nth-child({row}) td[data-column='{column}']").text


def test_the_page_in_a_browser(address, browser, tmp_path):
    browser.get(address)
    wait_for_render(browser, 0)
    first_render_ms = browser.execute_script("return window.pepTimings.firstRenderMs")
    print(f"first render: {first_render_ms:.0f} ms after navigation")

    # The form at the README's point, submitted.
    fill(browser, {"cut-pion": "0.6", "cut-rho": "0.8", "cut-nucleon": "0.843", "W": "2.2",
                   "Q2": "1.6", "eps": "0.5", "t-start": "", "t-stop": "1.0", "t-step": "0.01"})
    submit(browser)
    assert len(curves(browser, "dsigT_dt")) == 1
    assert len(curves(browser, "dsig_dt")) == 1
    # The table's first row: -t_min and the library's dsigma_T/dt there, bit for bit.
    t_min = float(pep.evaluate(CUTOFFS, 2.2, 1.6, theta_rad=0.0).minus_t_min_GeV2)
    expected = pep.evaluate(CUTOFFS, 2.2, 1.6, t_min, epsilon=0.5)
    assert float(cell(browser, 1, "minus_t_GeV2")) == t_min
    assert float(cell(browser, 1, "dsigT_dt_ub_per_GeV2")) == float(expected.dsigT_dt)
    assert float(cell(browser, 1, "dsigU_dt_ub_per_GeV2")) == float(expected.dsigU_dt)
    assert cell(browser, 1, "status") == "ok"
    assert len(browser.find_elements(By.CSS_SELECTOR, "#table tbody tr")) == 91
    command = browser.find_element(By.ID, "scan-command").text
    assert command == ("pion_electroproduction scan --cutoffs 0.6,0.8,0.843 --W 2.2 --Q2 1.6 "
                       f"--t {t_min!r}:1.0:0.01 --eps 0.5")
    assert "pep.evaluate((0.6, 0.8, 0.843), 2.2, 1.6" in browser.find_element(
        By.ID, "python-call").text

    # Values on hover.
    panel = browser.find_element(By.CSS_SELECTOR, "#panel-dsigL_dt svg")
    ActionChains(browser).move_to_element(panel).perform()
    WebDriverWait(browser, WAIT_S).until(
        lambda d: d.find_element(By.ID, "tooltip").is_displayed())
    assert "−t = " in browser.find_element(By.ID, "tooltip").text
    assert "σ_L = " in browser.find_element(By.ID, "tooltip").text

    # Log scale: decades on the axis, negative values dashed, kept in the URL.
    before = renders(browser)
    browser.find_element(By.ID, "scale-log").click()
    wait_for_render(browser, before)
    assert browser.find_elements(By.CSS_SELECTOR, "#panel-dsigLT_dt path.curve.negative")
    labels = [t.text for t in browser.find_elements(
        By.CSS_SELECTOR, "#panel-dsigL_dt svg text[text-anchor='end']")]
    assert "1" in labels and "2" in labels and "0.5" in labels, labels  # a decade and 2, 5
    assert browser.find_elements(By.CSS_SELECTOR, "#panel-dsigTT_dt svg text tspan")  # 10^-k
    assert "scale=log" in browser.current_url

    # A second parameter set, overlaid.
    before = renders(browser)
    browser.find_element(By.ID, "add-curve").click()
    wait_for_render(browser, before)
    fill(browser, {"cut-pion": "0.7", "W": "2.22"})
    submit(browser)
    drawn = curves(browser, "dsigL_dt")
    assert len(drawn) == 2
    assert drawn[0].get_attribute("stroke") != drawn[1].get_attribute("stroke")
    assert drawn[0].get_attribute("d") != drawn[1].get_attribute("d")
    assert len(browser.find_elements(By.CSS_SELECTOR, "#curves li")) == 2
    # The measured points of the setting W = 2.22 GeV, Q^2 = 1.6 GeV^2 are shown.
    assert len(browser.find_elements(By.CSS_SELECTOR, "#panel-dsigL_dt .measured circle")) == 5
    screenshot = tmp_path / "web-page.png"
    assert browser.save_screenshot(str(screenshot))
    if os.environ.get("PION_WEB_SCREENSHOT"):
        target = pathlib.Path(os.environ["PION_WEB_SCREENSHOT"])
        temporary = target.with_name(target.name + ".tmp")
        shutil.copyfile(screenshot, temporary)
        os.replace(temporary, target)

    # The download is the scan command's table, byte for byte.
    if PROGRAM:
        downloads = tmp_path / "downloads"
        downloads.mkdir()
        browser.execute_cdp_cmd("Page.setDownloadBehavior",
                                {"behavior": "allow", "downloadPath": str(downloads)})
        browser.find_element(By.ID, "download-csv").click()
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline and not list(downloads.glob("*.csv")):
            time.sleep(0.1)
        (table,) = downloads.glob("*.csv")
        shown = browser.find_element(By.ID, "scan-command").text.split()
        assert shown[:2] == ["pion_electroproduction", "scan"]
        scanned = subprocess.run([PROGRAM, *shown[1:]], capture_output=True, check=True).stdout
        assert table.read_bytes() == scanned

    # The page's link reproduces its state.
    link = browser.find_element(By.ID, "permalink").get_attribute("href")
    first_values = [cell(browser, k, "dsigL_dt_ub_per_GeV2") for k in (1, 2, 3)]
    browser.get(link)
    wait_for_render(browser, 0)
    assert len(browser.find_elements(By.CSS_SELECTOR, "#curves li")) == 2
    assert len(curves(browser, "dsigL_dt")) == 2
    assert browser.find_element(By.ID, "scale-log").is_selected()
    assert browser.find_element(By.ID, "cut-pion").get_attribute("value") == "0.7"
    assert [cell(browser, k, "dsigL_dt_ub_per_GeV2") for k in (1, 2, 3)] == first_values

    # A bad value: the library's message beside its field.
    fill(browser, {"W": "1.0"})
    submit(browser)
    message = browser.find_element(By.ID, "W-error").text
    assert message.startswith(pep.status_text(pep.STATUS_BELOW_THRESHOLD) + ": W = 1.0 GeV")
    assert "invalid" in browser.find_element(By.ID, "W").get_attribute("class")
    fill(browser, {"W": "2.2", "eps": "1.5"})
    submit(browser)
    assert browser.find_element(By.ID, "W-error").text == ""
    assert browser.find_element(By.ID, "eps-error").text.startswith(
        pep.status_text(pep.STATUS_UNPHYSICAL_INPUT) + ": ε = 1.5 (ε must lie in [0, 1])")
    fill(browser, {"eps": "0.5", "t-stop": "9"})
    submit(browser)
    assert browser.find_element(By.ID, "t-stop-error").text.startswith(
        pep.status_text(pep.STATUS_OUTSIDE_PHYSICAL_REGION) + ": −t = 9.0 GeV²")

    # Nothing came from elsewhere, and the page raised no error.
    resources = browser.execute_script(
        "return performance.getEntriesByType('resource').map(e => e.name)")
    assert all(name.startswith(address) for name in resources), resources
    severe = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"
              and "status of 422" not in entry["message"]]
    assert severe == []


def choose(driver, element_id):
    driver.find_element(By.ID, element_id).click()


def texts(driver, selector):
    return [e.text for e in driver.find_elements(By.CSS_SELECTOR, selector)]


def test_the_real_photon_in_a_browser(address, browser):
    browser.get(address)
    wait_for_render(browser, 0)

    # By the photon's laboratory energy, linearly polarised: the fields of the
    # real photon replace W, Q² and ε.
    choose(browser, "photon-real-E")
    assert browser.find_element(By.ID, "Egamma").is_displayed()
    assert not browser.find_element(By.ID, "Q2").is_displayed()
    assert browser.find_element(By.ID, "eps-label").text == "P"
    fill(browser, {"Egamma": "5", "eps": "0.6", "psi": "30", "t-start": "", "t-stop": "1.0",
                   "t-step": "0.05"})
    submit(browser)
    W = float(pep.w_from_photon_energy(5.0))
    assert browser.find_element(By.ID, "photon-conversion").text == (
        f"E_γ = 5 GeV gives W = {W!r} GeV")
    t_min = float(pep.evaluate(CUTOFFS, W, 0.0, theta_rad=0.0).minus_t_min_GeV2)
    t = t_min + np.arange(len(browser.find_elements(By.CSS_SELECTOR, "#table tbody tr"))) * 0.05
    assert len(t) == 20
    r = pep.evaluate(CUTOFFS, W, 0.0, t)
    expected = {"minus_t_GeV2": t, "dsigT_dt_ub_per_GeV2": r.dsigT_dt,
                "dsigTT_dt_ub_per_GeV2": r.dsigTT_dt, "beam_asymmetry": pep.beam_asymmetry(r),
                "dsig_dt_ub_per_GeV2": pep.polarised_photon_dsigma_dt(r, 0.6, 30.0)}
    for row in (1, 2, 20):
        for column, values in expected.items():
            assert float(cell(browser, row, column)) == float(values[row - 1]), (row, column)
        assert cell(browser, row, "dsigL_dt_ub_per_GeV2") == "0"
        assert cell(browser, row, "dsigLT_dt_ub_per_GeV2") == "0"
        assert cell(browser, row, "status") == "ok"
    assert browser.find_element(By.ID, "scan-command").text == (
        f"pion_electroproduction scan --cutoffs 0.6,0.8,0.843 --Egamma 5.0 "
        f"--t {t_min!r}:1.0:0.05 --eps 0.6 --phi 30.0")
    # The figures of the real photon, with their axes' labels and units.
    for panel, y_label in (("beam_asymmetry", "Σ (1)"), ("polarised", "dσ/dt(P, ψ) (μb/GeV²)"),
                           ("dsigT_dt", "σ_T (μb/GeV²)")):
        assert len(curves(browser, panel)) == 1, panel
        labels = texts(browser, f"#panel-{panel} svg text")
        assert y_label in labels and "−t (GeV²)" in labels, (panel, labels)
    assert "unpolarised" in browser.find_element(By.CSS_SELECTOR, "#panel-dsigT_dt figcaption").text

    # By W at Q² = 0: the photon's energy from W; the page's link keeps the choice.
    choose(browser, "photon-real-W")
    fill(browser, {"W": "3.2", "eps": ""})
    submit(browser)
    assert browser.find_element(By.ID, "photon-conversion").text == (
        f"W = 3.2 GeV is E_γ = {float(pep.photon_energy_from_w(3.2))!r} GeV")
    t_min = float(pep.evaluate(CUTOFFS, 3.2, 0.0, theta_rad=0.0).minus_t_min_GeV2)
    r = pep.evaluate(CUTOFFS, 3.2, 0.0, t_min)
    assert float(cell(browser, 1, "dsigT_dt_ub_per_GeV2")) == float(r.dsigT_dt)
    assert float(cell(browser, 1, "beam_asymmetry")) == float(pep.beam_asymmetry(r))
    assert "--W 3.2 --Q2 0.0" in browser.find_element(By.ID, "scan-command").text
    assert not browser.find_element(By.ID, "panel-polarised").find_elements(
        By.CSS_SELECTOR, "path.curve")
    browser.get(browser.find_element(By.ID, "permalink").get_attribute("href"))
    wait_for_render(browser, 0)
    assert browser.find_element(By.ID, "photon-real-W").is_selected()
    assert float(cell(browser, 1, "beam_asymmetry")) == float(pep.beam_asymmetry(r))

    # Bad values: a photon energy below threshold, a degree of polarisation above one.
    choose(browser, "photon-real-E")
    fill(browser, {"Egamma": "0.1"})
    submit(browser)
    assert browser.find_element(By.ID, "Egamma-error").text.startswith(
        pep.status_text(pep.STATUS_BELOW_THRESHOLD) + ": E_γ = 0.1 GeV is at or below")
    fill(browser, {"Egamma": "5", "eps": "1.5"})
    submit(browser)
    assert browser.find_element(By.ID, "Egamma-error").text == ""
    assert browser.find_element(By.ID, "eps-error").text.startswith(
        pep.status_text(pep.STATUS_UNPHYSICAL_INPUT) + ": P = 1.5")
