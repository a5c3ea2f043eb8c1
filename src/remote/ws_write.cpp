#include "remote/ws_write.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/works.h"
#include "remote/ws_standard.h"

using Clock = std::chrono::steady_clock;

// One client's outbound side; its fields other than `stop` and the
// writer's own bookkeeping are guarded by works.wsMut.
struct WsClientLink {
    int fd = -1;
    OutQueue queue;
    std::condition_variable wake;
    bool overflow = false;   // frames that may not be dropped are over the budget
    bool closing = false;    // a close frame is queued: nothing more is taken
    bool finishing = false;  // the server ends the link once the queue is empty
    bool shortestLengths = false;
    Clock::time_point finishBy{};
    std::atomic<bool> stop{false};
    std::thread writer;
    // The writer's own: what it logged of the drops.
    uint64_t loggedDrops = 0;
    Clock::time_point lastDropLog{};
};

namespace {
constexpr int kWaitStepMs = 200;

const char* KindName(OutKind k) {
    switch (k) {
    case OutKind::Status:
        return "status";
    case OutKind::Cat:
        return "CAT";
    case OutKind::ExtIo:
        return "EXT IO";
    case OutKind::Spectrum:
        return "spectrum";
    case OutKind::Audio:
        return "audio";
    case OutKind::Control:
        return "control";
    }
    return "?";
}

void DropClient(works* w, WsClientLink* l, const char* what, const char* why) {
    w->wsConnected = 0;
    shutdown(l->fd, SHUT_RDWR);
    LogError("remote client dropped: %s frame %s", what, why);
}

struct DropCounts {
    uint64_t audio = 0, spectrum = 0, status = 0;
};

DropCounts CountsOf(const OutQueue& q) {
    return {q.Dropped(OutKind::Audio), q.Dropped(OutKind::Spectrum), q.Dropped(OutKind::Status)};
}

void LogDrops(const DropCounts& d, const char* when) {
    LogInfo("remote client %s: %llu audio, %llu spectrum and %llu status frames dropped", when,
            static_cast<unsigned long long>(d.audio), static_cast<unsigned long long>(d.spectrum),
            static_cast<unsigned long long>(d.status));
}

// While the client stays behind, one line every kDropLogEveryMs; decided
// under wsMut, logged after it.
bool DropsToLog(WsClientLink* l, Clock::time_point now, DropCounts* out) {
    const uint64_t drops = l->queue.DroppedTotal();
    if (drops == l->loggedDrops) return false;
    if (l->loggedDrops != 0 && now - l->lastDropLog < std::chrono::milliseconds(kDropLogEveryMs)) return false;
    l->loggedDrops = drops;
    l->lastDropLog = now;
    *out = CountsOf(l->queue);
    return true;
}

// Sends the bytes whole; false when the link ends first or the client was dropped.
bool SendWhole(works* w, WsClientLink* l, const OutFrame& f, Clock::time_point finishBy) {
    size_t done = 0;
    auto progress = Clock::now();
    while (done < f.bytes.size()) {
        if (l->stop || Clock::now() > finishBy) return false;
        pollfd p{l->fd, POLLOUT, 0};
        const int ready = poll(&p, 1, kWaitStepMs);
        if (ready < 0 && errno != EINTR) {
            DropClient(w, l, KindName(f.kind), strerror(errno));
            return false;
        }
        if (ready <= 0) {
            if (Clock::now() - progress < std::chrono::milliseconds(kClientStallMs)) continue;
            DropClient(w, l, KindName(f.kind), "not taken in time");
            return false;
        }
        // A socket in error is still written to: the write tells why.
        const ssize_t k = send(l->fd, f.bytes.data() + done, f.bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k > 0) {
            done += size_t(k);
            progress = Clock::now();
        } else if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            DropClient(w, l, KindName(f.kind), strerror(errno));
            return false;
        }
    }
    return true;
}

