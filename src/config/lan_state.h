#pragma once
// Fields of the shared record that belong to the network settings.

#include <atomic>
#include <cstdint>

struct LanState {
    // The values as read from the interface file at start-up, in dotted form;
    // written before the other threads start and not changed afterwards.
    char IP[32]{}, NetMask[32]{}, Gateway[32]{}, DNS[32]{};
    // The octets the editor works on, most significant first.
    std::atomic<uint8_t> IP_v[4]{}, NetMask_v[4]{}, Gateway_v[4]{}, DNS_v[4]{};
    // The editor's octet cursor 0..3 in each of them.
    std::atomic<int> CntIP{3}, CntNetMask{3}, CntGateway{3}, CntDNS{3};
    // 1: the file had no gateway (name server) value; it is written back empty.
    std::atomic<uint8_t> Gateway_none{0}, DNS_none{0};
};
