// The map page's script: draw a camera's spaces on one of its frames and
// save them to the running monitor; label kept frames and train. Served
// inside setup_page.html (cmake/embed_page.cmake), nothing fetched from
// elsewhere (a lot's network has no way out); pointer events, so a finger
// places corners as a mouse does.
"use strict";
const $ = (id) => document.getElementById(id);
const canvas = $("view"), ctx = canvas.getContext("2d");
const page = { spaces: [], version: 0, frame: "", image: null, selected: -1, mode: "select",
               pending: [], undo: [], scale: 1, ox: 0, oy: 0,
               task: "map", kept: [], order: [], labels: null, first: null, unsure: null };
window.mapPage = page;  // for scripted checks of the page

function say(text, bad) { $("message").textContent = text; $("message").className = bad ? "bad" : ""; }
function toImage(cx, cy) { return [(cx - page.ox) / page.scale, (cy - page.oy) / page.scale]; }
function toScreen(p) { return [p[0] * page.scale + page.ox, p[1] * page.scale + page.oy]; }
page.toScreen = toScreen;
function copy(spaces) { return JSON.parse(JSON.stringify(spaces)); }
function remember() { page.undo.push(copy(page.spaces)); if (page.undo.length > 200) page.undo.shift(); }

// The same refusals as the map's readers: three corners on a line, a crossed
// or concave shape (the turns at the corners must all go one way).
function shapeProblem(c) {
  const turns = [];
  for (let j = 0; j < 4; ++j) {
    const a = c[(j + 3) % 4], p = c[j], b = c[(j + 1) % 4];
    turns.push((p[0] - a[0]) * (b[1] - p[1]) - (p[1] - a[1]) * (b[0] - p[0]));
  }
  if (turns.some((t) => t === 0)) return "three corners lie on one line; no perspective warp fits";
  const positive = turns.filter((t) => t > 0).length;
  if (positive === 2) return "its sides cross; put the corners in order around the space";
  if (positive === 1 || positive === 3) {
    const j = turns.findIndex((t) => (t > 0) !== (positive === 3));
    return "it is not convex: corner " + (j + 1) + " points inwards";
  }
  return positive === 4 ? "" : "its corners run counter-clockwise on screen";
}

// Clockwise on screen around the middle, from the first corner clicked: the
// map's order, whatever order the corners were clicked in.
function inMapOrder(points) {
  const cx = points.reduce((s, p) => s + p[0], 0) / 4, cy = points.reduce((s, p) => s + p[1], 0) / 4;
  const angle = (p) => Math.atan2(p[1] - cy, p[0] - cx);
  const sorted = points.slice().sort((p, q) => angle(p) - angle(q));
  const first = sorted.indexOf(points[0]);
  return sorted.slice(first).concat(sorted.slice(0, first));
}

