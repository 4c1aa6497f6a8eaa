"""The time from navigation to the web page's first figures, in headless
Chromium against ``python3 -m pion_electroproduction serve`` on a free
loopback port:

    PYTHONPATH=build/python /usr/bin/python3 python/bench/page_render.py [--loads 10]

Each load opens the page in a fresh tab of one browser (the files served with
``Cache-Control: no-cache``, so each load asks for them again) and reads
``window.pepTimings.firstRenderMs``, which the page sets when it has drawn its
first figures (the default request: 0.6, 0.8, 0.843 GeV, W = 2.22 GeV,
Q² = 1.6 GeV², −t from −t_min to 0.6 GeV² and the φ distribution). Prints
the median, the fastest and the slowest. Not a test: the figures depend on
the machine.
"""

from __future__ import annotations

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import numpy as np
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loads", type=int, default=10)
    arguments = parser.parse_args()
    process = subprocess.Popen(
        [sys.executable, "-m", "pion_electroproduction", "serve", "--port", "0"],
        stdout=subprocess.PIPE, text=True, env=dict(os.environ))
    assert process.stdout is not None
    line = process.stdout.readline()
    if "http://" not in line:
        process.kill()
        raise SystemExit(f"the server did not start: {line!r}")
    address = line.split()[5]
    profile = tempfile.mkdtemp(prefix="page-render-")
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                 "--window-size=1600,1450"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")
                                              or "/usr/bin/chromedriver"), options=options)
    times = []
    try:
        driver.get(address)  # a first load, not counted
        for _ in range(arguments.loads):
            driver.get("about:blank")
            driver.get(address)
            WebDriverWait(driver, 60).until(
                lambda d: d.execute_script("return window.pepTimings !== undefined"))
            times.append(float(driver.execute_script("return window.pepTimings.firstRenderMs")))
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        process.send_signal(signal.SIGINT)
        process.wait(60)
    ms = np.asarray(times)
    print(f"first render after navigation, {len(ms)} loads: median {np.median(ms):.0f} ms, "
          f"fastest {ms.min():.0f} ms, slowest {ms.max():.0f} ms")


if __name__ == "__main__":
    main()
