"""The map page driven in headless Chromium, as a user draws a camera's map.

  setup_page.py SIGN_IN_LINK TOKEN MQTT_PORT DRAWN_MAP MONITOR_PID

Run in the monitor's folder. Prints "ok: ..." or "FAILED: ..." per check,
then "browser done".
"""
import http.client
import json
import os
import re
import subprocess
import sys
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

link, token, mqtt_port, drawn_map, monitor_pid = sys.argv[1:6]
base = link.split("/login")[0]
failures = 0


def check(what, passed):
    global failures
    print(("ok: " if passed else "FAILED: ") + what, flush=True)
    failures += not passed


def read_map(path):
    with open(path) as f:
        lines = f.read().split()
    records = [r.split("->")[1].rstrip(";").split(";") for r in lines[1:]]
    return [[tuple(int(v) for v in p.split(",")) for p in r[:4]] for r in records]


def api(path):
    # The monitor drops a client more than half a second late (to stop
    # within a second); on a loaded machine this one may be: asked again.
    request = urllib.request.Request(base + path, headers={"Authorization": "Bearer " + token})
    for attempt in range(5):
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return json.loads(answer.read())
        except (ConnectionError, http.client.HTTPException) as e:
            if attempt == 4:
                raise
            print("asked again after: %r" % e, flush=True)


def retained(topic):
    out = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", mqtt_port, "-t", topic, "-v",
                          "--retained-only", "-W", "2"], capture_output=True, text=True)
    return out.stdout.splitlines()


def browser():
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1500,1000"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def open_page(driver):
    driver.get(base + "/setup")
    # A loaded machine may lose the stream for a while: the page waits for
    # the camera's next frame, and so does this, saying what it saw if not.
    try:
        WebDriverWait(driver, 120).until(
            lambda d: d.execute_script("return document.body.dataset.ready === 'yes'"))
    except Exception:
        # Not necessarily the map page: an error page has no message line.
        shown = driver.find_elements(By.ID, "message")
        print("the page never got a frame; at %s (%s) it said: %s" %
              (driver.current_url, driver.title,
               shown[0].text if shown else driver.page_source[:300].replace("\n", " ")))
        print("its console: " + " | ".join(e["message"] for e in driver.get_log("browser")))
        with open("err.txt") as f:
            print("the monitor said, last: " + " | ".join(f.read().splitlines()[-5:]))
        raise
    # One image pixel to one screen pixel, the image's corner at the canvas's:
    # a click's place on the image is then the offset it is made at.
    driver.execute_script("mapPage.scale = 1; mapPage.ox = 0; mapPage.oy = 0;")


def message(driver):
    return driver.find_element(By.ID, "message").text


def at(driver, point):
    """Moves to an image point on the canvas (offsets are from its middle)."""
    canvas = driver.find_element(By.ID, "view")
    width, height = driver.execute_script(
        "const c = arguments[0]; return [c.clientWidth, c.clientHeight];", canvas)
    return ActionChains(driver).move_to_element_with_offset(
        canvas, int(point[0] - width / 2), int(point[1] - height / 2))


def click(driver, point):
    at(driver, point).click().perform()


def spaces(driver):
    return driver.execute_script("return mapPage.spaces.map(s => s.corners);")


def near(a, b, tolerance=1):
    return all(abs(p[0] - q[0]) <= tolerance and abs(p[1] - q[1]) <= tolerance for p, q in zip(a, b))


def save(driver):
    driver.find_element(By.ID, "save").click()
    WebDriverWait(driver, 20).until(lambda d: "sav" in message(d) and message(d) != "saving…")
    return message(driver)


def wait_for(condition, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.2)
    return False


want = read_map(drawn_map)
one = browser()
one.get(link)  # the one-time link sets the session cookie
open_page(one)
check("the page shows the live frame and the map's one space",
      len(spaces(one)) == 1 and message(one).startswith("drawing on frame live-"))