function draw() {
  canvas.width = canvas.clientWidth; canvas.height = canvas.clientHeight;
  ctx.fillStyle = "#000"; ctx.fillRect(0, 0, canvas.width, canvas.height);
  if (page.image) {
    ctx.imageSmoothingEnabled = page.scale < 2;
    ctx.drawImage(page.image, page.ox, page.oy, page.image.width * page.scale,
                  page.image.height * page.scale);
  }
  ctx.font = "bold 14px system-ui, sans-serif"; ctx.textAlign = "center"; ctx.textBaseline = "middle";
  const labelling = page.task === "label" && page.labels;
  page.spaces.forEach((s, i) => {
    const c = s.corners.map(toScreen), chosen = !labelling && i === page.selected;
    ctx.beginPath(); c.forEach((p, j) => (j ? ctx.lineTo(p[0], p[1]) : ctx.moveTo(p[0], p[1])));
    ctx.closePath();
    if (labelling) {
      ctx.fillStyle = page.labels[i] ? "rgba(255,69,58,0.45)" : "rgba(76,217,100,0.40)"; ctx.fill();
      const changed = page.labels[i] !== page.first[i];
      ctx.lineWidth = changed || page.unsure[i] ? 4 : 1;
      ctx.strokeStyle = changed ? "#fff" : page.unsure[i] ? "#ffd60a" : "#000"; ctx.stroke();
    } else {
      ctx.fillStyle = chosen ? "rgba(10,132,255,0.25)" : "rgba(255,214,10,0.12)"; ctx.fill();
      ctx.lineWidth = chosen ? 3 : 2; ctx.strokeStyle = chosen ? "#0a84ff" : "#ffd60a"; ctx.stroke();
    }
    const mx = c.reduce((a, p) => a + p[0], 0) / 4, my = c.reduce((a, p) => a + p[1], 0) / 4;
    ctx.fillStyle = "#000"; ctx.fillRect(mx - 13, my - 9, 26, 18);
    ctx.fillStyle = "#fff"; ctx.fillText(String(i + 1), mx, my);
    if (chosen) c.forEach((p) => { ctx.fillStyle = "#0a84ff"; ctx.fillRect(p[0] - 5, p[1] - 5, 10, 10); });
  });
  page.pending.map(toScreen).forEach((p) => {
    ctx.beginPath(); ctx.arc(p[0], p[1], 5, 0, 2 * Math.PI); ctx.fillStyle = "#ff453a"; ctx.fill();
  });
  $("count").textContent = labelling
    ? page.labels.filter((l, i) => l !== page.first[i]).length + " changed of " + page.spaces.length
    : page.spaces.length + " spaces";
  $("add").className = page.mode === "add" ? "on" : "";
}

function fit() {
  if (!page.image) return;
  canvas.width = canvas.clientWidth; canvas.height = canvas.clientHeight;
  page.scale = Math.min(canvas.width / page.image.width, canvas.height / page.image.height);
  page.ox = (canvas.width - page.image.width * page.scale) / 2;
  page.oy = (canvas.height - page.image.height * page.scale) / 2;
  draw();
}
function zoom(factor, cx, cy) {
  const [x, y] = toImage(cx, cy);
  page.scale *= factor; page.ox = cx - x * page.scale; page.oy = cy - y * page.scale; draw();
}

function showDetails() {
  const s = page.spaces[page.selected];
  $("details").hidden = !s; $("none").hidden = !!s;
  if (!s) return;
  $("number").value = page.selected + 1; $("name").value = s.name || "";
  $("categories").value = (s.categories || []).join(", ");
  for (const [id, key] of [["limit", "limit_min"], ["latitude", "latitude"], ["longitude", "longitude"]]) {
    $(id).value = s[key] === null || s[key] === undefined ? "" : s[key];
  }
  showSight(page.selected);
}
// How well the camera sees the space, as the monitor reads the saved map:
// a space it is often unsure of may be one to close or to leave to another
// camera.
async function showSight(i) {
  $("sight").textContent = "";
  const response = await fetch("/api/state");
  if (!response.ok || page.selected !== i) return;
  const space = (await response.json()).spaces[i];
  if (!space || space.unsure_share == null) return;
  const share = Math.round(100 * space.unsure_share);
  $("sight").textContent = "The model is unsure of " + share + "% of its readings here" +
    (space.unsure_share >= 0.25 ? ": the camera may not see this space well." : ".");
}
function select(i) { page.selected = i; showDetails(); draw(); }

function inside(p, c) {
  let odd = false;
  for (let j = 0, k = 3; j < 4; k = j++) {
    if ((c[j][1] > p[1]) !== (c[k][1] > p[1]) &&
        p[0] < (c[k][0] - c[j][0]) * (p[1] - c[j][1]) / (c[k][1] - c[j][1]) + c[j][0]) odd = !odd;
  }
  return odd;
}

function addCorner(p) {
  page.pending.push(p);
  if (page.pending.length < 4) { say("corner " + page.pending.length + " of 4"); draw(); return; }
  const corners = inMapOrder(page.pending);
  const problem = shapeProblem(corners);
  if (problem) {
    page.pending.pop();
    say("not added: " + problem + "; click the fourth corner again, or Escape", true);
    draw(); return;
  }
  remember();
  page.spaces.push({ corners, name: "", categories: [], limit_min: null, latitude: null, longitude: null });
  page.pending = [];
  say("space " + page.spaces.length + " added");
  select(page.spaces.length - 1);
}

