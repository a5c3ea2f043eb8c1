#pragma once
// The remote-operation server: one client at a time on TcpPort, upgraded to
// the system's WebSocket dialect, password first.

struct works;

// The server thread; ends when Run drops or on a socket error that accepting
// more clients cannot get past.
void Wsocket(works* w);