# Delete the one space, then draw twelve by clicks, each corner clicked in
# another order than the map's but starting from its first.
click(one, [sum(p[0] for p in want[0]) / 4 + 0.5, sum(p[1] for p in want[0]) / 4 + 0.5])
one.find_element(By.TAG_NAME, "body").send_keys(Keys.DELETE)
check("a selected space is deleted", len(spaces(one)) == 0)
began = time.time()
one.find_element(By.ID, "add").click()  # and it stays on until Escape
clicks = 1
for corners in want:
    for j in (0, 2, 1, 3):
        click(one, corners[j])
        clicks += 1
one.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
drawn = spaces(one)
check("twelve spaces drawn by clicks, each in the map's order whatever order its corners "
      "were clicked", len(drawn) == 12 and all(near(d, w) for d, w in zip(drawn, want)))

# The same row filled from its ends in perspective (the two ends become the
# row's twelve, ahead of the ten drawn between them), then undone.
click(one, [sum(p[0] for p in drawn[0]) / 4, sum(p[1] for p in drawn[0]) / 4])
for field_id, value in (("row-last", "12"), ("row-count", "12")):
    one.find_element(By.ID, field_id).clear()
    one.find_element(By.ID, field_id).send_keys(value)
one.find_element(By.ID, "fill-row").click()
filled = spaces(one)
check("a row filled from its first and last space matches the spaces drawn one by one: " +
      message(one),
      len(filled) == 22 and all(near(f, d, 3) for f, d in zip(filled[:12], drawn)))
one.find_element(By.ID, "undo").click()
check("undo brings back the spaces as drawn", spaces(one) == drawn)

# Rows the same way in depth (one space behind another) and picked from
# either end: filled, evenly, in order from the first's first corner.
kept_state = one.execute_script("return JSON.stringify([mapPage.spaces, mapPage.undo])")
for name, ends in (("in depth, front first", [[[100, 300], [200, 300], [200, 400], [100, 400]],
                                              [[100, 0], [200, 0], [200, 100], [100, 100]]]),
                   ("side by side, last first", [[[400, 0], [500, 0], [500, 100], [400, 100]],
                                                 [[100, 0], [200, 0], [200, 100], [100, 100]]])):
    one.execute_script("mapPage.spaces = arguments[0].map((c) => ({name: '', categories: [], "
                       "corners: c})); select(0);", ends)
    for field_id, value in (("row-last", "2"), ("row-count", "4")):
        one.find_element(By.ID, field_id).clear()
        one.find_element(By.ID, field_id).send_keys(value)
    one.find_element(By.ID, "fill-row").click()
    row = spaces(one)
    step = (0, 100) if "depth" in name else (100, 0)
    check("a row " + name + " is filled: " + message(one), len(row) == 4 and all(
        near(r, [[x + k * step[0], y + k * step[1]] for x, y in ([100, 0], [200, 0], [200, 100], [100, 100])]
                 if "depth" in name else
                 [[x + k * step[0], y] for x, y in ([100, 0], [200, 0], [200, 100], [100, 100])], 2)
        for k, r in enumerate(row)))
one.execute_script("const [s, u] = JSON.parse(arguments[0]); mapPage.spaces = s; mapPage.undo = u; "
                   "select(-1);", kept_state)
check("the map is as drawn again", spaces(one) == drawn)

# A category for space 3, in its details.
click(one, [sum(p[0] for p in drawn[2]) / 4, sum(p[1] for p in drawn[2]) / 4])
field = one.find_element(By.ID, "categories")
field.send_keys("electric")
field.send_keys(Keys.TAB)
clicks += 2
check("space 3 is chosen and takes its category",
      one.execute_script("return mapPage.selected") == 2 and
      one.execute_script("return mapPage.spaces[2].categories") == ["electric"])

frames_before = api("/api/state")["frame"]
said = save(one)
clicks += 1
print("measured: %d clicks and %.0f s of scripted drawing for 12 spaces" % (clicks, time.time() - began))
check("saved: " + said, said.startswith("saved 12 spaces"))
saved = read_map("parking_map.txt")
check("the map file holds the drawn spaces", len(saved) == 12 and all(near(s, w) for s, w in zip(saved, want)))
with open("parking_map.spaces.csv") as f:
    rows = [line.strip() for line in f if line[0].isdigit()]
