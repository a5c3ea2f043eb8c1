// The remote panel of the KARVEL amplifier, served by the controller on its
// remote port. It speaks the controller's WebSocket dialect: the password as
// the first text message, then binary messages that start with a two-letter
// tag: "ST" status records, "SP" spectrum chunks, "SO" audio, "CA" CAT text
// and "PA" EXT IO blocks from the amplifier; "ST" status commands, "CA" CAT
// text and "SO" audio to it. The pure parts are exported so that the tests
// can call them in the browser.

// ---------------------------------------------------------------- records

// The 58-character status record: field, first position, length.
export const STATUS_FIELDS = [
  ["band", 0, 4], ["mode", 4, 1], ["att", 5, 1], ["ant", 6, 1], ["bypass", 7, 1], ["tuner", 8, 1],
  ["tuning", 9, 1], ["swr", 10, 6], ["fwd", 16, 6], ["in", 22, 6], ["temp", 28, 4], ["volt", 32, 4],
  ["amp", 36, 4], ["bank", 40, 2], ["alarm", 42, 1], ["version", 43, 14],
];
const STATUS_LENGTH = 58;

const latin1 = bytes => String.fromCharCode(...bytes);

// The record's fields as text; `alarm` is the last alarm's code, or "none"
// (the record carries '0', or the code plus one as a byte).
export function parseStatus(bytes) {
  if (bytes.length !== STATUS_LENGTH || bytes[57] !== 0x3b) return null;
  const s = {};
  for (const [name, at, n] of STATUS_FIELDS) s[name] = latin1(bytes.subarray(at, at + n));
  s.alarm = bytes[42] === 0x30 ? "none" : String(bytes[42] - 1);
  return s;
}

// Title and text of each alarm code as the panel shows them.
const ALARMS = [
  ["1-High", "temperature"], ["HI SWR", "error"], ["1-High", "temperature"], ["PWR IN", "error"],
  ["Comm", "warn"], ["Remote warn", "Usb"], ["Audio", "not found"], ["VYN mode", "not activated"],
  ["VYN EXTIO", "warning"], ["Audio read", "warning"], ["Audio write", "warning"], ["Web socket", "warning"],
  ["Auto Tune", "timeout"], ["Auto Tune", "SWR warning"], ["Auto Tune", "VYN aborts"], ["Error", "---"],
  ["Micro Reset", "warning"], ["CMD not", "available"], ["Auto Tune", "Max SWR"], ["Band warn", "StdBy"],
  ["Remote warn", "Cat"], ["2-High", "temperature"], ["2-High", "temperature"], ["2-Warning", "temperature"],
  ["2-Warning", "temperature"], ["Error Open", "EXT IO port"], ["Error", "Soket Close"],
];

export function alarmWords(code) {
  if (code === "none") return "";
  const a = ALARMS[Number(code)];
  return a ? `${a[0]} ${a[1]}` : `alarm ${code}`;
}

// Meter position 0..60 of an SWR, as the panel's SWR meter scales it.
const SWR_SCALE = [[1, 0], [1.5, 11], [2, 20], [3, 30], [4, 36], [5, 40], [6, 43], [7, 45], [8, 47],
  [9, 48], [10, 50], [100, 60]];
export function swrPosition(x) {
  if (!(x > SWR_SCALE[0][0])) return 0;
  if (x >= 100) return 60;
  const i = SWR_SCALE.findIndex(([swr]) => swr > x);
  const [s0, p0] = SWR_SCALE[i - 1], [s1, p1] = SWR_SCALE[i];
  return p0 + (x - s0) / (s1 - s0) * (p1 - p0);
}

// Whether an EXT IO status block says the transceiver transmits (byte 9,
// marked by bit 7, carries it in bit 6); null when the block has no byte 9.
export function extIoTransmits(block) {
  if (block.length < 10 || !(block[9] & 0x80)) return null;
  return (block[9] & 0x40) !== 0;
}

