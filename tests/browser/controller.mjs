// The real controller in a scratch simulation root for the browser tests:
// the sample settings, fonts and board scripts as run-sim lays them out, the
// amplifier and VYN emulators on their pseudo-terminals, and the remote
// client of sim/ to read the status records beside the page.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { SOURCE_DIR, required, tempRoot, startProcess, stopProcess, waitUntil } from "./support.mjs";

const read = file => { try { return fs.readFileSync(file, "utf8"); } catch { return ""; } };

// A loopback port nobody listens on now.
export function freePort() {
  return new Promise((done, fail) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => done(port));
    }).on("error", fail);
  });
}

export function setting(root, key) {
  const m = read(path.join(root, "opt/set/setup.txt")).match(new RegExp(`^${key}: (.*)$`, "m"));
  return m ? m[1] : null;
}

export function setSetting(root, key, value) {
  const file = path.join(root, "opt/set/setup.txt"), text = read(file);
  assert.match(text, new RegExp(`^${key}:`, "m"), `no setup line ${key}`);
  fs.writeFileSync(file, text.replace(new RegExp(`^${key}:.*$`, "m"), `${key}: ${value}`));
}

// The simulation root's sample files, the fonts, and `settings` changed.
export function simRoot(settings = {}) {
  const root = tempRoot();
  const copy = dir => {
    fs.mkdirSync(path.join(root, dir), { recursive: true });
    for (const f of fs.readdirSync(path.join(SOURCE_DIR, "sim/root", dir), { withFileTypes: true }))
      if (f.isFile()) fs.copyFileSync(path.join(SOURCE_DIR, "sim/root", dir, f.name), path.join(root, dir, f.name));
  };
  for (const dir of ["opt/set", "usr/local/bin", "etc", "etc/network", "sim"]) copy(dir);
  for (const f of fs.readdirSync(path.join(root, "usr/local/bin"))) fs.chmodSync(path.join(root, "usr/local/bin", f), 0o755);
  for (const [key, value] of Object.entries(settings)) setSetting(root, key, value);
  execFileSync("bash", ["-c", `. "${SOURCE_DIR}/tools/sim_fonts.sh" && karvel_place_fonts "$1"`, "-", root]);
  return root;
}

// The transceiver's receive audio for the capture device: a tone of `hz`, in
// the capture channel count of the settings.
export function captureTone(root, hz, seconds) {
  const channels = Number(setting(root, "InChannels")) || 1, n = Math.round(48000 * seconds);
  const pcm = Buffer.alloc(n * channels * 2);
  for (let i = 0; i < n; ++i)
    for (let c = 0; c < channels; ++c) pcm.writeInt16LE(Math.round(8000 * Math.sin(2 * Math.PI * hz * i / 48000)), 2 * (i * channels + c));
  fs.writeFileSync(path.join(root, "sim/audio_in.raw"), pcm);
}

// An emulator whose control FIFO takes lines; `control` waits until its log has the line.
async function startEmulator(root, name, argv, link) {
  const ctl = path.join(root, `${name}.ctl`), log = path.join(root, `${name}.log`);
  const child = await startProcess([...argv, "--control", ctl, "--log", log], { root, name });
  assert.ok(await waitUntil(() => fs.existsSync(link) && fs.existsSync(ctl), 5000), `${name} started`);
  child.control = async line => {
    const before = read(log).split(`CTL ${line}\n`).length;
    fs.appendFileSync(ctl, `${line}\n`);
    assert.ok(await waitUntil(() => read(log).split(`CTL ${line}\n`).length > before, 5000), `${name}: ${line}`);
  };
  return child;
}

export const startAmplifier = root => startEmulator(root, "amp", [required("AMPEMU_BIN"), "--link",
  path.join(root, "dev/ttyAMA0")], path.join(root, "dev/ttyAMA0"));

export const startTransceiver = root => startEmulator(root, "vyn", [required("VYNEMU_BIN"), "--extio",
  path.join(root, "dev/QUEXSER")], path.join(root, "dev/QUEXSER"));

// The controller, once its remote server listens; `log()` is its trace so far.
export async function startController(root) {
  const karvel = required("KARVEL_BIN");
  const child = await startProcess([karvel], {
    root, name: "karvel", cwd: path.dirname(karvel), env: { KARVEL_ROOT: root, KARVEL_PLATFORM: "sim" },
  });
  child.log = () => read(child.files.err);
  const port = setting(root, "TcpPort");
  // Status records come from the display loop, which starts after the splash.
  assert.ok(await waitUntil(() => child.log().includes(`Listening on port ${port}`) &&
                                  child.log().includes("Front panel keys on"), 40000),
            `controller started: ${child.log().slice(-2000)}`);
  return child;
}

export { stopProcess };

// The dialect's client for `seconds`: the status records it printed, as
// objects of their fields.
export async function dialectStatus(root, port, seconds = 1) {
  const name = `client-${Date.now()}`;
  const child = await startProcess([required("REMOTECLIENT_BIN"), "--url", `ws://127.0.0.1:${port}`,
    "--password", "zibaldunetta", "--seconds", String(seconds)], { root, name });
  const code = await child.exited;
  const out = read(child.files.out);
  assert.equal(code, 0, `remote client: ${out}${read(child.files.err)}`);
  return out.split("\n").filter(l => l.startsWith("RX ST band=")).map(l => {
    const band = l.slice("RX ST band=".length, "RX ST band=".length + 4);
    const rest = Object.fromEntries(l.slice("RX ST band=".length + 5).split(" ").map(kv => kv.split("=")));
    return { band, ...rest };
  });
}

// Whether the panel's screen shows `label` in its button bar.
export function screenShowsLabel(root, label) {
  try {
    execFileSync(required("SCREENLABEL_BIN"), [root, label], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}