void WriterLoop(works* w, WsClientLink* l) {
    std::unique_lock<std::mutex> lock(w->wsMut);
    for (;;) {
        l->wake.wait_for(lock, std::chrono::milliseconds(kWaitStepMs),
                         [l] { return l->stop || l->overflow || l->finishing || !l->queue.Empty(); });
        if (l->stop) return;
        if (l->overflow) {
            lock.unlock();
            DropClient(w, l, "queued", "too far behind");
            return;
        }
        const auto now = Clock::now();
        OutFrame f;
        const bool got = l->queue.Pop(&f, now);
        DropCounts drops;
        const bool logDrops = DropsToLog(l, now, &drops);
        if (!got && l->finishing) return;
        const auto finishBy = l->finishing ? l->finishBy : Clock::time_point::max();
        lock.unlock();
        if (logDrops) LogDrops(drops, "behind");
        if (got && l->shortestLengths) ShortenLengths(f.bytes);
        const bool sent = !got || SendWhole(w, l, f, finishBy);
        lock.lock();
        if (!sent) return;
    }
}

// Frames wait in the queue, where they can be dropped, rather than in the
// kernel: the socket reports room only while little is unsent.
void KeepKernelQueueShort(int fd) {
    const int lowat = 16 * 1024;
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowat, sizeof lowat);
}
}  // namespace

bool ClientConnected(works* w) { return w->wsConnected != 0 && w->wsFD > 0; }

void QueueClientFrame(works* w, OutKind kind, std::vector<uint8_t> frame) {
    if (!ClientConnected(w)) return;
    OutFrame f{kind, Clock::now(), std::move(frame)};
    std::lock_guard<std::mutex> lock(w->wsMut);
    WsClientLink* l = w->wsLink;
    if (!l || l->closing || !ClientConnected(w)) return;
    if (!l->queue.Push(std::move(f))) l->overflow = true;
    // Under the lock: once the lock is left the server may end the link.
    l->wake.notify_one();
}

bool OpenClientLink(works* w, int fd, bool shortestLengths) {
    auto* l = new WsClientLink;
    l->fd = fd;
    l->shortestLengths = shortestLengths;
    KeepKernelQueueShort(fd);
    try {
        l->writer = std::thread([w, l] {
            pthread_setname_np(pthread_self(), "ws_writer");
            WriterLoop(w, l);
        });
    } catch (const std::system_error& e) {
        LogError("ws_writer: thread not started: %s", e.what());
        delete l;
        return false;
    }
    std::lock_guard<std::mutex> lock(w->wsMut);
    w->wsLink = l;
    w->wsFD = fd;
    return true;
}

void QueueControlFrame(works* w, std::vector<uint8_t> frame) {
    std::lock_guard<std::mutex> lock(w->wsMut);
    WsClientLink* l = w->wsLink;
    if (!l || l->closing) return;
    l->queue.Push(OutFrame{OutKind::Control, Clock::now(), std::move(frame)});
    l->wake.notify_one();
}

void QueueCloseFrame(works* w, std::vector<uint8_t> frame) {
    std::lock_guard<std::mutex> lock(w->wsMut);
    WsClientLink* l = w->wsLink;
    if (!l || l->closing) return;
    l->queue.Clear();
    l->queue.Push(OutFrame{OutKind::Control, Clock::now(), std::move(frame)});
    l->closing = true;
    l->wake.notify_one();
}

void CloseClientLink(works* w, bool graceful) {
    WsClientLink* l;
    {
        std::lock_guard<std::mutex> lock(w->wsMut);
        l = w->wsLink;
        if (!l) return;
        // Withdrawn under the lock: no frame can reach a reused descriptor number.
        w->wsLink = nullptr;
        w->wsFD = -1;
        l->finishing = true;
        l->finishBy = Clock::now() + std::chrono::milliseconds(graceful ? kCloseFlushMs : 0);
        if (!graceful) l->stop = true;
        l->wake.notify_one();
    }
    l->writer.join();
    if (l->queue.DroppedTotal() != 0) LogDrops(CountsOf(l->queue), "gone");
    delete l;
}

uint64_t ClientFramesDropped(works* w, OutKind kind) {
    std::lock_guard<std::mutex> lock(w->wsMut);
    return w->wsLink ? w->wsLink->queue.Dropped(kind) : 0;
}

size_t ClientQueuedBytes(works* w) {
    std::lock_guard<std::mutex> lock(w->wsMut);
    return w->wsLink ? w->wsLink->queue.Bytes() : 0;
}
