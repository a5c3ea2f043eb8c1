#pragma once
// The controller with its remote server listening on a free loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "scenario_fixture.h"
#include "support/free_port.h"


// How often `what` stands in `text`.
inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RemoteServerScenario : public PanelScenario {
protected:
    // Starts the controller on a free port and waits until it listens there.
    void StartServer() {
        port_ = FreeLoopbackPort();
        Start({{"TcpPort", std::to_string(port_)}});
        ASSERT_NE(WaitForText(Err(), "Listening on port " + std::to_string(port_), kWaitMs), std::string::npos)
            << Report();
    }

    int port_ = 0;
};
