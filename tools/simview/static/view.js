// The device page: the screen through noVNC, the front panel, the records.
// Every control posts one action; the server runs the simdevice verb that does the same.
import RFB from "../novnc/core/rfb.js";
import { encodings } from "../novnc/core/encodings.js";

const token = location.pathname.split("/")[1];
const $ = (id) => document.getElementById(id);

// ---- talking to the server ----

async function getJson(path) {
    const answer = await fetch(path, { cache: "no-store" });
    if (!answer.ok) throw new Error(`${path}: ${answer.status}`);
    return answer.json();
}

// Actions go out one after the other, each once the one before is answered: a key's break
// never overtakes its make.
let queue = Promise.resolve();
function act(action, then) {
    queue = queue.then(async () => {
        try {
            const answer = await fetch("api/action", {
                method: "POST", headers: { "Content-Type": "application/json" },
                body: JSON.stringify(action),
            });
            const result = await answer.json();
            const verb = result.verb ? result.verb.join(" ") : action.action;
            const said = [result.out, result.err, result.error].filter(Boolean).join("\n");
            showStatus(`${verb}: ${result.ok ? "done" : "failed"}${said ? "\n" + said : ""}`,
                       !result.ok);
            if (then) then(result);
        } catch (error) {
            showStatus(`${action.action}: ${error}`, true);
        }
    });
    return queue;
}

// The tests wait on it: the promise of the last action sent.
window.viewQueue = () => queue;

function showStatus(text, failed) {
    const status = $("status");
    status.textContent = text;
    status.classList.toggle("failed", failed);
}

// ---- the screen ----

// The picture is to show the device's pixels as they are: without a quality level the server
// never sends JPEG, which would blur captions and gradients. On 127.0.0.1 the size is no matter.
const sendEncodings = RFB.messages.clientEncodings;
RFB.messages.clientEncodings = (sock, list) => sendEncodings(sock, list.filter((e) =>
    e < encodings.pseudoEncodingQualityLevel0 || e > encodings.pseudoEncodingQualityLevel9));

async function connectScreen() {
    const config = await getJson("api/config");
    const scheme = location.protocol === "https:" ? "wss" : "ws";
    const rfb = new RFB($("screen"), `${scheme}://${location.host}/${token}/websockify`, {
        credentials: { password: config.vnc_password }, wsProtocols: ["binary"],
    });
    // The screen scales to the room the page leaves it (never above the device's own size).
    rfb.scaleViewport = true;
    rfb.resizeSession = false;
    rfb.focusOnClick = true;
    rfb.addEventListener("connect", () => setConnection(true));
    rfb.addEventListener("disconnect", () => {
        setConnection(false);
        setTimeout(connectScreen, 2000);
    });
    window.deviceScreen = rfb;
}

function setConnection(on) {
    const badge = $("connection");
    badge.textContent = on ? "live" : "not connected";
    badge.className = on ? "on" : "off";
    document.body.dataset.screen = on ? "live" : "off";
}

// ---- the front panel ----

// A short click is a press (make, then break); a key held down longer is made when the hold
// starts and broken when the mouse lets go.
const HOLD_MS = 300;
for (const button of document.querySelectorAll(".key")) {
    const key = button.dataset.key;
    let timer = null, held = false;
    button.addEventListener("pointerdown", (event) => {
        button.setPointerCapture(event.pointerId);
        timer = setTimeout(() => {
            timer = null;
            held = true;
            button.classList.add("held");
            act({ action: "key", key, move: "make" });
        }, HOLD_MS);
    });
    const letGo = () => {
        if (timer) {
            clearTimeout(timer);
            timer = null;
            act({ action: "key", key, move: "press" });
        } else if (held) {
            held = false;
            button.classList.remove("held");
            act({ action: "key", key, move: "break" });
        }
    };
    button.addEventListener("pointerup", letGo);
    button.addEventListener("pointercancel", letGo);
    button.addEventListener("lostpointercapture", letGo);
}

