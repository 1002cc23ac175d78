"""Draws a map on the map page row by row, labels frames and trains, and
counts what it took.

  map_page.py [--map-given] BASE_URL TRUE_MAP KEPT_TRUTH [MAP_SCREENSHOT [LABEL_SCREENSHOT]]
KEPT_TRUTH: a line per kept frame, its name and its spaces' labels; a kept
frame not listed is the live picture, the first listed frame's. With
--map-given the monitor already has the map (TRUE_MAP), and the road starts
at the Label task.
"""
import os
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

args = sys.argv[1:]
map_given = args[:1] == ["--map-given"]
args = args[1:] if map_given else args
base, true_map, kept_truth = args[:3]
shots = (args[3:] + ["", ""])[:2]
with open(kept_truth) as f:
    truth = {line.split()[0]: [int(v) for v in line.split()[1:]] for line in f if line.strip()}
first_truth = truth[min(truth)]
with open(true_map) as f:
    lines = f.read().split()
want = [[tuple(int(v) for v in p.split(",")) for p in r.split("->")[1].rstrip(";").split(";")[:4]]
        for r in lines[1:]]
# A row: spaces side by side, each one's second corner the next one's first.
rows = [[0]]
for i in range(1, len(want)):
    if want[i][0] == want[i - 1][1]:
        rows[-1].append(i)
    else:
        rows.append([i])

options = webdriver.ChromeOptions()
# The window as a user's (WINDOW="W,H" for a camera of larger frames).
for flag in ("--headless=new", "--no-sandbox", "--disable-gpu",
             "--window-size=" + os.environ.get("WINDOW", "1200,720")):
    options.add_argument(flag)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
driver.get(base + "/setup")
WebDriverWait(driver, 60).until(lambda d: d.execute_script("return document.body.dataset.ready === 'yes'"))
driver.execute_script("mapPage.scale = 1; mapPage.ox = 0; mapPage.oy = 0; window.dispatchEvent(new Event('resize'));")
canvas = driver.find_element(By.ID, "view")
width, height = driver.execute_script("return [arguments[0].clientWidth, arguments[0].clientHeight];", canvas)
actions = 0


def click(point):
    global actions
    ActionChains(driver).move_to_element_with_offset(
        canvas, int(point[0] - width / 2), int(point[1] - height / 2)).click().perform()
    actions += 1


def press(element_id, keys=None):
    global actions
    element = driver.find_element(By.ID, element_id)
    if keys is None:
        element.click()
    else:
        element.clear()
        element.send_keys(keys)
    actions += 1


began = time.time()
for row in ([] if map_given else rows):
    press("add")
    for i in (row[0], row[-1]):
        for corner in want[i]:
            click(corner)
    driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
    actions += 1
    drawn = len(driver.execute_script("return mapPage.spaces"))
    click([sum(p[0] for p in want[row[0]]) / 4, sum(p[1] for p in want[row[0]]) / 4])
    press("row-last", str(drawn))
    press("row-count", str(len(row)))
    press("fill-row")
got = driver.execute_script("return mapPage.spaces.map(s => s.corners)")
errors = [max(abs(g[j][k] - w[j][k]) for j in range(4) for k in range(2)) for g, w in zip(got, want)]
if not map_given:
    press("save")
    WebDriverWait(driver, 20).until(lambda d: "saved" in d.find_element(By.ID, "message").text)
    print("spaces drawn: %d of %d, in %d rows" % (len(got), len(want), len(rows)))
    print("clicks and keys: %d (scripted in %.0f s)" % (actions, time.time() - began))
print("largest corner error against the true map: %d px; spaces off by more than 3 px: %d"
      % (max(errors), sum(e > 3 for e in errors)))
if not map_given:
    print("page: " + driver.find_element(By.ID, "message").text)
if shots[0]:
    press("number")  # a space chosen, as a user sees the page mid-way
    click([sum(p[0] for p in want[17]) / 4, sum(p[1] for p in want[17]) / 4])
    driver.save_screenshot(shots[0])

# Six frames labelled: the model's picks, each wrong guess clicked.
mapped = actions
body = driver.find_element(By.TAG_NAME, "body")
press("task-label")
WebDriverWait(driver, 30).until(lambda d: d.execute_script("return !!document.body.dataset.labels"))
began = time.time()
press("pick")
WebDriverWait(driver, 120).until(
    lambda d: "(1 of " in d.find_element(By.ID, "message").text and d.execute_script("return !!mapPage.labels"))
order = driver.execute_script("return mapPage.order")
flips = 0
for k, name in enumerate(order):
    WebDriverWait(driver, 30).until(
        lambda d: d.execute_script("return document.body.dataset.labels") == name and
        d.execute_script("return mapPage.frame") == name)
    driver.execute_script("mapPage.scale = 1; mapPage.ox = 0; mapPage.oy = 0; window.dispatchEvent(new Event('resize'));")
    right = truth.get(name, first_truth)
    guessed = driver.execute_script("return mapPage.labels.slice()")
    for i, (g, t) in enumerate(zip(guessed, right)):
        if g != t:
            click([sum(p[0] for p in want[i]) / 4, sum(p[1] for p in want[i]) / 4])
            flips += 1
    if k == 1 and shots[1]:
        driver.save_screenshot(shots[1])
    body.send_keys("n" if k + 1 < len(order) else "s")
    actions += 1
WebDriverWait(driver, 20).until(lambda d: "saved" in d.find_element(By.ID, "message").text)
labelled = time.time() - began
with open("labelled_truth.txt") as f:
    saved = [int(v) for v in f.read().split()]
expected = sum((truth.get(n, first_truth) for n in order), [])
print("frames labelled: %d (%s); spaces flipped from the guess: %d of %d; clicks and keys: %d "
      "(scripted in %.0f s); saved labels %s the truth"
      % (len(order), " ".join(order), flips, len(expected), actions - mapped, labelled,
         "match" if saved == expected else "DIFFER FROM"))

# Trained from the page, as a user leaves it to run.
began = time.time()
press("train")
WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.body.dataset.training") == "running")
WebDriverWait(driver, 1200).until(lambda d: d.execute_script("return document.body.dataset.training") != "running")
print("training: %.0f s; the page said: %s; the check: %s" % (
    time.time() - began, driver.find_element(By.ID, "training").text,
    driver.find_element(By.ID, "check").text.replace("\n", " / ")))
advised = "good" in driver.find_element(By.ID, "check").get_attribute("class")
press("use-new")
# Use asks first; the answer is one more click: yes when the check advises
# the new model, as a careful user answers, no otherwise.
alert = WebDriverWait(driver, 5).until(EC.alert_is_present())
(alert.accept if advised else alert.dismiss)()
actions += 1
if advised:
    WebDriverWait(driver, 20).until(lambda d: "in force" in d.find_element(By.ID, "message").text)
    print("clicks and keys from the first of the map to the camera's own model in force: %d" % actions)
else:
    print("the check did not advise the new model: the model in force kept (%d clicks and keys)" % actions)
driver.quit()
