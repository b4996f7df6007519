// The device page: the screen through noVNC, the front panel, the two records.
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
function act(action) {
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
    rfb.scaleViewport = false;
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
    const value = Number(battery.value);
    $("battery-text").textContent =
        `BatteryState=${hex(value)}: the service reads ${Math.min(value, 100)} %`;
}
battery.addEventListener("input", showBattery);
battery.addEventListener("change", () => act({ action: "battery", value: Number(battery.value) }));
showBattery();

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

function showFirmware(firmware) {
    const box = $("firmware");
    box.hidden = !firmware.open;
    if (!firmware.open) return;
    const progress = $("firmware-progress");
    progress.max = firmware.range || 1;
    progress.value = firmware.position || 0;
    $("firmware-text").textContent =
        `${firmware.position ?? "?"} of ${firmware.range ?? "?"}\n${firmware.text || ""}`;
}

// The panel starts from what the microcontroller last reported, wherever that came from.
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

async function refreshState() {
    try {
        const state = await getJson("api/state");
        showReports(state.reports);
        showSticks(state.sticks);
        showFirmware(state.firmware);
    } catch (error) {
        showStatus(`state: ${error}`, true);
    }
}

// ---- the records ----

const PANE_MOST = 200000;
function follow(name) {
    const pane = $(`record-${name}`);
    let at = -1;
    async function poll() {
        try {
            const part = await getJson(`api/tail?name=${name}&from=${at}`);
            const atEnd = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
            if (part.reset) pane.textContent = "";
            if (part.text) {
                let text = pane.textContent + part.text;
                if (text.length > PANE_MOST) text = text.slice(text.length - PANE_MOST);
                pane.textContent = text;
                if (atEnd) pane.scrollTop = pane.scrollHeight;
            }
            at = part.to;
        } catch (error) {
            // the server is gone or restarting: try again
        }
        setTimeout(poll, 700);
    }
    poll();
}

connectScreen();
refreshState();
setInterval(refreshState, 1000);
follow("mcu");
follow("trace");