let drag = null;
canvas.addEventListener("pointerdown", (e) => {
  canvas.setPointerCapture(e.pointerId);
  const p = toImage(e.offsetX, e.offsetY);
  if (page.mode === "add") { addCorner(p.map(Math.round)); return; }
  if (page.task === "label") {
    const i = page.labels ? page.spaces.findIndex((s) => inside(p, s.corners)) : -1;
    if (i >= 0) { page.labels[i] = 1 - page.labels[i]; draw(); return; }
    drag = { pan: true, x: e.offsetX, y: e.offsetY, ox: page.ox, oy: page.oy };
    return;
  }
  const near = 10 / page.scale;
  let hit = null;
  const order = page.selected >= 0 ? [page.selected] : [];
  page.spaces.forEach((s, i) => { if (i !== page.selected) order.push(i); });
  for (const i of order) {
    const j = page.spaces[i].corners.findIndex((c) => Math.hypot(c[0] - p[0], c[1] - p[1]) < near);
    if (j >= 0) { hit = { space: i, corner: j }; break; }
  }
  if (!hit) {
    for (let i = page.spaces.length - 1; i >= 0; --i) {
      if (inside(p, page.spaces[i].corners)) { hit = { space: i, corner: -1 }; break; }
    }
  }
  if (hit) {
    select(hit.space);
    drag = { ...hit, from: p, before: copy(page.spaces), was: copy(page.spaces[hit.space].corners), moved: false };
  } else {
    drag = { pan: true, x: e.offsetX, y: e.offsetY, ox: page.ox, oy: page.oy };
  }
});
canvas.addEventListener("pointermove", (e) => {
  if (!drag) return;
  if (drag.pan) {
    page.ox = drag.ox + e.offsetX - drag.x; page.oy = drag.oy + e.offsetY - drag.y; draw(); return;
  }
  const p = toImage(e.offsetX, e.offsetY), dx = p[0] - drag.from[0], dy = p[1] - drag.from[1];
  const s = page.spaces[drag.space];
  s.corners = drag.was.map((c, j) =>
    drag.corner < 0 || drag.corner === j ? [Math.round(c[0] + dx), Math.round(c[1] + dy)] : c.slice());
  drag.moved = true; draw();
});
canvas.addEventListener("pointerup", () => {
  if (drag && drag.moved) {
    const problem = shapeProblem(page.spaces[drag.space].corners);
    if (problem) {
      page.spaces = drag.before;
      say("not moved: space " + (drag.space + 1) + " " + problem, true);
    } else {
      page.undo.push(drag.before);
      say("space " + (drag.space + 1) + " moved");
    }
    draw();
  } else if (drag && drag.pan && page.selected >= 0) {
    select(-1);
  }
  drag = null;
});
canvas.addEventListener("wheel", (e) => { e.preventDefault(); zoom(e.deltaY < 0 ? 1.25 : 0.8, e.offsetX, e.offsetY); });

function offsetCopy(s) {
  const dx = s.corners[1][0] - s.corners[0][0], dy = s.corners[1][1] - s.corners[0][1];
  return { ...copy(s), name: "", corners: s.corners.map((c) => [c[0] + dx, c[1] + dy]) };
}
$("duplicate").onclick = () => {
  const s = page.spaces[page.selected];
  if (!s) return;
  remember(); page.spaces.push(offsetCopy(s));
  say("space " + page.spaces.length + " added beside space " + (page.selected + 1));
  select(page.spaces.length - 1);
};

