#pragma once
// A stand-in for the thread that runs the panel link: it serves the panel
// mailbox, taking one command per pass, and keeps what it took.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/panel_mailbox.h"

class PanelServer {
public:
    // `onTake` runs on the server thread for every command it takes.
    explicit PanelServer(works* w, int passMs = 1, std::function<void(uint8_t)> onTake = nullptr)
        : onTake_(std::move(onTake)) {
        thread_ = std::thread([this, w, passMs] {
            AttachTinyServer(w);
            attached_ = true;
            while (!stop_) {
                if (uint8_t cmd = TakeTinyCmd(w)) {
                    if (onTake_) onTake_(cmd);
                    std::lock_guard<std::mutex> lock(mut_);
                    taken_.push_back(cmd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(passMs));
            }
            DetachTinyServer(w);
        });
        while (!attached_) std::this_thread::yield();
    }
    ~PanelServer() {
        stop_ = true;
        thread_.join();
    }
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    std::vector<uint8_t> Taken() {
        std::lock_guard<std::mutex> lock(mut_);
        return taken_;
    }

private:
    std::function<void(uint8_t)> onTake_;
    std::atomic<bool> attached_{false}, stop_{false};
    std::mutex mut_;
    std::vector<uint8_t> taken_;
    std::thread thread_;
};