const hex = (value) => value.toString(16).toUpperCase().padStart(2, "0");

const battery = $("battery");
function showBattery() {
    $("battery-text").textContent = `BatteryState=${hex(Number(battery.value))}`;
}
battery.addEventListener("input", showBattery);
battery.addEventListener("change", () => act({ action: "battery", value: Number(battery.value) }));
showBattery();

const voltage = $("voltage");
function showVoltage() {
    $("voltage-text").textContent = `BatteryVoltage=${hex(Number(voltage.value))}`;
}
voltage.addEventListener("input", showVoltage);
voltage.addEventListener("change", () => act({ action: "voltage", value: Number(voltage.value) }));
showVoltage();

const chargerBoxes = [...document.querySelectorAll(".charger")];
function chargerValue() {
    return chargerBoxes.reduce((flags, box) => flags | (box.checked ? Number(box.value) : 0), 0);
}
function showCharger() {
    $("charger-text").textContent = `ChargerState=${hex(chargerValue())}`;
}
for (const box of chargerBoxes) {
    box.addEventListener("change", () => {
        showCharger();
        act({ action: "charger", value: chargerValue() });
    });
}
showCharger();

$("power").addEventListener("click", () => act({ action: "power" }));
$("checklist").addEventListener("click", () => act({ action: "checklist" }));
$("screenshot").addEventListener("click", () => act({ action: "screenshot" }, (result) => {
    if (!result.ok || !result.shot) return;
    const link = $("shot-link");
    link.href = result.shot;
    link.textContent = result.shot.split("/").pop();
    link.hidden = false;
}));

function showCard(inserted) {
    const row = $("card");
    row.dataset.inserted = inserted ? "1" : "0";
    row.querySelector("span").textContent = `\\MMC Card: ${inserted ? "inserted" : "out"}`;
    row.querySelector("button").textContent = inserted ? "Remove" : "Insert";
}
$("card").querySelector("button").addEventListener("click", () =>
    act({ action: "card", move: $("card").dataset.inserted === "1" ? "remove" : "insert" })
        .then(refreshState));

function showSticks(sticks) {
    const holder = $("sticks");
    for (const [name, plugged] of Object.entries(sticks)) {
        let row = holder.querySelector(`[data-stick="${name}"]`);
        if (!row) {
            row = document.createElement("div");
            row.dataset.stick = name;
            row.innerHTML = "<span></span> <button type='button'></button>";
            row.querySelector("button").addEventListener("click", () =>
                act({ action: "stick", stick: name, move: row.dataset.plugged === "1" ? "pull" : "plug" })
                    .then(refreshState));
            holder.appendChild(row);
        }
        row.dataset.plugged = plugged ? "1" : "0";
        row.querySelector("span").textContent = `\\${name}: ${plugged ? "plugged in" : "out"}`;
        row.querySelector("button").textContent = plugged ? "Pull out" : "Plug in";
    }
}

// The tests read it: every position the panel's bar showed, in order.
window.firmwareSeen = [];
function showFirmware(firmware) {
    const box = $("firmware");
    box.hidden = !firmware.open;
    if (!firmware.open) return;
    const progress = $("firmware-progress");
    progress.max = firmware.range || 1;
    progress.value = firmware.position || 0;
    if (window.firmwareSeen.at(-1) !== firmware.position) window.firmwareSeen.push(firmware.position);
    $("firmware-text").textContent =
        `${firmware.position ?? "?"} of ${firmware.range ?? "?"}\n${firmware.text || ""}`;
}

// The sliders and boxes start from what the microcontroller last reported, wherever that came
// from; what the service made of it is shown beside them, as the service answers.
let reportsShown = false;
function showReports(reports) {
    if (reportsShown) return;
    reportsShown = true;
    if (reports.battery != null) {
        battery.value = reports.battery;
        showBattery();
    }
    if (reports.charger != null) {
        for (const box of chargerBoxes) box.checked = (reports.charger & Number(box.value)) != 0;
        showCharger();
    }
}