// The unit square onto a quadrilateral, by the perspective that maps one to
// the other: equal spaces of a flat row stay equal on the ground.
function squareToQuad(q) {
  const [[x0, y0], [x1, y1], [x2, y2], [x3, y3]] = q;
  const dx3 = x0 - x1 + x2 - x3, dy3 = y0 - y1 + y2 - y3;
  let g = 0, h = 0;
  if (dx3 !== 0 || dy3 !== 0) {
    const dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2, den = dx1 * dy2 - dx2 * dy1;
    g = (dx3 * dy2 - dx2 * dy3) / den; h = (dx1 * dy3 - dx3 * dy1) / den;
  }
  const a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, d = y1 - y0 + g * y1, e = y3 - y0 + h * y3;
  return (u, v) => { const w = g * u + h * v + 1; return [Math.round((a * u + b * v + x0) / w), Math.round((d * u + e * v + y0) / w)]; };
}
// The selected space and space `last` (the row's ends) become `count`
// spaces, in order from the end nearer the first one's first corner, where
// the first was. A row runs along the spaces' first sides (side by side) or
// along their second (one behind another, in depth): the way the ends lie.
function fillRow(last, count) {
  const first = page.selected;
  let a = page.spaces[first], b = page.spaces[last];
  if (!a || !b || last === first || count < 2) { say("choose the row's first space, and give its last space's number and the count", true); return; }
  const centre = (s) => [0, 1].map((k) => s.corners.reduce((t, c) => t + c[k], 0) / 4);
  const [ca, cb] = [centre(a), centre(b)];
  const towards = (p, q) => ((cb[0] - ca[0]) * (q[0] - p[0]) + (cb[1] - ca[1]) * (q[1] - p[1])) /
    Math.hypot(q[0] - p[0], q[1] - p[1]);
  const across = towards(a.corners[0], a.corners[1]), deep = towards(a.corners[0], a.corners[3]);
  const sideways = Math.abs(across) >= Math.abs(deep);
  if ((sideways ? across : deep) < 0) [a, b] = [b, a];
  const at = squareToQuad(sideways ? [a.corners[0], b.corners[1], b.corners[2], a.corners[3]]
    : [a.corners[0], a.corners[1], b.corners[2], b.corners[3]]);
  const row = [];
  for (let i = 0; i < count; ++i) {
    const t0 = i / count, t1 = (i + 1) / count;
    const corners = sideways ? [at(t0, 0), at(t1, 0), at(t1, 1), at(t0, 1)]
      : [at(0, t0), at(1, t0), at(1, t1), at(0, t1)];
    row.push({ ...copy(a), name: "", corners });
  }
  const bad = row.findIndex((s) => shapeProblem(s.corners));
  if (bad >= 0) {
    say("not filled: the row's space " + (bad + 1) + " of " + count + " would be wrong: " +
        shapeProblem(row[bad].corners) + "; check the two ends' corners", true);
    return;
  }
  remember();
  const rest = page.spaces.filter((s, i) => i !== first && i !== last);
  const where = first - (last < first ? 1 : 0);
  rest.splice(where, 0, ...row);
  page.spaces = rest;
  say("the row holds " + count + " spaces, " + (where + 1) + " to " + (where + count));
  select(where);
}
$("fill-row").onclick = () => fillRow((parseInt($("row-last").value, 10) || 0) - 1,
                                      parseInt($("row-count").value, 10) || 0);
function removeSelected() {
  if (page.selected < 0) return;
  remember(); page.spaces.splice(page.selected, 1);
  say("space " + (page.selected + 1) + " deleted; the spaces after it are numbered one less");
  select(-1);
}
$("delete").onclick = removeSelected;
function undo() {
  if (page.pending.length) { page.pending.pop(); draw(); return; }
  if (!page.undo.length) { say("nothing to undo"); return; }
  page.spaces = page.undo.pop();
  if (page.selected >= page.spaces.length) page.selected = -1;
  showDetails(); draw(); say("undone");
}
$("undo").onclick = undo;
$("add").onclick = () => { page.mode = page.mode === "add" ? "select" : "add"; page.pending = [];
  say(page.mode === "add" ? "click the four corners of the space" : ""); draw(); };
