// The remote panel page that the real controller serves on its remote port,
// in headless Chromium, against the amplifier and VYN emulators: the page
// loads from the controller, refuses a wrong password, shows what the status
// records carry (as the dialect's own client reads them before and after),
// draws the transceiver's test tone where the frequency axis puts it, steps
// the memory bank, plays the receive audio, sends the microphone, reconnects
// by itself after the controller restarts, and says why the microphone is
// off on a page that is not a secure context. Operated by keyboard where a
// person would; no console errors but the browser's own lines about a
// connection that failed while the controller was down.

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openBrowser, waitUntil } from "./support.mjs";
import { captureTone, dialectStatus, freePort, screenShowsLabel, setSetting, setting, simRoot, startAmplifier,
         startController, startTransceiver, stopProcess } from "./controller.mjs";

const PASSWORD = "zibaldunetta";
const COMPARED = ["band", "swr", "fwd", "bank"];

const shownState = page => page.textContent("#link-state");

async function waitState(page, want, ms = 15000) {
  const ok = await waitUntil(async () => want.includes(await shownState(page)), ms);
  assert.ok(ok, `link state ${want.join(" or ")}: shows "${await shownState(page)}" ${await page.textContent("#link-detail")}`);
}

// The status fields the page shows, by their data-field names.
const shownFields = page => page.evaluate(() =>
  Object.fromEntries([...document.querySelectorAll("[data-field]")].map(e => [e.dataset.field, e.textContent])));

const pick = (record, names) => Object.fromEntries(names.map(n => [n, String(record[n]).trim()]));

// Where the spectrum trace reaches highest, and the plot's edges, in canvas pixels.
const tracePeak = page => page.evaluate(() => {
  const c = document.getElementById("trace"), d = c.dataset;
  const [left, right, top, bottom] = [d.left, d.right, d.top, d.bottom].map(Number);
  const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let best = { x: -1, y: Infinity };
  for (let x = left; x <= right; ++x)
    for (let y = top; y < Math.min(best.y, bottom); ++y) {
      const i = (y * c.width + x) * 4;
      if (px[i] > 230 && px[i + 1] > 230 && px[i + 2] > 230) {
        best = { x, y };
        break;
      }
    }
  return { ...best, left, right, top, bottom };
});

const framesPlayed = async page => Number(await page.textContent("#audio-frames"));

// Samples of the controller's playback file louder than `level`.
function loudSamples(root, level) {
  let pcm;
  try { pcm = fs.readFileSync(path.join(root, "sim/audio_out.raw")); } catch { return 0; }
  let n = 0;
  for (let i = 0; i + 1 < pcm.length; i += 2) if (Math.abs(pcm.readInt16LE(i)) > level) ++n;
  return n;
}

