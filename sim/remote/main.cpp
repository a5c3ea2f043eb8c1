// remoteclient: a remote-control client for the controller's WebSocket
// dialect. Prints one line per message it sends ("TX ...") or receives
// ("RX ..."), streams a WAV file as audio and records the audio it gets.

#include <opus/opus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link.h"
#include "wav.h"

namespace {

constexpr int kRate = 48000;

struct Options {
    std::string host;
    int port = 0;
    std::string password;
    std::vector<std::string> sends, cats;
    std::string play, record;
    double seconds = 3;
    bool raw = false;
    int chunk = 480;
    int bitrate = 24000;
    long readRate = 0;  // bytes per second taken off the socket, 0: as fast as they come
    int rcvbuf = 0;
    int mss = 0;
    // The played-chunk count is compared after it has been raised, so it starts at 1 and neither
    // -1 nor 0 can match: both mean no pause.
    long pauseAfter = -1;  // chunks played before the pause
    int pauseMs = 0;
};

void Usage(FILE* to) {
    fprintf(to,
            "usage: remoteclient --url ws://HOST:PORT --password PW [options]\n"
            "  --send TEXT     status command after the password (\"QUEXBANK\", \"QUEXFT01\", \"QUEXFD3\" ...)\n"
            "  --cat TEXT      CAT text for the transceiver (\"FA;\" ...)\n"
            "  --play FILE     stream a 48 kHz stereo 16-bit WAV file as audio chunks\n"
            "  --record FILE   write the audio received to a WAV file\n"
            "  --seconds N     how long to stay connected after the password (default 3)\n"
            "  --raw           audio travels as raw PCM (the server's AudioCompress is 0); Opus otherwise\n"
            "  --chunk N       frames per audio chunk sent (default 480, 10 ms)\n"
            "  --bitrate N     Opus bit rate of the audio sent (default 24000)\n"
            "  --read-rate N   take at most N bytes a second off the socket (a slow line)\n"
            "  --rcvbuf N      receive buffer of the socket, bytes\n"
            "  --mss N         TCP segment size, bytes (a real network's rather than loopback's)\n"
            "  --pause-after N --pause-ms M   stop sending audio for M ms after N chunks\n"
            "exit status: 0 served, 1 usage or connection error, 2 upgrade failed, 3 password refused\n");
}

// Splits host and port out of the address and leaves any path aside. Host and port may already
// have been written into `o` when the range check at the end fails, so the caller must go by the
// result.
bool ParseUrl(const std::string& url, Options& o) {
    if (url.rfind("ws://", 0) != 0) return false;
    const std::string rest = url.substr(5, url.find('/', 5) - 5);
    // The last colon is taken, so everything before it counts as the host.
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    o.host = rest.substr(0, colon);
    o.port = atoi(rest.c_str() + colon + 1);
    return !o.host.empty() && o.port > 0 && o.port < 65536;
}

// False means the usage text is due: an unknown option, a value missing at the end, no usable
// --url, or a chunk size out of range. Repeated --send and --cat add up in order; for the other
// options the last one wins.
bool ParseArgs(int argc, char** argv, Options& o) {
    bool url = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            Usage(stdout);
            exit(0);
        }
        if (a == "--raw") {
            o.raw = true;
            continue;
        }
        // Past this point every option takes a value, so the flags without one have to be handled
        // above.
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--url")
            url = ParseUrl(v, o);
        else if (a == "--password")
            o.password = v;
        else if (a == "--send")
            o.sends.push_back(v);
        else if (a == "--cat")
            o.cats.push_back(v);
        else if (a == "--play")
            o.play = v;
        else if (a == "--record")
            o.record = v;
        else if (a == "--seconds")
            o.seconds = atof(v.c_str());
        else if (a == "--chunk")
            o.chunk = atoi(v.c_str());
        else if (a == "--bitrate")
            o.bitrate = atoi(v.c_str());
        else if (a == "--read-rate")
            o.readRate = atol(v.c_str());
        else if (a == "--rcvbuf")
            o.rcvbuf = atoi(v.c_str());
        else if (a == "--mss")
            o.mss = atoi(v.c_str());
        else if (a == "--pause-after")
            o.pauseAfter = atol(v.c_str());
        else if (a == "--pause-ms")
            o.pauseMs = atoi(v.c_str());
        else
            return false;
    }
    // A stereo 16-bit frame is 4 bytes, and a raw chunk with six bytes more must fit a 16-bit
    // length. The largest chunk accepted is 16382 frames: 16382 * 4 + 6 = 65534.
    return url && o.chunk > 0 && o.chunk * 4 + 6 <= 0xFFFF;
}