// Assembles "SP" chunks (total length, offset, 512 bytes; the last chunk
// runs past the total) into whole spectra. A spectrum one of whose chunks
// never came is dropped.
export class SpectrumAssembler {
  constructor() { this.total = 0; }
  add(d) {
    if (d.length !== 8 + 512) return null;
    const v = new DataView(d.buffer, d.byteOffset, d.length);
    const total = v.getUint32(0), off = v.getUint32(4);
    if (total === 0 || total > 65536 || off >= total || off % 512) return null;
    if (off === 0) {
      this.total = total;
      this.bytes = new Uint8Array(total);
      this.missing = Math.ceil(total / 512);
      this.seen = new Set();
    } else if (total !== this.total || this.seen.has(off)) {
      return null;
    }
    this.bytes.set(d.subarray(8, 8 + Math.min(512, total - off)), off);
    this.seen.add(off);
    if (--this.missing > 0) return null;
    this.total = 0;
    return this.bytes;
  }
}

// The horizontal axis of the panel's spectrum plot: the spectrum spans
// 160 kHz around the operating frequency, point i of n at i/n of the width,
// 16 divisions of 10 kHz labelled from -80 to +80.
export const SPAN_HZ = 160000, DIVISIONS_X = 16;
export const pointX = (i, n, left, right) => left + i / n * (right - left);
export const divisionKHz = i => i * 10 - SPAN_HZ / 2000;
// Levels are bytes of (dB + 192); the plot shows 0 down to -120 dB.
const DB_TOP = 0, DB_STEP = 10, DIVISIONS_Y = 12, DB_BOTTOM = DB_TOP - DB_STEP * DIVISIONS_Y;

// Raw PCM chunks are all one length (the controller's chunk, whole stereo
// 16-bit frames, 2.5 ms at least); Opus packets vary. Null until enough
// chunks were seen.
export function audioFormatOf(lengths) {
  if (lengths.length < 4) return null;
  const n = lengths[0];
  return lengths.every(k => k === n) && n % 4 === 0 && n >= 480 ? "raw" : "opus";
}

const encoder = new TextEncoder();
export function commandPayload(tag, text) {
  const t = encoder.encode(text), p = new Uint8Array(2 + t.length);
  p.set(encoder.encode(tag));
  p.set(t, 2);
  return p;
}

// An "SO" payload: tag, big-endian length, the audio. The dialect takes audio
// only in frames with a 16-bit length, which a browser writes only for
// payloads of 126 bytes or more: a short packet is padded, and the
// controller reads the given length only.
export function audioPayload(audio) {
  const p = new Uint8Array(Math.max(6 + audio.length, 126));
  p.set([0x53, 0x4f]);
  new DataView(p.buffer).setUint32(2, audio.length);
  p.set(audio, 6);
  return p;
}

// 16-bit little-endian stereo PCM to two channels of floats, and back.
export function pcmToFloat(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.length), n = bytes.length >> 2;
  const l = new Float32Array(n), r = new Float32Array(n);
  for (let i = 0; i < n; ++i) {
    l[i] = v.getInt16(4 * i, true) / 32768;
    r[i] = v.getInt16(4 * i + 2, true) / 32768;
  }
  return [l, r];
}
export function floatToPcm(l, r) {
  const out = new Uint8Array(l.length * 4), v = new DataView(out.buffer);
  const s = x => Math.max(-32768, Math.min(32767, Math.round(x * 32768)));
  for (let i = 0; i < l.length; ++i) {
    v.setInt16(4 * i, s(l[i]), true);
    v.setInt16(4 * i + 2, s(r[i]), true);
  }
  return out;
}

// ---------------------------------------------------------------- the link

const NO_ANSWER_MS = 8000;  // longer than the controller's brake after a wrong password (4 s)
const RETRY_MS = [1000, 2000, 4000, 8000];

