#pragma once
// The connections that have not logged in yet. They are served side by side,
// so that none holds up the others: each has kLoginDeadlineMs for its
// upgrade and its password, and a new one beyond kMaxLogins takes the place
// of the oldest. The first whose password is right becomes the client; the
// others are then closed, and new connections wait in the listen queue
// until that client has gone.

#include <memory>
#include <vector>

#include "remote/ws_conn.h"
#include "remote/ws_penalty.h"

struct works;

constexpr int kMaxLogins = 8;

struct LoginServer {
    works* w = nullptr;
    int listener = -1;
    int browserListener = -1;  // the browsers' port when they refuse the remote one, else -1
    LoginPenalty penalty;
    std::vector<std::unique_ptr<Conn>> pending;
};

enum class LoginResult { Client, Stopped, Failed };

// Serves the waiting connections until one logs in (Client, in `client`),
// Run drops (Stopped) or accepting fails for good (Failed).
LoginResult WaitForLogin(LoginServer& s, std::unique_ptr<Conn>* client);