// The status record: fixed positions of the controller's 58-character text.
void PrintStatus(const std::vector<uint8_t>& d) {
    // The fixed positions below rely on this check. The last field covers bytes 43 to 56, so byte
    // 57 is not printed.
    if (d.size() != 58) {
        printf("RX ST (%zu bytes, not a status record)\n", d.size());
        return;
    }
    const std::string s(d.begin(), d.end());
    const unsigned char alarm = d[42];
    const std::string last = alarm == '0' ? "none" : std::to_string(int(alarm) - 1);
    printf(
        "RX ST band=%s mode=%c att=%c ant=%c bypass=%c tuner=%c tuning=%c swr=%s fwd=%s in=%s "
        "temp=%s volt=%s amp=%s bank=%s alarm=%s version=%s\n",
        s.substr(0, 4).c_str(), s[4], s[5], s[6], s[7], s[8], s[9], s.substr(10, 6).c_str(), s.substr(16, 6).c_str(),
        s.substr(22, 6).c_str(), s.substr(28, 4).c_str(), s.substr(32, 4).c_str(), s.substr(36, 4).c_str(),
        s.substr(40, 2).c_str(), last.c_str(), s.substr(43, 14).c_str());
}

// Reads a big-endian number: 00 00 02 00 gives 512. The first byte is widened to unsigned before
// the shift, because a value of 0x80 or more would otherwise reach the sign bit of an int.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// What the client gathers from the server's frames.
struct Receiver {
    bool raw = false;
    OpusDecoder* dec = nullptr;
    std::vector<uint8_t> spectrum;
    Wav recorded;
    long chunks = 0;
    long badChunks = 0;

    // Puts a spectrum together from chunks of 8 header bytes (total size, offset) and 512 data
    // bytes, and prints its peak once the chunk that reaches the end has come. A middle chunk that
    // was lost leaves zeros and does not hold up the line.
    void Spectrum(const std::vector<uint8_t>& d) {
        if (d.size() != 520) {
            printf("RX SP (%zu bytes, not a spectrum chunk)\n", d.size());
            return;
        }
        const uint32_t total = Be32(d.data()), off = Be32(d.data() + 4);
        // The upper bound limits what a frame can make the client allocate, and off < total keeps
        // the subtraction below from wrapping.
        if (total == 0 || total > 65536 || off >= total) return;
        // Offset 0 starts afresh, dropping whatever was gathered of an unfinished spectrum.
        if (off == 0) spectrum.assign(total, 0);
        if (spectrum.size() != total) return;  // a chunk of a spectrum whose start was missed
        // The last chunk may be partly filling: with total 1200 the offsets are 0, 512 and 1024,
        // and the last one gives 176 bytes.
        const uint32_t take = total - off < 512 ? total - off : 512;
        memcpy(spectrum.data() + off, d.data() + 8, take);
        // At offset 1024 of 1200, 1536 is past the total, so the spectrum is complete; at 512,
        // 1024 is not, and more is awaited.
        if (off + 512 < total) return;
        uint32_t peak = 0;
        // Index 0 is the first candidate, and the strict comparison keeps the lowest index among
        // equal peaks.
        for (uint32_t i = 1; i < total; ++i)
            if (spectrum[i] > spectrum[peak]) peak = i;
        printf("RX SP total=%u peak=%u value=%u\n", total, peak, unsigned(spectrum[peak]));
    }

    void Audio(const std::vector<uint8_t>& d) {
        // The payload follows a 4-byte big-endian length that must match it exactly. The size test
        // comes first, so the length is not read from a shorter frame.
        if (d.size() < 4 || Be32(d.data()) != d.size() - 4) {
            printf("RX SO (%zu bytes, length field does not match)\n", d.size());
            return;
        }
        const uint8_t* a = d.data() + 4;
        const int n = int(d.size() - 4);
        // Counts chunks whose length was right, whether or not they decode; badChunks is the part
        // of them that Opus refused.
        if (chunks++ == 0) printf("RX SO first chunk %d bytes\n", n);
        if (raw) {
            // Samples arrive low byte first: 00 80 becomes -32768. An odd byte at the end is
            // dropped.
            for (int i = 0; i + 1 < n; i += 2) recorded.samples.push_back(int16_t(a[i] | a[i + 1] << 8));
            return;
        }
        // 5760 frames are 120 ms at 48 kHz, the longest an Opus packet can last, so one packet
        // fits whatever its duration.
        std::vector<int16_t> pcm(5760 * 2);
        const int frames = opus_decode(dec, a, n, pcm.data(), 5760, 0);
        // A packet that fails to decode adds nothing to the recording, which gets shorter by that
        // much, and reception goes on.
        if (frames < 0) {
            ++badChunks;
            return;
        }
        // The decoder counts frames per channel, so two samples are kept for each.
        recorded.samples.insert(recorded.samples.end(), pcm.begin(), pcm.begin() + frames * 2);
    }