$("fit").onclick = fit;
$("zoom-in").onclick = () => zoom(1.25, canvas.width / 2, canvas.height / 2);
$("zoom-out").onclick = () => zoom(0.8, canvas.width / 2, canvas.height / 2);

$("number").onchange = () => {
  const to = Math.min(page.spaces.length, Math.max(1, parseInt($("number").value, 10) || 1)) - 1;
  if (to === page.selected) return;
  remember();
  const [s] = page.spaces.splice(page.selected, 1);
  page.spaces.splice(to, 0, s);
  say("now space " + (to + 1)); select(to);
};
function edit(id, apply) {
  $(id).onchange = () => { const s = page.spaces[page.selected]; if (!s) return; remember(); apply(s, $(id).value.trim()); draw(); };
}
const numberOrNull = (v) => (v === "" ? null : Number(v));
edit("name", (s, v) => { s.name = v; });
edit("categories", (s, v) => { s.categories = v ? v.split(/[,;\s]+/).filter(Boolean).map((c) => c.toLowerCase()) : []; });
edit("limit", (s, v) => { s.limit_min = numberOrNull(v); });
edit("latitude", (s, v) => { s.latitude = numberOrNull(v); });
edit("longitude", (s, v) => { s.longitude = numberOrNull(v); });

async function save() {
  // A map is drawn on a frame, saved as its reference: none yet, no save.
  if (!page.frame) {
    say("not saved: no frame of the camera yet, which the map is drawn on and saved with; " +
        "wait for the live picture", true);
    return;
  }
  say("saving…");
  const response = await fetch("/api/setup/map", { method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ version: page.version, frame: page.frame, spaces: page.spaces }) });
  const answer = await response.json().catch(() => ({ error: "the monitor answered " + response.status }));
  if (!response.ok) {
    say(answer.error || ("not saved: " + response.status), true);
    if (answer.space > 0) select(answer.space - 1);
    return;
  }
  page.version = answer.version;
  say("saved " + page.spaces.length + " spaces; the monitor reads them from its next frame");
}
async function saveLabels() {
  if (!page.labels) return true;
  const response = await fetch("/api/setup/labels", { method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ frame: page.frame, labels: page.labels }) });
  const answer = await response.json().catch(() => ({ error: "the monitor answered " + response.status }));
  if (!response.ok) { say("labels not saved: " + (answer.error || response.status), true); return false; }
  const kept = page.kept.find((f) => f.name === page.frame);
  if (kept) kept.labelled = true;
  listFrames();
  say("labels of " + page.frame + " saved");
  return true;
}
$("save").onclick = () => (page.task === "label" ? saveLabels() : save());