// One connection at a time to ws://<this host and port>/ with the "chat"
// protocol; after a lost connection it tries again by itself, with growing
// pauses, unless the password was refused.
class Link {
  constructor(handlers) {
    this.h = handlers;
    this.ws = null;
    this.password = null;
    this.retries = 0;
  }

  open(password) {
    this.password = password;
    this.retries = 0;
    this.connect();
  }

  close() {
    this.password = null;
    clearTimeout(this.retryTimer);
    this.drop();
    this.h.state("Not connected", "");
  }

  connect() {
    this.drop();
    const url = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/`;
    const ws = new WebSocket(url, "chat");
    ws.binaryType = "arraybuffer";
    this.ws = ws;
    this.phase = "opening";
    this.h.opening();
    this.h.state("Connecting", "");
    this.answerTimer = setTimeout(() => this.lost(ws, true), NO_ANSWER_MS);
    ws.onopen = () => {
      this.phase = "password";
      ws.send(this.password);
    };
    ws.onmessage = e => {
      if (this.phase !== "served") {
        this.phase = "served";
        this.retries = 0;
        clearTimeout(this.answerTimer);
        this.h.state("Connected", "");
      }
      if (e.data instanceof ArrayBuffer) this.h.message(new Uint8Array(e.data));
    };
    ws.onclose = () => this.lost(ws);
  }

  drop() {
    clearTimeout(this.answerTimer);
    if (!this.ws) return;
    const ws = this.ws;
    this.ws = null;
    ws.onopen = ws.onmessage = ws.onclose = null;
    ws.close();
    this.h.closed();
  }

  lost(ws, timedOut = false) {
    if (ws !== this.ws) return;
    const phase = this.phase;
    this.drop();
    if (phase === "password" && !timedOut) {
      // The controller closes at once on a wrong password, before any frame.
      this.password = null;
      this.h.state("Password refused", "");
      this.h.refused();
      return;
    }
    const wait = RETRY_MS[Math.min(this.retries++, RETRY_MS.length - 1)];
    this.h.state(phase === "served" ? "Connection lost" : "No answer", `trying again in ${wait / 1000} s`);
    this.retryTimer = setTimeout(() => this.connect(), wait);
  }

  send(payload) {
    if (this.ws && this.phase === "served" && this.ws.bufferedAmount < 65536) this.ws.send(payload);
  }
}

// ---------------------------------------------------------------- spectrum

const GRID = "rgb(120,120,120)", LABEL = "rgb(180,180,180)", TRACE = "rgb(255,255,255)";

class SpectrumView {
  constructor(trace, fall) {
    this.trace = trace;
    this.fall = fall;
    this.last = null;
    this.pending = false;
    new ResizeObserver(() => this.fit()).observe(trace);
  }

  fit() {
    const dpr = window.devicePixelRatio || 1;
    for (const c of [this.trace, this.fall]) {
      const w = Math.round(c.clientWidth * dpr), h = Math.round(c.clientHeight * dpr);
      if (c.width !== w || c.height !== h) [c.width, c.height] = [w, h];
    }
    this.draw();
  }

  show(spectrum) {
    this.last = spectrum;
    this.addRow(spectrum);
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.draw();
    });
  }

  geometry() {
    const c = this.trace, dpr = window.devicePixelRatio || 1;
    const g = { left: Math.round(44 * dpr), right: c.width - Math.round(16 * dpr),
      top: Math.round(18 * dpr), bottom: c.height - Math.round(24 * dpr), dpr };
    Object.assign(c.dataset, { left: g.left, right: g.right, top: g.top, bottom: g.bottom });
    return g;
  }

  levelY(byte, g) {
    const db = Math.min(DB_TOP, Math.max(DB_BOTTOM, byte - 192));
    return g.top + (DB_TOP - db) / (DB_TOP - DB_BOTTOM) * (g.bottom - g.top);
  }

  draw() {
    const c = this.trace, ctx = c.getContext("2d"), g = this.geometry();
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, c.width, c.height);
    ctx.lineWidth = 1;
    ctx.strokeStyle = GRID;
    ctx.fillStyle = LABEL;
    ctx.font = `${Math.round(11 * g.dpr)}px sans-serif`;
    ctx.beginPath();
    for (let i = 0; i <= DIVISIONS_Y; ++i) {
      const y = Math.round(g.top + i * (g.bottom - g.top) / DIVISIONS_Y) + 0.5;
      ctx.moveTo(g.left, y);
      ctx.lineTo(g.right, y);
      if (i % 2 === 0) ctx.fillText(String(DB_TOP - i * DB_STEP), 4 * g.dpr, y + 4 * g.dpr);
    }
    const every = (g.right - g.left) / DIVISIONS_X < 34 * g.dpr ? 2 : 1;
    ctx.textAlign = "center";
    for (let i = 0; i <= DIVISIONS_X; ++i) {
      const x = Math.round(g.left + i * (g.right - g.left) / DIVISIONS_X) + 0.5;
      ctx.moveTo(x, g.top);
      ctx.lineTo(x, g.bottom);
      const v = divisionKHz(i);
      if (i % every === 0) ctx.fillText(v > 0 ? `+${v}` : String(v), x, g.bottom + 16 * g.dpr);
    }
    ctx.stroke();
    ctx.textAlign = "start";
    ctx.fillText("dB", 4 * g.dpr, 11 * g.dpr);
    ctx.fillText("kHz", 4 * g.dpr, g.bottom + 16 * g.dpr);
    const s = this.last;
    if (!s) return;
    ctx.strokeStyle = TRACE;
    ctx.beginPath();
    for (let i = 0; i < s.length; ++i) {
      const x = pointX(i, s.length, g.left, g.right), y = this.levelY(s[i], g);
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.stroke();
  }

  // A row of the waterfall: the strongest point under each pixel, coloured
  // from dark blue (the bottom of the scale) through red to yellow.
  addRow(s) {
    const c = this.fall, ctx = c.getContext("2d"), g = this.geometry();
    if (c.width === 0 || c.height === 0) return;
    ctx.drawImage(c, 0, 1);
    const row = ctx.createImageData(c.width, 1);
    for (let x = 0; x < c.width; ++x) {
      const i0 = Math.floor((x - g.left) / (g.right - g.left) * s.length);
      const i1 = Math.max(i0 + 1, Math.floor((x + 1 - g.left) / (g.right - g.left) * s.length));
      let top = -1;
      for (let i = Math.max(0, i0); i < Math.min(s.length, i1); ++i) top = Math.max(top, s[i]);
      const t = top < 0 ? 0 : Math.min(1, Math.max(0, (top - 192 - DB_BOTTOM) / (DB_TOP - DB_BOTTOM)));
      row.data.set([Math.round(255 * Math.min(1, 2 * t)), Math.round(255 * Math.max(0, 2 * t - 1)),
        Math.round(96 * (1 - t)), 255], 4 * x);
    }
    ctx.putImageData(row, 0, 0);
  }
}

// ---------------------------------------------------------------- audio

const RATE = 48000;
const LEAD_S = 0.08, MAX_AHEAD_S = 0.5;

// Received audio: decoded chunks scheduled back to back through a volume
// control and a level meter to the speakers.
class Player {
  constructor(ui) {
    this.ui = ui;
    this.ctx = null;
    this.frames = 0;
    this.chunkFrames = 480;
  }

  // Called from a click: browsers start sound only after the user asked.
  start() {
    if (!this.ctx) {
      try {
        this.ctx = new AudioContext({ sampleRate: RATE, latencyHint: "interactive" });
      } catch (e) {
        this.ui.audioNote(`no sound: ${e.message}`);
        return;
      }
      this.gain = this.ctx.createGain();
      this.analyser = this.ctx.createAnalyser();
      this.analyser.fftSize = 2048;
      this.gain.connect(this.analyser).connect(this.ctx.destination);
      this.volume(this.ui.volume());
      this.meter();
    }
    this.ctx.resume().catch(() => {});
  }

  volume(percent) { if (this.gain) this.gain.gain.value = (percent / 100) ** 2; }

  // A new connection: the format is found again from its chunks.
  reset(choice) {
    this.choice = choice;
    this.lengths = [];
    this.waiting = [];
    this.format = choice === "auto" ? null : choice;
    this.closeDecoder();
    this.playhead = 0;
    this.ui.audioNote(this.format ? this.describe() : "");
  }

  describe() {
    if (this.format === "raw") return "raw PCM, 48 kHz stereo";
    return typeof AudioDecoder === "undefined" ? "Opus: this browser has no Opus decoder" : "Opus";
  }

  take(audio) {
    if (!this.ctx) return;
    if (!this.format) {
      this.lengths.push(audio.length);
      this.waiting.push(audio);
      this.format = audioFormatOf(this.lengths);
      if (!this.format) return;
      this.ui.audioNote(this.describe());
      const queued = this.waiting;
      this.waiting = [];
      for (const a of queued) this.take(a);
      return;
    }
    if (this.format === "raw") {
      this.chunkFrames = audio.length >> 2;
      this.play(pcmToFloat(audio));
    } else {
      this.decodeOpus(audio);
    }
  }

  decodeOpus(packet) {
    if (typeof AudioDecoder === "undefined") return;
    if (!this.decoder) {
      this.decoder = new AudioDecoder({
        output: data => {
          const l = new Float32Array(data.numberOfFrames), r = new Float32Array(data.numberOfFrames);
          data.copyTo(l, { planeIndex: 0, format: "f32-planar" });
          data.copyTo(r, { planeIndex: data.numberOfChannels > 1 ? 1 : 0, format: "f32-planar" });
          this.chunkFrames = data.numberOfFrames;
          data.close();
          this.play([l, r]);
        },
        error: e => {
          // A closed decoder takes nothing more: the next packet starts a new one.
          this.ui.audioNote(`Opus: ${e.message}`);
          this.decoder = null;
        },
      });
      this.decoder.configure({ codec: "opus", sampleRate: RATE, numberOfChannels: 2 });
      this.stamp = 0;
    }
    if (this.decoder.state !== "configured") return;
    this.decoder.decode(new EncodedAudioChunk({ type: "key", timestamp: this.stamp, data: packet }));
    this.stamp += Math.round(this.chunkFrames / RATE * 1e6);
  }

  closeDecoder() {
    if (this.decoder && this.decoder.state !== "closed") this.decoder.close();
    this.decoder = null;
  }

  play([l, r]) {
    if (l.length === 0) return;
    const ctx = this.ctx, b = ctx.createBuffer(2, l.length, RATE);
    b.copyToChannel(l, 0);
    b.copyToChannel(r, 1);
    // Behind (a gap in the stream) or too far ahead (a burst): start afresh
    // a little ahead of now.
    const now = ctx.currentTime;
    if (this.playhead < now || this.playhead > now + MAX_AHEAD_S) this.playhead = now + LEAD_S;
    const src = ctx.createBufferSource();
    src.buffer = b;
    src.connect(this.gain);
    src.start(this.playhead);
    this.playhead += b.duration;
    this.ui.framesPlayed(++this.frames);
  }

  meter() {
    const samples = new Float32Array(this.analyser.fftSize);
    const tick = () => {
      this.analyser.getFloatTimeDomainData(samples);
      let peak = 0;
      for (const v of samples) peak = Math.max(peak, Math.abs(v));
      this.ui.level(peak);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }
}

// The captured microphone as 128-frame blocks, copied out of the audio thread.
const CAPTURE_WORKLET = `registerProcessor("karvel-capture", class extends AudioWorkletProcessor {
  process(inputs) {
    const ch = inputs[0];
    if (ch.length) this.port.postMessage([ch[0].slice(), (ch[1] || ch[0]).slice()]);
    return true;
  }
});`;

// The microphone to the transceiver, in chunks of the length the controller
// uses (as its own audio shows it), raw or Opus as it sends.
class Microphone {
  constructor(player, send, ui) {
    Object.assign(this, { player, send, ui });
    this.on = false;
  }

  // Why the microphone cannot be had here, or null.
  static unavailable() {
    if (!window.isSecureContext)
      return "The microphone needs a secure page: browsers give it only to https pages and to localhost, " +
        "and the amplifier serves plain http.";
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia)
      return "This browser gives pages no microphone.";
    return null;
  }

  async toggle() {
    if (this.busy) return;
    if (this.on) return this.stop();
    this.player.start();
    const ctx = this.player.ctx;
    if (!ctx) return;
    this.busy = true;
    try {
      this.stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
      // The worklet is registered once for the audio context.
      if (!this.worklet) {
        const url = URL.createObjectURL(new Blob([CAPTURE_WORKLET], { type: "text/javascript" }));
        this.worklet = ctx.audioWorklet.addModule(url).finally(() => URL.revokeObjectURL(url));
        this.worklet.catch(() => { this.worklet = null; });
      }
      await this.worklet;
    } catch (e) {
      this.ui.micNote(`no microphone: ${e.message}`);
      return this.stop();
    } finally {
      this.busy = false;
    }
    this.source = ctx.createMediaStreamSource(this.stream);
    this.node = new AudioWorkletNode(ctx, "karvel-capture");
    this.mute = ctx.createGain();
    this.mute.gain.value = 0;
    this.source.connect(this.node).connect(this.mute).connect(ctx.destination);
    this.parts = [];
    this.have = 0;
    this.sent = 0;
    this.node.port.onmessage = e => this.block(e.data);
    this.on = true;
    this.ui.micState(true, "sending");
  }

  stop() {
    if (this.stream) for (const t of this.stream.getTracks()) t.stop();
    if (this.source) this.source.disconnect();
    if (this.node) this.node.disconnect();
    if (this.encoder && this.encoder.state !== "closed") this.encoder.close();
    this.stream = this.source = this.node = this.encoder = null;
    this.on = false;
    this.ui.micState(false, "");
  }

  block([l, r]) {
    this.parts.push([l, r]);
    this.have += l.length;
    const n = this.player.chunkFrames;
    while (this.have >= n) {
      const cl = new Float32Array(n), cr = new Float32Array(n);
      for (let at = 0; at < n;) {
        const [pl, pr] = this.parts[0], k = Math.min(n - at, pl.length);
        cl.set(pl.subarray(0, k), at);
        cr.set(pr.subarray(0, k), at);
        at += k;
        if (k === pl.length) this.parts.shift();
        else this.parts[0] = [pl.subarray(k), pr.subarray(k)];
      }
      this.have -= n;
      this.chunk(cl, cr);
    }
  }

  chunk(l, r) {
    if (this.player.format !== "opus") {
      this.out(floatToPcm(l, r));
      return;
    }
    if (typeof AudioEncoder === "undefined") return this.ui.micNote("this browser has no Opus encoder");
    if (!this.encoder) {
      this.encoder = new AudioEncoder({
        output: chunk => {
          const b = new Uint8Array(chunk.byteLength);
          chunk.copyTo(b);
          this.out(b);
        },
        error: e => this.ui.micNote(`Opus: ${e.message}`),
      });
      this.encoder.configure({ codec: "opus", sampleRate: RATE, numberOfChannels: 2, bitrate: 64000,
        opus: { frameDuration: Math.round(l.length / RATE * 1e6) } });
      this.stamp = 0;
    }
    const planar = new Float32Array(2 * l.length);
    planar.set(l);
    planar.set(r, l.length);
    const data = new AudioData({ format: "f32-planar", sampleRate: RATE, numberOfFrames: l.length,
      numberOfChannels: 2, timestamp: this.stamp, data: planar });
    this.stamp += Math.round(l.length / RATE * 1e6);
    this.encoder.encode(data);
    data.close();
  }

  out(audio) {
    this.send(audioPayload(audio));
    this.ui.micState(true, `${++this.sent} chunks sent`);
  }
}

// ---------------------------------------------------------------- the page

// Words beside the record's one-letter fields.
const MEANING = {
  mode: { 0: "amplifier counter", 1: "EXT IO", 2: "serial CAT" },
  bypass: { 0: "in line", 1: "bypassed" },
  tuner: { T: "in use", B: "bypassed", N: "none" },
  tuning: { 0: "no", 1: "tuning" },
};
const TX_WATTS = 1;  // forward power from which the amplifier counts as transmitting
const TRX_TX_MS = 1500;  // how long the transceiver's last word on transmitting holds
const CAT_LINES = 60;

const $ = id => document.getElementById(id);
const setText = (el, text) => { if (el.textContent !== text) el.textContent = text; };

// What the amplifier sends, shown: the status record, the meters, the
// transmitting badge, spectra, CAT text and audio.
class Display {
  constructor(player) {
    this.player = player;
    this.fields = new Map([...document.querySelectorAll("[data-field]")].map(e => [e.dataset.field, e]));
    this.hints = new Map(Object.entries(MEANING).map(([name, words]) => {
      const hint = document.createElement("span");
      hint.className = "hint";
      this.fields.get(name).after(hint);
      return [name, [hint, words]];
    }));
    this.spectrum = new SpectrumView($("trace"), $("waterfall"));
    this.assembler = new SpectrumAssembler();
    this.fwdScale = 60;
    this.trxTx = false;
    this.trxTxAt = -Infinity;
  }

  message(m) {
    const tag = latin1(m.subarray(0, 2)), d = m.subarray(2);
    if (tag === "ST") {
      const s = parseStatus(d);
      if (s) this.status(s);
    } else if (tag === "SP") {
      const whole = this.assembler.add(d);
      if (whole) this.spectrum.show(whole);
    } else if (tag === "SO") {
      if (d.length < 4) return;
      const n = new DataView(d.buffer, d.byteOffset, 4).getUint32(0);
      if (n <= d.length - 4) this.player.take(d.subarray(4, 4 + n));
    } else if (tag === "CA") {
      this.cat("<", new TextDecoder().decode(d));
    } else if (tag === "PA") {
      const tx = extIoTransmits(d);
      if (tx !== null) [this.trxTx, this.trxTxAt] = [tx, performance.now()];
    }
  }

  status(s) {
    for (const [name, el] of this.fields) setText(el, s[name].trim() || s[name]);
    for (const [name, [hint, words]] of this.hints) setText(hint, words[s[name]] || "");
    const fwd = parseFloat(s.fwd) || 0, swr = parseFloat(s.swr) || 0;
    if (fwd > this.fwdScale) this.fwdScale = 120;
    $("fwd-meter").max = this.fwdScale;
    $("fwd-meter").value = Math.min(fwd, this.fwdScale);
    $("swr-meter").value = swrPosition(swr);
    setText($("alarm-text"), alarmWords(s.alarm));
    document.body.classList.toggle("alarmed", s.alarm !== "none");
    $("state").classList.remove("stale");
    const trx = this.trxTx && performance.now() - this.trxTxAt < TRX_TX_MS;
    $("tx-badge").hidden = !(fwd >= TX_WATTS || trx);
  }

  stale() {
    $("state").classList.add("stale");
    $("tx-badge").hidden = true;
  }

  cat(prefix, text) {
    const log = $("cat-log");
    log.textContent = (log.textContent + `${prefix} ${text}\n`).split("\n").slice(-CAT_LINES - 1).join("\n");
    log.scrollTop = log.scrollHeight;
  }
}

const LINK_CLASSES = { "Connected": "connected", "Password refused": "refused", "Connection lost": "lost",
  "No answer": "lost" };

// The connect form, the controls and what they send.
class Page {
  constructor() {
    this.ui = {
      volume: () => Number($("volume").value),
      audioNote: t => setText($("audio-note"), t),
      framesPlayed: n => setText($("audio-frames"), String(n)),
      level: v => { $("level").value = v; },
      micNote: t => setText($("mic-note"), t),
      micState: (on, t) => { $("mic").setAttribute("aria-pressed", String(on)); setText($("mic-note"), t); },
    };
    this.player = new Player(this.ui);
    this.display = new Display(this.player);
    this.controls = [...document.querySelectorAll("[data-needs-link]")];
    this.link = new Link({
      opening: () => this.player.reset($("audio-format").value),
      state: (text, detail) => this.linkState(text, detail),
      message: m => this.display.message(m),
      closed: () => {
        this.display.stale();
        if (this.microphone.on) this.microphone.stop();
      },
      refused: () => this.showLogin(),
    });
    this.microphone = new Microphone(this.player, p => this.link.send(p), this.ui);
    this.linkState("Not connected", "");
    this.wireLink();
    this.wireCommands();
    this.wireAudio();
    this.display.spectrum.fit();
    $("password").focus();
  }

  linkState(text, detail) {
    setText($("link-state"), text);
    setText($("link-detail"), detail);
    for (const c of Object.values(LINK_CLASSES)) document.body.classList.toggle(c, LINK_CLASSES[text] === c);
    for (const c of this.controls) c.disabled = text !== "Connected";
  }

  showLogin() {
    $("login").hidden = false;
    $("disconnect").hidden = true;
    $("password").focus();
  }

  wireLink() {
    $("login").addEventListener("submit", e => {
      e.preventDefault();
      this.player.start();
      $("login").hidden = true;
      $("disconnect").hidden = false;
      this.link.open($("password").value);
      $("password").value = "";
      $("disconnect").focus();
    });
    $("disconnect").addEventListener("click", () => {
      this.link.close();
      this.showLogin();
    });
  }

  command(cmd) { this.link.send(commandPayload("ST", cmd)); }

  wireCommands() {
    $("bank").addEventListener("click", () => this.command("QUEXBANK"));
    $("spectrum-source").addEventListener("change", e => { if (e.target.value) this.command(e.target.value); });
    $("spectrum-rate").addEventListener("click", () => {
      const n = Math.max(0, Math.min(1000, Math.trunc(Number($("spectrum-divide").value) || 0)));
      this.command(`QUEXFD${n}`);
    });
    // A restart asks twice: the second press within 5 s sends it.
    const reboot = $("reboot"), label = reboot.textContent;
    let timer = 0;
    const arm = on => {
      reboot.classList.toggle("confirm", on);
      reboot.textContent = on ? "Press again to restart" : label;
      clearTimeout(timer);
      if (on) timer = setTimeout(() => arm(false), 5000);
    };
    reboot.addEventListener("click", () => {
      const armed = reboot.classList.contains("confirm");
      arm(!armed);
      if (armed) this.command("QUEXRB");
    });
    $("cat-form").addEventListener("submit", e => {
      e.preventDefault();
      const text = $("cat").value.trim();
      if (!text) return;
      this.link.send(commandPayload("CA", text));
      this.display.cat(">", text);
      $("cat").value = "";
    });
  }

  wireAudio() {
    $("volume").addEventListener("input", e => this.player.volume(Number(e.target.value)));
    $("audio-format").addEventListener("change", e => this.player.reset(e.target.value));
    const why = Microphone.unavailable();
    if (why) {
      $("mic").disabled = true;
      this.ui.micNote(why);
    }
    $("mic").addEventListener("click", () => this.microphone.toggle());
  }
}

new Page();
