#pragma once
// The virtual panel's web server: one thread, one poll loop, bound to the
// loopback address only. Every connection carries one request and is
// closed after its response.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "button_queue.h"
#include "gpio_file.h"
#include "http.h"
#include "screen.h"

class PanelServer {
public:
    PanelServer(GpioFile* gpio, ScreenPng* screen) : screen_(screen), buttons_(gpio, Clock::now()) {}
    ~PanelServer();
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port). False with a reason in *error.
    bool Listen(int port, std::string* error);
    int port() const { return port_; }
    // Serves until *stop becomes non-zero.
    void Run(const volatile sig_atomic_t* stop);
    // Releases the buttons this panel holds pressed; what waits is dropped.
    void ReleaseHeld();

private:
    using Clock = ButtonQueue::Clock;
    enum class Stage { kReading, kWriting, kDraining, kDone };
    struct Conn {
        int fd = -1;
        Stage stage = Stage::kReading;
        std::string in, out;
        size_t sent = 0;
        Clock::time_point deadline;
    };

    void Accept();
    void Read(Conn& c);
    void Write(Conn& c);
    void Drain(Conn& c);
    void Expire(Conn& c, Clock::time_point now);
    void Queue(Conn& c, std::string response);
    std::string Serve(const HttpRequest& req);
    std::string PressOrRelease(const Route& route);
    int PollTimeout(Clock::time_point now) const;

    ScreenPng* screen_;
    ButtonQueue buttons_;
    Clock::duration buttonWait_ = Clock::duration(-1);  // until the next button change may go
    int listener_ = -1;
    int port_ = 0;
    std::vector<Conn> conns_;
};
