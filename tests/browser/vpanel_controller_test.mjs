// The real controller in the simulated platform, with its GPIO thread on the
// simulated block, operated through the virtual panel in headless Chromium:
// SET opens the settings list, DOWN moves its selection, ENTER edits the
// selected setting, each seen in the screen picture the page shows; clicks
// faster than the controller's debounce all reach it.

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { SOURCE_DIR, WIDTH, required, tempRoot, startProcess, stopProcess, startPanel, openBrowser,
         shownPixels, holdButton, buttonLevel, waitUntil } from "./support.mjs";

// Faces of the six on-screen buttons (x from, x to) in the bar at rows 420..479.
const FACES = [[0, 130], [133, 263], [266, 396], [399, 529], [532, 662], [665, 799]];

function rgb(px, x, y) {
  const i = (y * WIDTH + x) * 4;
  return [px[i], px[i + 1], px[i + 2]];
}

function count(px, x0, x1, y0, y1, match) {
  let n = 0;
  for (let y = y0; y < y1; ++y)
    for (let x = x0; x < x1; ++x) if (match(rgb(px, x, y))) ++n;
  return n;
}

const exactly = want => c => c[0] === want[0] && c[1] === want[1] && c[2] === want[2];
const labelInk = c => Math.abs(c[0] - 250) <= 12 && Math.abs(c[1] - 150) <= 20 && c[2] <= 30;

// What the picture shows: which keys carry a label (the long-press marks on
// rows 478-479 left out), whether the settings list's selection stripe
// (80, 80, 80, rows 311..339) is there, and the colours of the selected
// row's value (right-aligned to x 790): (255, 255, 255) in Menu and
// (250, 250, 250) while it is edited. Edit labels keys 4, 5 and 6 ("-", "+",
// ENTER), and keys 2 and 3 only for an address row.
function look(px) {
  return {
    labelled: FACES.map(([x0, x1]) => count(px, x0 + 3, x1 - 3, 422, 477, labelInk) > 15),
    stripe: count(px, 1, 799, 311, 312, exactly([80, 80, 80])) > 600 &&
            count(px, 1, 799, 286, 287, exactly([40, 40, 40])) > 600,
    selectedRow: Buffer.from(px.subarray(312 * WIDTH * 4, 340 * WIDTH * 4)),
    valueWhite: count(px, 640, 790, 312, 340, exactly([255, 255, 255])),
    valueEdited: count(px, 640, 790, 312, 340, exactly([250, 250, 250])),
  };
}

async function waitForScreen(page, what, cond, ms = 10000) {
  let seen = null;
  const ok = await waitUntil(async () => {
    const shot = await shownPixels(page);
    if (!shot) return false;
    seen = look(shot.rgba);
    return cond(seen);
  }, ms);
  assert.ok(ok, `${what}: last seen ${JSON.stringify({ ...seen, selectedRow: undefined })}`);
  return seen;
}

// One press of button n through the page, held until the block shows it.
async function click(page, root, n) {
  const lift = await holdButton(page, n);
  assert.ok(await waitUntil(() => buttonLevel(root, n) === 0, 10000), `button ${n} pressed`);
  await lift();
  assert.ok(await waitUntil(() => buttonLevel(root, n) === 1, 10000), `button ${n} released`);
}

// `count` clicks of button n at `perSecond`, as fast fingers make them:
// nothing waits for the block.
async function fastClicks(page, n, count, perSecond) {
  const half = 500 / perSecond;
  for (let i = 0; i < count; ++i) {
    const lift = await holdButton(page, n);
    await page.waitForTimeout(half);
    await lift();
    await page.waitForTimeout(half);
  }
}

function setting(root, key) {
  const m = fs.readFileSync(path.join(root, "opt/set/setup.txt"), "utf8").match(new RegExp(`^${key}: (.*)$`, "m"));
  return m ? m[1] : null;
}