    void Take(const Frame& f) {
        if (f.tag == "ST")
            PrintStatus(f.data);
        else if (f.tag == "CA")
            printf("RX CA %s\n", std::string(f.data.begin(), f.data.end()).c_str());
        else if (f.tag == "PA") {
            printf("RX PA");
            for (uint8_t b : f.data) printf(" %02X", b);
            printf("\n");
        } else if (f.tag == "SP")
            Spectrum(f.data);
        else if (f.tag == "SO")
            Audio(f.data);
        else
            printf("RX ?? tag \"%s\" (%zu bytes)\n", f.tag.c_str(), f.data.size());
        fflush(stdout);
    }
};

// Streams the file as chunks paced in real time until it ends or `stop`.
void Play(Link& link, const Options& o, const Wav& wav, std::atomic<bool>& stop) {
    int err = 0;
    OpusEncoder* enc = nullptr;
    // In raw mode `enc` stays null, and that is what picks the plain copy in the loop below.
    if (!o.raw) {
        enc = opus_encoder_create(kRate, 2, OPUS_APPLICATION_AUDIO, &err);
        if (!enc || opus_encoder_ctl(enc, OPUS_SET_BITRATE(o.bitrate)) != OPUS_OK) {
            fprintf(stderr, "remoteclient: no Opus encoder: %s\n", opus_strerror(err));
            if (enc) opus_encoder_destroy(enc);
            // Without an encoder only the playing ends; the main thread goes on receiving.
            return;
        }
    }
    const size_t step = size_t(o.chunk) * 2;
    // Sized for the raw chunk, 1920 bytes for 480 frames, which is also the most the encoder may
    // write.
    std::vector<uint8_t> packet(size_t(o.chunk) * 4);
    long sent = 0;
    auto next = std::chrono::steady_clock::now();
    // A tail shorter than a whole chunk is not sent.
    for (size_t at = 0; at + step <= wav.samples.size() && !stop; at += step) {
        const int16_t* pcm = wav.samples.data() + at;
        int n = o.chunk * 4;
        if (enc)
            n = opus_encode(enc, pcm, o.chunk, packet.data(), int(packet.size()));
        else
            memcpy(packet.data(), pcm, size_t(n));
        // Opus accepts only certain frame durations, so a chunk of 500 frames, which raw mode
        // would send, ends the stream here.
        if (n < 0) {
            fprintf(stderr, "remoteclient: encode failed: %s\n", opus_strerror(n));
            break;
        }
        if (!link.Send(AudioFrame(packet.data(), uint32_t(n)))) break;
        ++sent;
        // Deadlines are added up from the start instead of sleeping a fixed time, so the time
        // spent encoding and sending does not slow the stream. 480 frames make 1000000 * 480 /
        // 48000 = 10000 microseconds; the long long keeps larger chunks from overflowing.
        next += std::chrono::microseconds(1000000LL * o.chunk / kRate);
        if (sent == o.pauseAfter) {
            printf("TX SO pause %d ms after %ld chunks\n", o.pauseMs, sent);
            fflush(stdout);
            // The pause moves the schedule itself, so the chunks after it keep their normal pace
            // and do not hurry to catch up.
            next += std::chrono::milliseconds(o.pauseMs);
        }
        // When sending took longer than the chunk lasts, this returns at once until the stream is
        // back on schedule. `stop` is not looked at during the sleep.
        std::this_thread::sleep_until(next);
    }
    printf("TX SO %ld chunks\n", sent);
    fflush(stdout);
    if (enc) opus_encoder_destroy(enc);
}

bool SendLogged(Link& link, const char tag[2], const std::string& text) {
    // With the two tag characters this makes 125 bytes, the most a WebSocket frame can state in
    // its short length field.
    if (text.size() > 123) {
        fprintf(stderr, "remoteclient: \"%s\" is too long for one command\n", text.c_str());
        return false;
    }
    // Printed before sending, so the line appears even if the send then fails.
    printf("TX %c%c %s\n", tag[0], tag[1], text.c_str());
    fflush(stdout);
    return link.Send(ShortCommand(tag, text));
}

