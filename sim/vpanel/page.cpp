/*
 * Keeps the whole page, with its style and script, in one string constant and hands it out. In the
 * browser the script does two separate things. The picture is fetched again 150 ms after it
 * loaded, or 500 ms after it failed, and since only those two events start the next fetch, frame
 * requests never overlap; the rising number in the URL keeps a cached picture from being shown.
 * Button changes go through the set of held buttons, which drops a second press or a release
 * without a press, and then join a promise chain that sends them as POST requests.
 */
#include "page.h"

namespace {
// The buttons sit under the on-screen button bar's six faces (x 0, 133, 266,
// 399, 532, 665; 130 wide). Requests go out one at a time, in order, so a
// release never overtakes its press; the server holds each level until the
// controller has seen it, so fast clicks wait their turn there.
constexpr std::string_view kPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=820">
<title>Virtual front panel</title>
<style>
  body { margin: 0; background: #1c1c1c; color: #ccc; font: 14px sans-serif; }
  #panel { width: 800px; margin: 12px auto; }
  #screen { display: block; width: 800px; height: 480px; background: #000; }
  #keys { position: relative; height: 64px; margin-top: 10px; }
  #keys button { position: absolute; top: 0; width: 130px; height: 64px; border: 2px solid #787878;
    border-radius: 6px; background: #282828; color: #fa9600; font: bold 20px sans-serif;
    touch-action: none; user-select: none; -webkit-user-select: none; cursor: pointer; }
  #keys button.down { background: #fa9600; color: #111; }
  #status { margin-top: 8px; min-height: 1.2em; color: #888; }
</style>
</head>
<body>
<div id="panel">
  <img id="screen" width="800" height="480" alt="screen of the amplifier">
  <div id="keys">
    <button data-b="1" style="left:0px" title="button 1 (key 1)">1</button>
    <button data-b="2" style="left:133px" title="button 2 (key 2)">2</button>
    <button data-b="3" style="left:266px" title="button 3 (key 3)">3</button>
    <button data-b="4" style="left:399px" title="button 4 (key 4)">4</button>
    <button data-b="5" style="left:532px" title="button 5 (key 5)">5</button>
    <button data-b="6" style="left:665px" title="button 6 (key 6)">6</button>
  </div>
  <div id="status">connecting</div>
</div>
<script>
"use strict";
const REFRESH_MS = 150, RETRY_MS = 500;
const img = document.getElementById("screen");
const status = document.getElementById("status");
let frame = 0;

function nextFrame(delay) {
  setTimeout(() => { img.src = "/screen.png?f=" + (++frame); }, delay);
}
img.addEventListener("load", () => { status.textContent = "live"; nextFrame(REFRESH_MS); });
img.addEventListener("error", () => { status.textContent = "no screen yet"; nextFrame(RETRY_MS); });
nextFrame(0);

let chain = Promise.resolve();
const held = new Set();

function post(action, b) {
  return fetch("/" + action + "?b=" + b, { method: "POST", keepalive: true }).then(r => {
    if (!r.ok) status.textContent = action + " " + b + " refused: " + r.status;
  }, () => { status.textContent = "panel not reachable"; });
}

function press(b) {
  if (held.has(b)) return;
  held.add(b);
  document.querySelector('button[data-b="' + b + '"]').classList.add("down");
  chain = chain.then(() => post("press", b));
}

function release(b) {
  if (!held.has(b)) return;
  held.delete(b);
  document.querySelector('button[data-b="' + b + '"]').classList.remove("down");
  chain = chain.then(() => post("release", b));
}

for (const button of document.querySelectorAll("#keys button")) {
  const b = button.dataset.b;
  button.addEventListener("pointerdown", e => { if (e.button === 0) { e.preventDefault(); press(b); } });
  for (const ev of ["pointerup", "pointerleave", "pointercancel"])
    button.addEventListener(ev, () => release(b));
  button.addEventListener("contextmenu", e => e.preventDefault());
}

// Keys 1-6 of the keyboard hold the buttons too.
addEventListener("keydown", e => { if (!e.repeat && e.key >= "1" && e.key <= "6") press(e.key); });
addEventListener("keyup", e => { if (e.key >= "1" && e.key <= "6") release(e.key); });
addEventListener("blur", () => { for (const b of [...held]) release(b); });
// A page that goes away must not leave a button held.
addEventListener("pagehide", () => {
  for (const b of held) navigator.sendBeacon("/release?b=" + b);
  held.clear();
});
</script>
</body>
</html>
)html";
}  // namespace

// The view points at static storage, so it stays valid for the life of the program. Rules to keep
// when changing the script: post() handles its own network failure, since a rejected promise in
// the chain would skip the presses and releases queued after it. Mouse and keyboard both pass the
// button as a string such as "3", so they share one entry in the held set. The pagehide handler
// uses beacons because chained requests might not start once the page is gone.
std::string_view PanelPage() { return kPage; }