check("the details file gives space 3 its category", len(rows) == 12 and rows[2].startswith("3,,electric,"))
check("the monitor serves the new spaces in its API",
      wait_for(lambda: len(api("/api/state")["spaces"]) == 12))
check("and reads them: every space has a state within seconds",
      wait_for(lambda: all(s.get("state") for s in api("/api/state")["spaces"])))
frames_after = api("/api/state")["frame"]
print("measured: frames %d to %d across the save" % (frames_before, frames_after))
check("frames go on being read across the save", frames_after > frames_before)
discovery = retained("homeassistant/binary_sensor/parking_drawn/#")
check("MQTT: discovery for each of the 12 spaces, none for the spaces gone",
      wait_for(lambda: len(retained("homeassistant/binary_sensor/parking_drawn/#")) == 12, 10))
check("MQTT: the new spaces' states and total", wait_for(
    lambda: "parking/drawn/total 12" in retained("parking/drawn/#") and
    any(l.startswith("parking/drawn/space/12 ") for l in retained("parking/drawn/#")), 10))
with open("live.jsonl") as f:
    changed = [json.loads(l) for l in f if '"map_changed"' in l]
# The old map's one space is kept only where it was drawn to the pixel.
kept = int(saved[0] == want[0])
check("an event says the map changed, with %d space kept as it was" % kept,
      len(changed) == 1 and changed[0]["spaces"] == 12 and changed[0]["kept"] == kept)

# Drag a corner of space 5; the saved map and the reference frame follow.
reference_time = os.stat("parking_map.reference.png").st_mtime
# Chosen first: a corner it shares with space 4 is then its own.
click(one, [sum(p[0] for p in drawn[4]) / 4, sum(p[1] for p in drawn[4]) / 4])
corner = drawn[4][0]
at(one, corner).click_and_hold().move_by_offset(6, 4).release().perform()
moved = spaces(one)[4][0]
check("a corner dragged", abs(moved[0] - corner[0] - 6) <= 1 and abs(moved[1] - corner[1] - 4) <= 1)
said = save(one)
check("saved again: " + said, said.startswith("saved 12 spaces"))
check("the map file has the corner where it was dragged", read_map("parking_map.txt")[4][0] == tuple(moved))
check("the reference frame is the frame drawn on now",
      os.stat("parking_map.reference.png").st_mtime > reference_time)
wait_for(lambda: sum('"map_changed"' in l for l in open("live.jsonl")) == 2)
with open("live.jsonl") as f:
    changed = [json.loads(l) for l in f if '"map_changed"' in l]
check("eleven spaces keep their states; the moved one is read afresh",
      len(changed) == 2 and changed[1]["kept"] == 11 and changed[1]["new"] == 1)

# Shapes no warp fits are refused, in the page and by the server.
one.find_element(By.ID, "add").click()
for p in ((100, 300), (200, 300), (150, 320), (150, 400)):
    click(one, p)
check("a concave space is refused with the reason: " + message(one),
      "not convex" in message(one) and len(spaces(one)) == 12)
one.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
answer = one.execute_async_script("""
  const done = arguments[0];
  const body = { version: mapPage.version, frame: mapPage.frame,
                 spaces: [{ corners: [[0, 0], [100, 100], [100, 0], [0, 100]] }] };
  fetch("/api/setup/map", { method: "POST", headers: { "Content-Type": "application/json" },
                            body: JSON.stringify(body) })
    .then(r => r.json().then(j => done([r.status, j.error])));""")
check("a crossed space sent straight to the server is refused: " + answer[1],
      answer[0] == 422 and "cross" in answer[1] and len(read_map("parking_map.txt")) == 12)