async function loadLabels(name) {
  page.labels = null; draw();
  const response = await fetch("/api/setup/labels?name=" + encodeURIComponent(name));
  const answer = await response.json();
  if (!response.ok) { say(answer.error || ("cannot label " + name), true); return; }
  page.labels = answer.labels; page.first = answer.labels.slice(); page.unsure = answer.unsure;
  const doubts = answer.unsure.filter(Boolean).length;
  say(name + ": " + (answer.saved ? "your saved labels" : "the model's guesses, unsure of " + doubts) +
      " (" + (page.order.indexOf(name) + 1) + " of " + page.order.length + ")");
  draw();
  document.body.dataset.labels = name;
}
async function openForLabels(name) {
  await loadFrame(name); $("frame").value = name; await loadLabels(name);
}
async function step(by) {
  if (!page.order.length) return;
  if (!(await saveLabels())) return;
  const at = Math.min(page.order.length - 1, Math.max(0, page.order.indexOf(page.frame) + by));
  openForLabels(page.order[at]);
}
$("next").onclick = () => step(1);
$("prev").onclick = () => step(-1);
$("pick").onclick = async () => {
  say("asking the model which frames it is least sure of…");
  const response = await fetch("/api/setup/pick?n=6");
  const answer = await response.json();
  if (!response.ok) { say(answer.error, true); return; }
  page.order = answer.frames;
  $("coverage").textContent = "The " + answer.frames.length + " frames picked: " + answer.coverage.text + ".";
  openForLabels(page.order[0]);
};
function listFrames() {
  const select = $("frame"), was = select.value;
  select.innerHTML = "";
  const names = (page.task === "label" ? [] : [{ name: "live" }]).concat(page.kept);
  for (const f of names) {
    const option = document.createElement("option");
    option.value = f.name;
    option.textContent = f.name === "live" ? "live picture"
      : (f.labelled ? "\u2713 " : "") + f.name.replace(/Z\.jpg$/, " UTC").replace(/T(\d+)-(\d+)-(\d+)/, " $1:$2:$3");
    select.appendChild(option);
  }
  if ([...select.options].some((o) => o.value === was)) select.value = was;
}
function setTask(task) {
  page.task = task; page.mode = "select"; page.pending = [];
  document.body.classList.toggle("label", task === "label");
  $("task-map").className = task === "map" ? "on" : ""; $("task-label").className = task === "label" ? "on" : "";
  listFrames();
  if (task === "label") {
    if (!page.kept.length) { say("no kept frames to label: start the monitor with --keep-frames DIR", true); return; }
    page.order = page.kept.map((f) => f.name);
    openForLabels(page.kept.some((f) => f.name === page.frame) ? page.frame : page.order[page.order.length - 1]);
  } else {
    page.labels = null; draw(); say("");
  }
}
async function training(action) {
  const options = action ? { method: "POST", headers: { "Content-Type": "application/json" },
                             body: JSON.stringify(action) } : {};
  const url = action && action.use ? "/api/setup/model" : "/api/setup/training";
  let response, t;
  try {
    response = await fetch(url, options);
    t = await response.json();
  } catch (e) {
    // A progress poll that met a busy monitor polls again; an action is the user's to repeat.
    if (!action) setTimeout(() => training(), 2000);
    say("the monitor did not answer: " + e.message, true); return;
  }
  if (!response.ok) { say(t.error, true); return; }
  const stage = /^stage (\d) of 4: (.*)/.exec(t.stage || "");
  $("training-bar").value = t.state === "done" ? 4 : stage ? Number(stage[1]) - 1 : 0;
  $("training").textContent = t.state === "idle" ? "" :
    [t.state + (t.seconds ? ", " + Math.round(t.seconds) + " s" : ""), stage ? stage[2] : "",
     t.progress, t.seconds_left != null ? "about " + Math.ceil(t.seconds_left) + " s left in this stage" : "",
     t.labelling_models > 1 ? "scored against the one model, not the " + t.labelling_models +
       " models labelling now as one; Use the new model puts it in their place" : "",
     t.error].filter(Boolean).join("; ");
  page.check = t.check; showCheck(t.check);
  $("use-new").disabled = !t.can_use_new; $("roll-back").disabled = !t.can_roll_back;
  if (action && action.use) say(t.last_use);
  if (t.state === "running") setTimeout(() => training(), 1000);
  document.body.dataset.training = t.state;
}
$("train").onclick = () => training({ action: "start" });
$("cancel").onclick = () => training({ action: "cancel" });
// The check side by side: each state's share right, pooled over the sets
// held out, with the lowest and highest set's share.
function showCheck(c) {
  const box = $("check");
  box.textContent = ""; box.className = "";
  if (!c) return;
  if (c.frames > 0) {
    const table = document.createElement("table");
    const row = (cells, head) => {
      const tr = table.insertRow();
      for (const v of cells) { const td = document.createElement(head ? "th" : "td"); td.textContent = v; tr.appendChild(td); }
    };
    const cell = (m, state) => m[state + "_right"] + "/" + m[state] + (m[state + "_spread"] ? " (" + m[state + "_spread"] + ")" : "");
    row([c.frames + " frames, " + c.sets + " sets held out", "in force", "new"], true);
    row(["free right", cell(c.current, "free"), cell(c.new, "free")]);
    row(["occupied right", cell(c.current, "occupied"), cell(c.new, "occupied")]);
    box.appendChild(table);
  }
  const words = document.createElement("p");
  words.textContent = c.why + (c.advised || !c.label_next ? "" : "; " + c.label_next);
  box.appendChild(words);
  box.className = c.advised ? "good" : "bad";
}
$("use-new").onclick = () => {
  const c = page.check;
  const question = c && c.advised ? "Put the new model in force? " + c.why
    : "The check does not advise the new model (" + (c ? c.why : "it was not checked") + "). Put it in force all the same?";
  if (confirm(question + "\n\nThe model in force now is kept for Roll back.")) training({ use: "new" });
};
$("roll-back").onclick = () => {
  if (confirm("Put the model before back in force? The model in force now is kept in its place for Roll back.")) {
    training({ use: "previous" });
  }
};
$("task-map").onclick = () => setTask("map");
$("task-label").onclick = () => setTask("label");