function showService(service, voltageMv) {
    const known = (value) => service.answered && value != null && value >= 0;
    $("service-capacity").textContent = !service.answered ? "no answer"
        : known(service.capacity) ? `${service.capacity} %` : "no report yet";
    $("service-state").textContent = !service.answered ? "no answer"
        : known(service.state) ? String(service.state) : "no report yet";
    $("service-voltage").textContent = voltageMv != null ? `${voltageMv} mV (device log)`
        : "voltage not logged";
}

function showPower(power) {
    const state = $("power-state");
    state.textContent = power.state;
    state.classList.toggle("dark", power.state !== "on");
    const light = $("backlight");
    light.textContent = power.backlight == null ? "backlight ?"
        : power.backlight === 0 ? "backlight off" : `backlight ${power.backlight} %`;
    light.classList.toggle("dark", power.backlight === 0);
}

let firmwareOpen = false;
async function refreshState() {
    try {
        const state = await getJson("api/state");
        showReports(state.reports);
        showService(state.service, state.voltage);
        showPower(state.power);
        showSticks(state.sticks);
        showCard(state.card);
        showFirmware(state.firmware);
        firmwareOpen = state.firmware.open;
    } catch (error) {
        showStatus(`state: ${error}`, true);
    }
}

// Often while an update runs, so that the panel's bar keeps up with the dialog's.
async function pollState() {
    await refreshState();
    setTimeout(pollState, firmwareOpen ? 200 : 1000);
}

// ---- the records ----

const PANE_MOST = 200000;
function follow(name) {
    const pane = $(`record-${name}`);
    const text = document.createTextNode("");
    // The one line that stands for a firmware update's frames while it runs.
    const status = document.createElement("span");
    status.className = "status";
    pane.append(text, status);
    let at = -1;
    async function poll() {
        try {
            const part = await getJson(`api/tail?name=${name}&from=${at}`);
            const atEnd = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
            if (part.reset) text.data = "";
            if (part.text) {
                let all = text.data + part.text;
                if (all.length > PANE_MOST) all = all.slice(all.length - PANE_MOST);
                text.data = all;
            }
            status.textContent = part.status || "";
            if (atEnd && (part.text || part.status)) pane.scrollTop = pane.scrollHeight;
            at = part.to;
        } catch (error) {
            // the server is gone or restarting: try again
        }
        setTimeout(poll, 700);
    }
    poll();
}

// The checklist's report: one row per item, a tick for a check item that passed.
async function followReport() {
    try {
        const report = await getJson("api/report");
        const body = $("report").querySelector("tbody");
        body.replaceChildren(...(report.items || []).map((item) => {
            const row = document.createElement("tr");
            const value = document.createElement("td");
            if (item.check) {
                const ok = item.value === "OK";
                value.textContent = ok ? "\u2713 OK" : "\u2717 not checked";
                value.className = ok ? "tick" : "untick";
            } else {
                value.textContent = item.value;
            }
            for (const text of [item.category, item.key]) {
                const cell = document.createElement("td");
                cell.textContent = text;
                row.append(cell);
            }
            row.append(value);
            row.dataset.key = `${item.category}/${item.key}`;
            return row;
        }));
        $("burnin").textContent = report.items == null ? "No report yet."
            : report.burnin ? `Burn-in: ${report.burnin.duration} s from ${report.burnin.startbat} %` : "";
    } catch (error) {
        // try again
    }
    setTimeout(followReport, 1000);
}

for (const tab of document.querySelectorAll(".tab")) {
    tab.addEventListener("click", () => {
        for (const other of document.querySelectorAll(".tab")) {
            const selected = other === tab;
            other.setAttribute("aria-selected", selected ? "true" : "false");
            $(`record-${other.dataset.pane}`).hidden = !selected;
        }
    });
}

connectScreen();
pollState();
follow("mcu");
follow("trace");
follow("devlog");
followReport();