# Two browsers on one map: the second to save is told, and nothing is lost.
two = browser()
two.get(base + "/")  # a page of the site, to set the cookie on
two.add_cookie(one.get_cookie("parking_session_" + base.rsplit(":", 1)[1]))
# Its first answers are cut short, as a loaded monitor drops a slow client:
# the page asks again rather than stay blank.
two.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
  const realFetch = window.fetch; window.cut = [];
  window.fetch = (url, options) => {
    const what = String(url).split("?")[0];
    if (["/api/setup/map", "/api/setup/frame"].includes(what) && !window.cut.includes(what)) {
      window.cut.push(what); return Promise.reject(new TypeError("Failed to fetch"));
    }
    return realFetch(url, options);
  };"""})
open_page(two)
check("a page whose first answers were cut short asks again and shows the frame",
      len(two.execute_script("return window.cut")) == 2 and two.execute_script("return mapPage.frame"))
one.get(base + "/setup")
open_page(one)
one.execute_script("mapPage.spaces[0].name = 'entrance';")
said_one = save(one)
two.execute_script("mapPage.spaces.pop();")
said_two = save(two)
check("the first of two browsers saves", said_one.startswith("saved 12 spaces"))
check("the second is told the map changed under it: " + said_two,
      "saved from elsewhere" in said_two and len(read_map("parking_map.txt")) == 12)
with open("parking_map.spaces.csv") as f:
    check("the first browser's change is in the file", any(l.startswith("1,entrance,") for l in f))
two.quit()

# Labels: the kept frames with the model's guesses, flipped by clicks, saved
# in the program's formats beside the map.
one.find_element(By.ID, "task-label").click()
WebDriverWait(one, 30).until(lambda d: d.execute_script("return !!document.body.dataset.labels"))
first = one.execute_script("return mapPage.frame")
guess = one.execute_script("return mapPage.labels.slice()")
check("the label page opens a kept frame with a guess for each of the 12 spaces",
      first.endswith("Z.jpg") and len(guess) == 12)
one.execute_script("mapPage.scale = 1; mapPage.ox = 0; mapPage.oy = 0;")
mapped = spaces(one)
for i in (0, 5):
    click(one, [sum(p[0] for p in mapped[i]) / 4, sum(p[1] for p in mapped[i]) / 4])
check("a click flips a space, and the changes are counted",
      one.execute_script("return mapPage.labels")[0] == 1 - guess[0] and
      one.find_element(By.ID, "count").text.startswith("2 changed"))
want_labels = one.execute_script("return mapPage.labels.slice()")
one.find_element(By.TAG_NAME, "body").send_keys("p")  # saves, then the frame before
WebDriverWait(one, 20).until(lambda d: d.execute_script("return mapPage.frame") != first)
second = one.execute_script("return mapPage.frame")
WebDriverWait(one, 20).until(lambda d: d.execute_script("return document.body.dataset.labels") == second)
one.find_element(By.TAG_NAME, "body").send_keys("s")
WebDriverWait(one, 20).until(lambda d: "saved" in message(d))
with open("labelled_frames.txt") as f:
    listed = f.read().split()
with open("labelled_truth.txt") as f:
    truth = [int(v) for v in f.read().split()]
check("two frames labelled, in the order saved, with the flips", listed == ["kept/" + first, "kept/" + second]
      and truth[:12] == want_labels and len(truth) == 24)
one.find_element(By.ID, "pick").click()
# The first picked frame opens as "(1 of N)", N the picks.
WebDriverWait(one, 60).until(lambda d: re.search(r"\(1 of [1-6]\)$", message(d)))
check("the model picks frames to label first, and says what they show: " +
      one.find_element(By.ID, "coverage").text,
      0 < one.execute_script("return mapPage.order.length") <= 6 and
      re.search(r"occupied seen for \d+ of 12 spaces, free for \d+", one.find_element(By.ID, "coverage").text))

# The camera's own model: trained in the background on the kept frames and
# the two labelled ones (the last held out), put in force, rolled back.
in_force = open("LeNetTest.dat", "rb").read()
rows_before = sum(1 for _ in open("live.csv"))
t0 = time.time()
one.find_element(By.ID, "train").click()
WebDriverWait(one, 10).until(lambda d: d.execute_script("return document.body.dataset.training") == "running")
# A second request while one runs is told so.
busy = one.execute_async_script("""
  const done = arguments[0];
  fetch("/api/setup/training", { method: "POST", headers: { "Content-Type": "application/json" },
                                 body: JSON.stringify({ action: "start" }) })
    .then(r => r.json().then(j => done([r.status, j.error])));""")
check("a second training while one runs is refused: " + str(busy[1]), busy[0] == 409)
WebDriverWait(one, 400).until(lambda d: d.execute_script("return document.body.dataset.training") != "running")
seconds = time.time() - t0
rows_during = sum(1 for _ in open("live.csv")) - rows_before
print("measured: training %.0f s in the background; %d frames taken meanwhile at --rate 5 (%.1f a second)"
      % (seconds, rows_during, rows_during / seconds))
status = one.find_element(By.ID, "training").text
verdict = one.find_element(By.ID, "check").text
check("the training ends with both models scored, state by state, on each labelled frame held out "
      "in turn, and says whether it advises the new one: " + verdict.replace("\n", " / "),
      one.execute_script("return document.body.dataset.training") == "done" and
      "2 frames, 2 sets held out" in verdict and "free right" in verdict and "occupied right" in verdict
      and ("advised:" in verdict or "not advised:" in verdict))
check("the frames kept coming while it trained", rows_during > 0)
# Use asks first, in the check's words; a person who says no changes nothing.
one.find_element(By.ID, "use-new").click()
question = WebDriverWait(one, 5).until(EC.alert_is_present())
asked = question.text
question.dismiss()
check("Use asks before it puts the new model in force, with the check's advice: " + asked.split("\n")[0],
      ("advised" in asked) and "Roll back" in asked and open("LeNetTest.dat", "rb").read() == in_force)
one.find_element(By.ID, "use-new").click()
WebDriverWait(one, 5).until(EC.alert_is_present()).accept()
check("the new model is put in force, the one before kept, and the page says so",
      wait_for(lambda: "model put in force" in open("err.txt").read(), 10) and
      open("LeNetTest.dat", "rb").read() != in_force and open("LeNetTest.dat.previous", "rb").read() == in_force
      and "the new model is in force from the next frame" in message(one))
WebDriverWait(one, 10).until(lambda d: d.find_element(By.ID, "roll-back").is_enabled())
one.find_element(By.ID, "roll-back").click()
WebDriverWait(one, 5).until(EC.alert_is_present()).accept()
# The file is back at once; the frame loop says so at its next frame.
check("Roll back, once confirmed, brings back the model before",
      wait_for(lambda: open("LeNetTest.dat", "rb").read() == in_force and
               open("err.txt").read().count("model put in force") == 2, 10) and
      "the model before is in force again" in message(one))

# A training killed half way replaces nothing, and says so.
one.find_element(By.ID, "train").click()
WebDriverWait(one, 10).until(lambda d: d.execute_script("return document.body.dataset.training") == "running")
# Killed as soon as it runs: a fast machine trains this lot in about two
# seconds, and a training done is not a training killed. Only the
# monitor's own: other tests may train beside this one.
check("the training is killed half way",
      wait_for(lambda: subprocess.run(["pkill", "-KILL", "-P", monitor_pid, "-f", "parking_adapt"])
               .returncode == 0, 10))
WebDriverWait(one, 30).until(lambda d: d.execute_script("return document.body.dataset.training") == "failed")
check("a killed training is told on the page, the model in force untouched: " +
      one.find_element(By.ID, "training").text,
      "killed" in one.find_element(By.ID, "training").text and
      open("LeNetTest.dat", "rb").read() == in_force and not os.path.exists(".adapt"))
one.quit()
print("browser done" if failures == 0 else "browser done with %d failures" % failures)
