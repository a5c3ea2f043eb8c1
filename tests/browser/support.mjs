// Shared pieces of the virtual panel's browser tests: scratch roots, the
// vpanel process, headless Chromium through the project's own copy of
// playwright-core, and the simulated button bits.

import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const SOURCE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(path.join(SOURCE_DIR, "tools/browser/package.json"));
const { chromium } = require("playwright-core");

export const WIDTH = 800, HEIGHT = 480;
export const LEVEL_OFFSET = 13 * 4;  // level register, 32-bit little-endian

export function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

export function tempRoot() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "vpanel-"));
  fs.mkdirSync(path.join(root, "dev"));
  return root;
}

// Polls `cond` (sync or async) every 20 ms; true once it holds, false after `ms`.
export async function waitUntil(cond, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (await cond()) return true;
    if (Date.now() > end) return false;
    await new Promise(done => setTimeout(done, 20));
  }
}

// The level of button n (1 released, 0 pressed) in $root/dev/gpiomem.
export function buttonLevel(root, n) {
  const block = fs.readFileSync(path.join(root, "dev/gpiomem"));
  return (block.readUInt32LE(LEVEL_OFFSET) >>> (21 + n)) & 1;
}

// Starts a process whose output goes to files in `root`; resolves it once
// `ready` matches its standard output (or rejects after `ms`).
export function startProcess(argv, { root, name, env = {}, cwd, ready, ms = 10000 }) {
  const out = path.join(root, `${name}.out`), err = path.join(root, `${name}.err`);
  const child = spawn(argv[0], argv.slice(1), {
    cwd, env: { ...process.env, ...env },
    stdio: ["ignore", fs.openSync(out, "a"), fs.openSync(err, "a")],
  });
  child.exited = new Promise(done => child.on("exit", (code, signal) => done(signal ? 128 : code)));
  child.files = { out, err };
  if (!ready) return Promise.resolve(child);
  return waitUntil(() => ready.test(fs.readFileSync(out, "utf8")), ms).then(ok => {
    if (ok) return child;
    child.kill("SIGKILL");
    throw new Error(`${name} did not start: ${fs.readFileSync(err, "utf8")}`);
  });
}

export async function stopProcess(child, ms = 10000) {
  if (child.exitCode !== null || child.signalCode !== null) return child.exitCode;
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), ms);
  const code = await child.exited;
  clearTimeout(timer);
  return code;
}

// vpanel on a free port of 127.0.0.1; resolves { child, url }.
export async function startPanel(root) {
  const child = await startProcess([required("VPANEL_BIN"), "--root", root, "--port", "0"],
                                   { root, name: "vpanel", ready: /http:\/\/127\.0\.0\.1:\d+\// });
  const url = fs.readFileSync(child.files.out, "utf8").match(/http:\/\/127\.0\.0\.1:\d+\//)[0];
  return { child, url };
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || "").split(":")) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  throw new Error(`${name} is not on PATH (Debian package chromium)`);
}

// Headless Chromium with a fresh profile and nothing that reaches the network;
// `args` are more command-line switches.
export async function openBrowser(root, args = []) {
  const profile = fs.mkdtempSync(path.join(root, "profile-"));
  return chromium.launchPersistentContext(profile, {
    executablePath: findOnPath("chromium"),
    headless: true,
    viewport: { width: 900, height: 700 },
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", ...args],
  });
}

// The screen picture as the page shows it, as RGBA bytes, or null while the
// picture is not loaded.
export async function shownPixels(page) {
  const data = await page.evaluate(() => {
    const img = document.getElementById("screen");
    if (!img.complete || img.naturalWidth === 0) return null;
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const px = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    // Base64 keeps the transfer of 1.5 MB short.
    let text = "";
    for (let i = 0; i < px.length; i += 0x8000) text += String.fromCharCode(...px.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, rgba: btoa(text) };
  });
  if (!data) return null;
  return { width: data.width, height: data.height, rgba: Buffer.from(data.rgba, "base64") };
}

// Holds the mouse down on the page's button n; returns a function that lifts it.
export async function holdButton(page, n) {
  const box = await page.locator(`#keys button[data-b="${n}"]`).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  return () => page.mouse.up();
}
