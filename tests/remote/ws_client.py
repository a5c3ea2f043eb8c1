"""A standard WebSocket client for the controller's remote server.

usage: ws_client.py [--bare] PORT PASSWORD [STEP ...]
Upgrades with the library's own headers and the "chat" protocol (--bare: no
protocol either; a refused upgrade prints "refused <status>"), sends PASSWORD
as the first text message and runs the steps in order, printing one line per
result:
  status N    wait for N status frames, print "status <hex>" for each
  raw HEX     send the bytes as they stand (frames of the system's dialect)
  binary TEXT send TEXT as a standard (masked) binary frame
  closed      wait until the server closes the connection, print "closed"
  open MS     check the connection is still open after MS ms, print "open"
  ping TEXT   send a ping, wait for its pong, print "pong TEXT"
  close CODE  send a close frame, wait for the server's, print "close <code>"
Every wait is bounded; a step that fails prints "fail <step>" and exits 1.
"""
import socket
import sys

import websocket


def wait_status(ws, n):
    got = 0
    while got < n:
        op, data = ws.recv_data()
        if op == websocket.ABNF.OPCODE_BINARY and data[:2] == b"ST":
            print("status", data.hex(), flush=True)
            got += 1


def wait_closed(ws):
    try:
        while True:
            op, _ = ws.recv_data(control_frame=True)
            if op == websocket.ABNF.OPCODE_CLOSE:
                break
    except (websocket.WebSocketConnectionClosedException, ConnectionError):
        pass
    print("closed", flush=True)


def still_open(ws, ms):
    ws.sock.settimeout(ms / 1000.0)
    try:
        data = ws.sock.recv(1, socket.MSG_PEEK)
        if data == b"":
            return False
    except socket.timeout:
        pass
    ws.sock.settimeout(5)
    print("open", flush=True)
    return True


def wait_pong(ws):
    while True:
        op, data = ws.recv_data(control_frame=True)
        if op == websocket.ABNF.OPCODE_PONG:
            print("pong", data.decode(), flush=True)
            return


def close_handshake(ws, code):
    ws.send_close(status=code)
    while True:
        op, data = ws.recv_data(control_frame=True)
        if op == websocket.ABNF.OPCODE_CLOSE:
            print("close", int.from_bytes(data[:2], "big") if len(data) >= 2 else "none", flush=True)
            return


def main():
    args = sys.argv[1:]
    bare = args[:1] == ["--bare"]
    if bare:
        args = args[1:]
    port, password, steps = args[0], args[1], args[2:]
    try:
        ws = websocket.create_connection(
            "ws://127.0.0.1:%s/" % port, subprotocols=None if bare else ["chat"], timeout=5)
    except websocket.WebSocketBadStatusException as e:
        print("refused", e.status_code, flush=True)
        return 0
    print("upgraded", flush=True)
    ws.send(password)
    i = 0
    try:
        while i < len(steps):
            step, arg = steps[i], steps[i + 1] if i + 1 < len(steps) else ""
            i += 2
            if step == "status":
                wait_status(ws, int(arg))
            elif step == "raw":
                ws.sock.sendall(bytes.fromhex(arg))
            elif step == "binary":
                ws.send_binary(arg.encode())
            elif step == "closed":
                i -= 1
                wait_closed(ws)
            elif step == "open":
                if not still_open(ws, int(arg)):
                    raise ConnectionError("closed")
            elif step == "ping":
                ws.ping(arg)
                wait_pong(ws)
            elif step == "close":
                close_handshake(ws, int(arg))
            else:
                raise ValueError(step)
    except Exception as e:  # noqa: BLE001 - any failure is reported the same way
        print("fail", step, type(e).__name__, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