// The sample settings (GPIO thread on), the board's scripts
// and the fonts, as run-sim lays them out.
function simRoot() {
  const root = tempRoot();
  for (const dir of ["opt/set", "usr/local/bin"]) {
    fs.mkdirSync(path.join(root, dir), { recursive: true });
    for (const f of fs.readdirSync(path.join(SOURCE_DIR, "sim/root", dir)))
      fs.copyFileSync(path.join(SOURCE_DIR, "sim/root", dir, f), path.join(root, dir, f));
  }
  fs.chmodSync(path.join(root, "usr/local/bin/my_temp"), 0o755);
  // The sample settings switch the buttons and the panel on.
  assert.match(fs.readFileSync(path.join(root, "opt/set/setup.txt"), "utf8"), /^EnableGPIO: 1$/m);
  execFileSync("bash", ["-c", `. "${SOURCE_DIR}/tools/sim_fonts.sh" && karvel_place_fonts "$1"`, "-", root]);
  return root;
}

test("SET, DOWN and ENTER on the virtual panel reach the settings list and its edit state, and fast clicks all count", { timeout: 120000 }, async () => {
  const root = simRoot();
  const children = [];
  let browser = null;
  try {
    const link = path.join(root, "dev/ttyAMA0");
    children.push(await startProcess([required("AMPEMU_BIN"), "--link", link, "--control", path.join(root, "amp.ctl"),
                                      "--log", path.join(root, "amp.log")], { root, name: "ampemu" }));
    assert.ok(await waitUntil(() => fs.existsSync(link), 5000), "emulator link");
    const karvel = required("KARVEL_BIN");
    const controller = await startProcess([karvel], {
      root, name: "karvel", cwd: path.dirname(karvel),
      env: { KARVEL_ROOT: root, KARVEL_PLATFORM: "sim" },
    });
    children.push(controller);
    // Buttons count only once the display loop has drawn the operating screen.
    assert.ok(await waitUntil(() => fs.readFileSync(controller.files.err, "utf8").includes("Front panel keys on"),
                              40000), "controller started");

    const panel = await startPanel(root);
    children.push(panel.child);
    browser = await openBrowser(root);
    const page = await browser.newPage();
    await page.goto(panel.url);

    await waitForScreen(page, "main screen", s => s.labelled.every(Boolean) && !s.stripe);

    await click(page, root, 5);  // SET
    const menu = await waitForScreen(page, "settings list",
      s => s.stripe && s.labelled.join() === "true,false,true,true,false,true" && s.valueWhite > 0);

    await click(page, root, 4);  // DOWN
    await waitForScreen(page, "next setting selected",
      s => s.stripe && s.labelled[1] === false && !s.selectedRow.equals(menu.selectedRow) && s.valueWhite > 0);

    await click(page, root, 6);  // ENTER
    await waitForScreen(page, "setting being edited",
      s => s.stripe && s.labelled.join() === "false,false,false,true,true,true" && s.valueEdited > 0 &&
           s.valueWhite === 0);

    // Twenty clicks of + at ten a second, then twenty at fifteen, on the peak
    // meter's release time (10 ms a step, saved by ENTER): all count.
    await click(page, root, 6);  // back to the list
    for (let i = 0; i < 5; ++i) await click(page, root, 4);
    await click(page, root, 6);
    await waitForScreen(page, "release time being edited", s => s.valueEdited > 0);
    assert.equal(setting(root, "Peak_Time"), "3000");
    await fastClicks(page, 5, 20, 10);
    await click(page, root, 6);
    assert.ok(await waitUntil(() => setting(root, "Peak_Time") === "3200", 15000),
              `20 clicks at 10/s: Peak_Time ${setting(root, "Peak_Time")}`);
    await click(page, root, 6);
    await waitForScreen(page, "release time being edited again", s => s.valueEdited > 0);
    await fastClicks(page, 5, 20, 15);
    await click(page, root, 6);
    assert.ok(await waitUntil(() => setting(root, "Peak_Time") === "3400", 15000),
              `20 clicks at 15/s: Peak_Time ${setting(root, "Peak_Time")}`);
  } finally {
    if (browser) await browser.close();
    const codes = [];
    for (const child of children.reverse()) codes.push(await stopProcess(child));
    fs.rmSync(root, { recursive: true, force: true });
    assert.deepEqual(codes, codes.map(() => 0), "everything stops cleanly");
  }
});
