// The virtual panel's page in headless Chromium: it shows the screen file
// live, and holding one of its buttons clears that button's bit in the
// simulated GPIO block until the mouse lets go.

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { WIDTH, HEIGHT, LEVEL_OFFSET, tempRoot, startPanel, stopProcess, openBrowser, shownPixels,
         holdButton, buttonLevel, waitUntil } from "./support.mjs";

// A screen whose every pixel is known: blue = x + salt, green = y, red = x xor y.
function screenFile(salt) {
  const px = Buffer.alloc(WIDTH * HEIGHT * 4);
  for (let y = 0; y < HEIGHT; ++y)
    for (let x = 0; x < WIDTH; ++x) {
      const i = (y * WIDTH + x) * 4;
      px[i] = (x + salt) & 255;
      px[i + 1] = y & 255;
      px[i + 2] = (x ^ y) & 255;
    }
  return px;
}

// Pixels of `shown` (RGBA) that differ from the screen file `screen` (B, G, R, 0).
function mismatches(shown, screen) {
  let bad = 0;
  for (let i = 0; i < WIDTH * HEIGHT; ++i) {
    const s = i * 4;
    if (shown[s] !== screen[s + 2] || shown[s + 1] !== screen[s + 1] || shown[s + 2] !== screen[s]) ++bad;
  }
  return bad;
}

// The block with only the bit of button n (1..6) changed: pressed = bit clear.
function withButton(block, n, pressed) {
  const copy = Buffer.from(block);
  const word = copy.readUInt32LE(LEVEL_OFFSET);
  const bit = 1 << (21 + n);
  copy.writeUInt32LE((pressed ? word & ~bit : word | bit) >>> 0, LEVEL_OFFSET);
  return copy;
}

test("the page shows the live screen and its buttons hold the simulated buttons", { timeout: 60000 }, async () => {
  const root = tempRoot();
  const fb = path.join(root, "dev/fb0"), gpio = path.join(root, "dev/gpiomem");
  fs.writeFileSync(fb, screenFile(0));
  // Bits that belong to the controller, around and inside the level word.
  const start = Buffer.alloc(4096, 0x5a);
  fs.writeFileSync(gpio, start);

  const { child, url } = await startPanel(root);
  const browser = await openBrowser(root);
  try {
    const page = await browser.newPage();
    await page.goto(url);

    let shown = null;
    assert.ok(await waitUntil(async () => (shown = await shownPixels(page)) !== null, 5000), "screen loads");
    assert.equal(shown.width, WIDTH);
    assert.equal(shown.height, HEIGHT);
    assert.equal(mismatches(shown.rgba, screenFile(0)), 0, "the picture is the screen file");

    // The picture follows the file.
    fs.writeFileSync(fb, screenFile(77));
    assert.ok(await waitUntil(async () => {
      const now = await shownPixels(page);
      return now !== null && mismatches(now.rgba, screenFile(77)) === 0;
    }, 5000), "the picture follows a change of the screen file");

    for (const n of [1, 4, 6]) {
      const before = fs.readFileSync(gpio);
      const lift = await holdButton(page, n);
      assert.ok(await waitUntil(() => buttonLevel(root, n) === 0, 3000), `button ${n} pressed while held`);
      assert.deepEqual(fs.readFileSync(gpio), withButton(before, n, true), "only its bit changed");
      await lift();
      assert.ok(await waitUntil(() => buttonLevel(root, n) === 1, 3000), `button ${n} released`);
      assert.deepEqual(fs.readFileSync(gpio), withButton(before, n, false));
    }

    // Leaving the button with the mouse still down releases it too.
    await holdButton(page, 3);
    assert.ok(await waitUntil(() => buttonLevel(root, 3) === 0, 3000));
    await page.mouse.move(400, 100);
    assert.ok(await waitUntil(() => buttonLevel(root, 3) === 1, 3000), "released on leaving");
    await page.mouse.up();
  } finally {
    await browser.close();
    const code = await stopProcess(child);
    fs.rmSync(root, { recursive: true, force: true });
    assert.equal(code, 0, "vpanel stops cleanly");
  }
});