document.addEventListener("keydown", (e) => {
  if (e.target.tagName === "INPUT") return;
  if (page.task === "label") {
    if (e.key === "n" || e.key === " ") step(1);
    else if (e.key === "p") step(-1);
    else if (e.key === "s") saveLabels();
    else return;
    e.preventDefault(); return;
  }
  if (e.key === "a") $("add").onclick();
  else if (e.key === "Escape") { page.pending = []; page.mode = "select"; say(""); draw(); }
  else if (e.key === "Delete" || e.key === "Backspace") removeSelected();
  else if (e.key === "u" || (e.key === "z" && (e.ctrlKey || e.metaKey))) undo();
  else if (e.key === "s") { e.preventDefault(); save(); }
  else return;
  e.preventDefault();
});

async function loadFrame(name) {
  let response = null, image = null;
  try {
    response = await fetch("/api/setup/frame?name=" + encodeURIComponent(name));
    if (response.status === 200) image = await createImageBitmap(await response.blob());
  } catch (e) {
    // The monitor drops an answer the client is slow to take (so that it can
    // always stop within a second): a live frame is simply asked for again.
    if (name !== "live") { say("cannot show frame " + name + ": " + e.message, true); return; }
    response = null;
  }
  // A camera that is not up yet, or a source retried after a pause: wait.
  // Another frame chosen meanwhile: its line is not to be written over.
  if (name === "live" && $("frame").value !== "live") return;
  if (name === "live" && (!response || response.status === 204)) {
    say(response ? "waiting for the camera's next frame…" : "the frame came cut short; asking again…");
    setTimeout(() => loadFrame(name), 1000); return;
  }
  if (!response.ok) { say("cannot show frame " + name + " (" + response.status + ")", true); return; }
  const first = !page.image;
  page.frame = response.headers.get("X-Frame-Name");
  page.image = image;
  if (first) fit(); else draw();
  say("drawing on frame " + page.frame + " (" + page.image.width + " × " + page.image.height + ")");
  document.body.dataset.ready = "yes";
}
$("frame").onchange = () => (page.task === "label" ? openForLabels($("frame").value) : loadFrame($("frame").value));

async function start() {
  const [map, frames] = await Promise.all([fetch("/api/setup/map"), fetch("/api/setup/frames")]);
  if (!map.ok) { say("cannot read the map: " + map.status, true); return; }
  const m = await map.json();
  page.spaces = m.spaces; page.version = m.version;
  const listed = await frames.json();
  if (!frames.ok) { say(listed.error || "cannot list the frames", true); }
  page.kept = (listed.frames || []).filter((f) => f.name !== "live");
  listFrames();
  draw();
  if (location.hash === "#label" && page.kept.length) setTask("label"); else loadFrame("live");
  training();
}
window.addEventListener("resize", draw);
// Whatever a request met on its way is said on the page, never lost.
window.addEventListener("unhandledrejection", (e) =>
  say("the monitor did not answer: " + ((e.reason && e.reason.message) || e.reason), true));
function begin() {
  start().catch((e) => { say("cannot reach the monitor (" + e.message + "); trying again", true); setTimeout(begin, 2000); });
}
begin();