// Reads frames until the time is up or the server closes; 3 when the server
// closed before sending anything (the password was refused).
int Serve(Link& link, const Options& o, Receiver& rx) {
    // Keeps the bytes of an unfinished frame from one receive to the next.
    std::vector<uint8_t> buf;
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(long(o.seconds * 1000));
    long long taken = 0;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // The rest is cut to whole milliseconds, so less than one left ends the session.
        if (left.count() <= 0) break;
        size_t most = 8192;
        if (o.readRate > 0) {
            // A line of readRate bytes a second: what it has carried so far, in pieces of at most 512.
            const double s = std::chrono::duration<double>(now - start).count();
            // At 2000 bytes a second, after 0.5 s with 600 bytes taken, 1000 - 600 = 400 are due.
            const long long due = (long long)(s * double(o.readRate)) - taken;
            if (due <= 0) {
                // Nothing is read while the allowance is used up, so unread data waits in the
                // socket as it would behind a slow line.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            most = size_t(due < 512 ? due : 512);
        }
        const size_t before = buf.size();
        // Waits 100 ms at the most, and no longer than the time left, so that the end of the
        // session is noticed on a silent connection.
        const int r = link.Receive(buf, int(left.count() < 100 ? left.count() : 100), most);
        // Counted by how much the buffer grew, before frames are taken out of it.
        taken += (long long)(buf.size() - before);
        Frame f;
        int t;
        // One receive may bring several frames or only part of one. 1 means a frame was taken out,
        // a negative result that the bytes cannot be one; otherwise more are needed.
        while ((t = TakeFrame(buf, f)) == 1) {
            ++frames;
            rx.Take(f);
        }
        if (t < 0) {
            printf("RX ?? bytes that are no frame (first 0x%02X 0x%02X)\n", buf[0], buf.size() > 1 ? buf[1] : 0);
            return 1;
        }
        // Looked at after the frames, so that those which arrived just before the close are still
        // printed and counted.
        if (r < 0) {
            printf("closed by the server after %ld frames\n", frames);
            if (frames == 0) {
                fprintf(stderr, "remoteclient: password refused\n");
                return 3;
            }
            return 0;
        }
    }
    // Running out of time counts as served, even if no frame came.
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // Line buffering makes each line appear as it happens even when the output goes to a pipe or a
    // file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        Usage(stderr);
        return 1;
    }
    Wav toPlay;
    std::string err;
    if (!o.play.empty()) {
        // Checked before connecting, so an unusable file costs no connection. An empty `err` means
        // the file was read but has the wrong rate or channel count.
        if (!ReadWav(o.play, toPlay, err) || toPlay.rate != kRate || toPlay.channels != 2) {
            fprintf(stderr, "remoteclient: %s: %s\n", o.play.c_str(), err.empty() ? "not 48 kHz stereo" : err.c_str());
            return 1;
        }
    }
    Link link;
    if (!link.Connect(o.host, o.port, err, o.rcvbuf, o.mss)) {
        fprintf(stderr, "remoteclient: cannot connect to %s:%d: %s\n", o.host.c_str(), o.port, err.c_str());
        return 1;
    }
    if (!link.Upgrade(o.host + ":" + std::to_string(o.port), err)) {
        fprintf(stderr, "remoteclient: %s\n", err.c_str());
        return 2;
    }
    printf("upgraded\n");
    uint8_t key[4];
    for (uint8_t& b : key) b = uint8_t(rand());
    if (!link.Send(TextFrame(o.password, key))) return 3;
    printf("TX password (%zu characters)\n", o.password.size());
    // Status commands go out before CAT texts, whatever their order on the command line, and all
    // of them before the audio starts. One that is too long is skipped and the rest still go.
    for (const std::string& s : o.sends) SendLogged(link, "ST", s);
    for (const std::string& c : o.cats) SendLogged(link, "CA", c);

    Receiver rx;
    rx.raw = o.raw;
    int derr = 0;
    if (!o.raw) rx.dec = opus_decoder_create(kRate, 2, &derr);
    std::atomic<bool> stop{false};
    std::thread player;
    // The thread works on references to locals of main, so it must be joined before any return
    // below.
    if (!o.play.empty()) player = std::thread(Play, std::ref(link), std::cref(o), std::cref(toPlay), std::ref(stop));
    const int rc = Serve(link, o, rx);
    stop = true;
    // May wait for the player's current sleep, which can be as long as the pause.
    if (player.joinable()) player.join();
    printf("RX SO %ld chunks, %ld not decoded\n", rx.chunks, rx.badChunks);
    if (rx.dec) opus_decoder_destroy(rx.dec);
    // The recording is written even when the session failed, and the session's own status then
    // takes precedence over a write error.
    if (!o.record.empty() && !WriteWav(o.record, rx.recorded)) {
        fprintf(stderr, "remoteclient: cannot write %s\n", o.record.c_str());
        return rc ? rc : 1;
    }
    return rc;
}
