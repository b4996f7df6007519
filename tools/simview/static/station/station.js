// The station's page: every device of the line with its screen and its row, "Update all" with
// a firmware file and a progress bar per device, "Collect reports" as a CSV file.
const $ = (id) => document.getElementById(id);

function showStatus(text, failed) {
    $("status").textContent = text;
    $("status").classList.toggle("failed", Boolean(failed));
}

async function post(path, body) {
    const answer = await fetch(path, {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
    });
    return answer.json();
}

// ---- the devices ----

const cards = new Map();

function card(unit) {
    let found = cards.get(unit);
    if (found) return found;
    found = $("unit").content.firstElementChild.cloneNode(true);
    found.dataset.unit = unit;
    found.querySelector(".name").textContent = `Unit ${unit}`;
    found.querySelector(".screen").addEventListener("click", () => openView(unit));
    cards.set(unit, found);
    $("units").appendChild(found);
    return found;
}

// The device's full view opens in a tab of its own; the tab is opened on the click itself, so
// that no popup blocker stops it, and sent to the view once it runs.
async function openView(unit) {
    const tab = window.open("", "_blank");
    try {
        const answer = await post("api/view", { unit });
        if (!answer.ok && !answer.url) throw new Error(answer.error || "no view");
        if (tab) {
            tab.opener = null;
            tab.location = answer.url;
        } else {
            location.href = answer.url;
        }
    } catch (error) {
        if (tab) tab.close();
        showStatus(`unit ${unit}: ${error}`, true);
    }
}

const dash = (value) => (value === null || value === undefined || value === "" ? "-" : value);
const CHARGER = { 3: "3 charging", 2: "2", 1: "1" };

function showRow(element, row, items) {
    const set = (name, text) => { element.querySelector(`.${name}`).textContent = text; };
    set("serial", dash(row.serial));
    set("pic", dash(row.pic));
    set("battery", row.battery == null ? "-" : `${row.battery} %`);
    set("charger", CHARGER[row.charger] || "-");
    set("checklist", row.checklist == null ? "no report" : `${row.checklist}/${items}`);
    set("suspended", row.suspended == null ? "-" : row.suspended ? "yes" : "no");
    set("up", row.up === null ? "…" : row.up ? "running" : "down");
    set("update-text", dash(row.update));
}

function showProgress(element, unit) {
    const box = element.querySelector(".progress");
    box.hidden = !unit;
    element.classList.toggle("ok", Boolean(unit && unit.ok === true));
    element.classList.toggle("failed", Boolean(unit && unit.ok === false));
    if (!unit) return;
    const bar = box.querySelector("progress");
    bar.max = unit.range || 1;
    bar.value = unit.position || 0;
    const phase = { waiting: "waiting", starting: "starting", updating: "updating",
                    checking: "comparing the memory", done: "done", failed: "failed" }[unit.phase];
    box.querySelector(".figures").textContent =
        `${unit.range ? `${unit.position}/${unit.range} ` : ""}${phase}`;
}

function showResults(update) {
    const section = $("results");
    section.hidden = !update;
    if (!update) return;
    $("results-file").textContent = `${update.file.split("/").pop()}${update.running ? " (running)" : ""}`;
    const body = section.querySelector("tbody");
    body.textContent = "";
    for (const unit of update.units) {
        const tr = document.createElement("tr");
        tr.dataset.unit = unit.unit;
        const result = unit.ok === true ? "ok" : unit.ok === false ? "FAILED" : unit.phase;
        const cells = [unit.unit, result, unit.seconds == null ? "-" : `${unit.seconds.toFixed(1)} s`,
                       dash(unit.memory), dash(unit.text)];
        cells.forEach((text, i) => {
            const td = document.createElement("td");
            td.textContent = text;
            if (i === 1) td.className = unit.ok === true ? "ok" : unit.ok === false ? "failed" : "";
            if (i === 4) td.className = "text";
            tr.appendChild(td);
        });
        body.appendChild(tr);
    }
}

let lastState = null;
async function refresh() {
    try {
        const answer = await fetch("api/state", { cache: "no-store" });
        const state = await answer.json();
        lastState = state;
        $("count").textContent = `${state.units.length} devices`;
        const progress = new Map((state.update ? state.update.units : []).map((u) => [u.unit, u]));
        for (const row of state.units) {
            const element = card(row.unit);
            showRow(element, row, state.items);
            showProgress(element, progress.get(row.unit));
            element.dataset.thumb = row.thumb ? "1" : "0";
        }
        showResults(state.update);
        document.body.dataset.updating = state.updating ? "1" : "0";
        $("update-all").disabled = state.updating || !$("firmware").files.length;
        if (state.update_error) showStatus(state.update_error, true);
    } catch (error) {
        showStatus(`state: ${error}`, true);
    }
}

// The screens: a new picture of each every two seconds.
function refreshScreens() {
    if (!lastState) return;
    const stamp = Date.now();
    for (const row of lastState.units) {
        if (!row.thumb) continue;
        const img = card(row.unit).querySelector(".screen");
        const next = new Image();
        next.onload = () => { img.src = next.src; img.dataset.loaded = "1"; };
        next.src = `api/screen/${row.unit}.png?t=${stamp}`;
    }
}

// ---- the actions ----

$("firmware").addEventListener("change", () => {
    $("update-all").disabled = !$("firmware").files.length || document.body.dataset.updating === "1";
});

$("update-all").addEventListener("click", async () => {
    const file = $("firmware").files[0];
    if (!file) return;
    $("update-all").disabled = true;
    try {
        const answer = await post("api/update", { name: file.name, hex: await file.text() });
        showStatus(answer.ok ? `updating every device with ${file.name}` : answer.error, !answer.ok);
    } catch (error) {
        showStatus(`update: ${error}`, true);
    }
    refresh();
});

refresh();
setInterval(refresh, 1000);
setInterval(refreshScreens, 2000);
