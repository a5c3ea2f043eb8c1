#pragma once
// Browsers refuse to open pages and sockets on a list of well-known ports of
// other services; the remote port's default, 6666, is one of them (IRC). The
// server then also listens where a browser may come: the first port above
// the remote port that browsers allow.

// Whether current browsers refuse `port` for http:// and ws://.
bool BrowsersRefusePort(int port);
// `port` itself when browsers allow it, else the first port above it that
// they allow; 0 when there is none below 65536.
int BrowserPortFor(int port);