test("the remote panel page operates the amplifier from a browser", { timeout: 280000 }, async () => {
  const port = await freePort();
  // The bank that follows the VYN transceiver, both audio directions on, raw.
  const root = simRoot({ TcpPort: String(port), NumBanco: "1", EnableRead: "1", EnableWrite: "1",
                         AudioCompress: "0" });
  captureTone(root, 1000, 90);
  const children = [];
  let browser = null, karvel = null;
  try {
    const amp = await startAmplifier(root);
    children.push(amp);
    const vyn = await startTransceiver(root);
    children.push(vyn);
    karvel = await startController(root);
    // The amplifier transmits, on a steady heat sink, so that power and SWR hold still.
    for (const line of ["temp 30 30", "tx 1", "drive 3"]) await amp.control(line);
    assert.ok(await waitUntil(async () => Number((await dialectStatus(root, port, 1)).at(-1)?.fwd) > 1, 15000),
              "the amplifier transmits");
    const before = (await dialectStatus(root, port, 1)).at(-1);

    browser = await openBrowser(root, ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                                       "--host-resolver-rules=MAP karvel.test 127.0.0.1"]);
    const errors = [];
    let restarting = false;
    const watch = page => {
      page.on("console", m => { if (m.type() === "error") errors.push({ text: m.text(), restarting }); });
      page.on("pageerror", e => errors.push({ text: e.message, restarting }));
    };
    const page = await browser.newPage();
    watch(page);
    await page.setViewportSize({ width: 800, height: 1400 });
    const url = `http://127.0.0.1:${port}/`;
    const loaded = await page.goto(url);
    assert.equal(loaded.status(), 200);
    assert.equal(await shownState(page), "Not connected");
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 800), "fits 800 pixels");

    // The password field has the focus; Enter connects.
    await page.keyboard.type("wrong-guess");
    await page.keyboard.press("Enter");
    await waitState(page, ["Password refused"]);
    assert.ok(await page.isVisible("input[name=password]"), "asked for the password again");
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Enter");
    await waitState(page, ["Connected"]);

    assert.ok(await waitUntil(async () => {
      const f = await shownFields(page);
      return COMPARED.every(n => f[n] === String(before[n]).trim());
    }, 10000), `fields ${JSON.stringify(pick(await shownFields(page), COMPARED))} as the client read them: ` +
               JSON.stringify(pick(before, COMPARED)));
    assert.ok(await page.isVisible("#tx-badge"), "transmitting shown");
    // The alarm in words: the panel's title and text of the code the record carries.
    const alarm = await page.evaluate(async () => {
      const { alarmWords } = await import("/app.js");
      const code = document.querySelector("[data-field=alarm]").textContent;
      return { code, shown: document.getElementById("alarm-text").textContent, words: alarmWords(code),
               table: [alarmWords("1"), alarmWords("4"), alarmWords("none")] };
    });
    assert.equal(alarm.shown, alarm.words, JSON.stringify(alarm));
    assert.deepEqual(alarm.table, ["HI SWR error", "Comm warn", ""]);

    // The transceiver link as spectrum source; its test tone where the
    // axis puts its offset: -80 kHz at the left edge, +80 kHz at the right.
    await page.selectOption("#spectrum-source", "QUEXFT00");
    for (const offset of [30000, -50000]) {
      await vyn.control(`tone ${offset} -30`);
      let seen = null;
      const ok = await waitUntil(async () => {
        seen = await tracePeak(page);
        const want = seen.left + (offset / 1000 + 80) / 160 * (seen.right - seen.left);
        return Math.abs(seen.x - want) <= 2 && seen.y < seen.top + (seen.bottom - seen.top) / 2;
      }, 10000);
      assert.ok(ok, `tone at ${offset} Hz: trace peak ${JSON.stringify(seen)}`);
    }

    // Receive audio: chunks decoded and scheduled, the level meter moving.
    assert.ok(await waitUntil(async () => await framesPlayed(page) > 100, 10000), "receive audio frames played");
    assert.match(await page.textContent("#audio-note"), /raw PCM/);
    assert.ok(await waitUntil(() => page.evaluate(() => document.getElementById("level").value > 0.05), 5000),
              "level meter");

    // The microphone (a secure context on 127.0.0.1; the browser's fake
    // device) reaches the transceiver's playback once it takes remote audio.
    await vyn.control("audio 1");
    await page.click("#mic");
    assert.ok(await waitUntil(async () => /chunks sent/.test(await page.textContent("#mic-note")), 10000),
              `microphone: ${await page.textContent("#mic-note")}`);
    assert.ok(await waitUntil(() => loudSamples(root, 300) > 4800, 15000), "microphone audio played");
    // Off and on again: it starts as before.
    await page.click("#mic");
    assert.equal(await page.getAttribute("#mic", "aria-pressed"), "false");
    await page.click("#mic");
    assert.ok(await waitUntil(async () => /chunks sent/.test(await page.textContent("#mic-note")), 10000),
              `microphone again: ${await page.textContent("#mic-note")}`);
    await page.click("#mic");

    // The bank step, by keyboard: saved in the settings and on the panel.
    assert.equal(setting(root, "NumBanco"), "1");
    await page.focus("#bank");
    await page.keyboard.press("Enter");
    assert.ok(await waitUntil(() => setting(root, "NumBanco") === "2", 10000), "bank saved");
    assert.ok(await waitUntil(() => screenShowsLabel(root, "BANK2"), 10000), "bank on the panel's screen");
    assert.ok(await waitUntil(async () => (await shownFields(page)).bank === "02", 5000), "bank on the page");
    const shown = await shownFields(page);

    // Disconnected, the dialect's client reads what the page showed.
    await page.click("#disconnect");
    await waitState(page, ["Not connected"]);
    const after = (await dialectStatus(root, port, 1)).at(-1);
    assert.deepEqual(pick(after, COMPARED), pick(shown, COMPARED));

    // A page that is no secure context says why the microphone is off.
    const plain = await browser.newPage();
    watch(plain);
    await plain.goto(`http://karvel.test:${port}/`);
    assert.ok(await plain.isDisabled("#mic"));
    assert.match(await plain.textContent("#mic-note"), /secure/);
    await plain.close();

    // The controller restarts (now with Opus): the page connects again by
    // itself, without asking for the password.
    await page.fill("input[name=password]", PASSWORD);
    await page.press("input[name=password]", "Enter");
    await waitState(page, ["Connected"]);
    const framesBefore = await framesPlayed(page);
    restarting = true;
    assert.equal(await stopProcess(karvel), 0);
    karvel = null;
    await waitState(page, ["Connection lost", "No answer"]);
    setSetting(root, "AudioCompress", "24000");
    karvel = await startController(root);
    await waitState(page, ["Connected"], 30000);
    restarting = false;
    assert.ok(!(await page.isVisible("input[name=password]")), "no password asked");
    assert.ok(await waitUntil(async () => (await shownFields(page)).bank === "02", 10000), "status records again");
    assert.ok(await waitUntil(async () => await framesPlayed(page) > framesBefore + 100, 10000),
              "Opus frames decoded and played");
    assert.match(await page.textContent("#audio-note"), /^Opus$/);

    await page.screenshot({ path: path.join(root, "panel.png"), fullPage: true });
    const unexpected = errors.filter(e => !(e.restarting && /^WebSocket connection to .* failed/.test(e.text)));
    assert.deepEqual(unexpected, [], "console errors");
  } finally {
    if (browser) await browser.close();
    const codes = [];
    if (karvel) codes.push(await stopProcess(karvel));
    for (const child of children.reverse()) codes.push(await stopProcess(child));
    fs.rmSync(root, { recursive: true, force: true });
    assert.deepEqual(codes, codes.map(() => 0), "everything stops cleanly");
  }
});
