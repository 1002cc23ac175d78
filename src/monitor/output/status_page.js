// The status page's script: it polls the API and redraws in place. Served
// inside status_page.html (cmake/embed_page.cmake), nothing fetched from
// elsewhere, so it works on a lot's network with no way out.
"use strict";
// A space the model is unsure of this often (of its readings over about a
// day) is outlined: one the camera may not see well enough to tell.
const hardToSee = 0.25;
const $ = (id) => document.getElementById(id);
const clock = (iso) => iso ? new Date(iso).toLocaleTimeString() : "";
// What a space is kept for, at a glance; other categories by their word.
const marks = {disabled: "\u267f", electric: "\u26a1", short_stay: "\u23f1"};
const mark = (category) => marks[category] || category.replace("_", " ");

async function refreshState() {
  const response = await fetch("api/state", {cache: "no-store"});
  if (!response.ok) return;
  const s = await response.json();
  $("free").textContent = s.free;
  $("total").textContent = s.total;
  $("occupied").textContent = s.occupied;
  $("unknown").textContent = s.unknown;
  $("unknown-part").hidden = s.unknown === 0;
  $("report").hidden = !s.report;
  document.body.classList.toggle("uncertain", s.unknown > 0 || s.condition !== "none");
  $("time").textContent = s.time ? "at " + clock(s.time) : "waiting for the first frame";
  const bad = s.condition !== "none";
  $("condition").textContent = bad ? s.condition.replace("_", " ") + ": spaces unknown" : "";
  $("condition").className = bad ? "bad" : "";
  const categories = $("categories");
  categories.textContent = "";
  for (const [category, n] of Object.entries(s.categories || {})) {
    const part = document.createElement("span");
    part.dataset.category = category;
    part.textContent = mark(category) + " " + n.free + " of " + n.total + " free";
    part.title = category.replace("_", " ") + " spaces";
    categories.appendChild(part);
  }
  const grid = $("spaces");
  while (grid.children.length < s.spaces.length) {
    const cell = document.createElement("div");
    grid.appendChild(cell);
  }
  s.spaces.forEach((space, i) => {
    const cell = grid.children[i];
    const state = space.state || "none";
    cell.className = "space " + state;
    cell.dataset.state = state;
    cell.dataset.categories = (space.categories || []).join(" ");
    const hard = space.unsure_share >= hardToSee;
    cell.classList.toggle("hard", hard);
    const used = space.occupied_share_24h;
    cell.dataset.used = used == null ? "" : used;
    cell.title = (space.categories || []).map((c) => c.replace("_", " ")).concat(
        used == null ? [] : ["occupied " + Math.round(100 * used) + "% of the last day"],
        space.unsure_share == null ? [] : ["the model unsure of " + Math.round(100 * space.unsure_share) +
        "% of its readings over about a day" + (hard ? ": hard for this camera to see" : "")]).join(", ");
    cell.textContent = "";
    for (const category of space.categories || []) {
      const m = document.createElement("span");
      m.className = "mark";
      m.textContent = mark(category);
      cell.appendChild(m);
    }
    cell.appendChild(document.createTextNode((space.name || space.space) + " " +
        (space.state || "-") + (space.since ? " since " + clock(space.since) : "")));
    if (used != null) {
      const bar = document.createElement("div");
      bar.className = "use";
      bar.style.width = Math.round(100 * used) + "%";
      cell.appendChild(bar);
    }
  });
}

function refreshSnapshot() {
  const img = new Image();
  img.onload = () => { $("snapshot").src = img.src; };
  img.src = "snapshot.jpg?at=" + Date.now();
}

async function refreshChart() {
  const response = await fetch("api/history", {cache: "no-store"});
  if (!response.ok) return;
  const h = await response.json();
  const canvas = $("chart"), g = canvas.getContext("2d");
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (h.samples.length < 2 || h.total < 1) return;
  const t0 = h.samples[0][0], t1 = h.samples[h.samples.length - 1][0];
  const x = (t) => 40 + (canvas.width - 50) * (t - t0) / Math.max(t1 - t0, 1e-9);
  const y = (n) => canvas.height - 20 - (canvas.height - 30) * n / h.total;
  g.strokeStyle = "#555"; g.fillStyle = "#aaa"; g.font = "12px sans-serif";
  for (const n of [0, h.total]) {
    g.beginPath(); g.moveTo(40, y(n)); g.lineTo(canvas.width - 10, y(n)); g.stroke();
    g.fillText(String(n), 4, y(n) + 4);
  }
  g.fillText(clock(h.samples[0][1]), 40, canvas.height - 4);
  g.fillText(clock(h.samples[h.samples.length - 1][1]), canvas.width - 80, canvas.height - 4);
  // Unknown spaces stacked on the free ones, so a lost source or a dark
  // stretch shows as grey, not as a full lot.
  g.fillStyle = "rgba(142, 142, 147, 0.6)"; g.beginPath();
  h.samples.forEach((s, i) => { if (i === 0) g.moveTo(x(s[0]), y(s[2] + s[4])); else g.lineTo(x(s[0]), y(s[2] + s[4])); });
  for (let i = h.samples.length - 1; i >= 0; --i) g.lineTo(x(h.samples[i][0]), y(h.samples[i][2]));
  g.closePath(); g.fill();
  g.strokeStyle = "#4cd964"; g.lineWidth = 2; g.beginPath();
  h.samples.forEach((s, i) => { if (i === 0) g.moveTo(x(s[0]), y(s[2])); else g.lineTo(x(s[0]), y(s[2])); });
  g.stroke();
}

function every(ms, task) {
  const run = () => task().catch(() => {}).finally(() => setTimeout(run, ms));
  run();
}
every(1000, refreshState);
every(2000, async () => refreshSnapshot());
every(10000, refreshChart);
