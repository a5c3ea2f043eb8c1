"""A standard WebSocket client for the controller's remote server.

usage: ws_client.py PORT PASSWORD [STEP ...]
Upgrades with every header the server requires, sends PASSWORD as the first
text message and runs the steps in order, printing one line per result:
  status N    wait for N status frames, print "status <hex>" for each
  raw HEX     send the bytes as they stand (frames of the system's dialect)
  binary TEXT send TEXT as a standard (masked) binary frame
  closed      wait until the server closes the connection, print "closed"
  open MS     check the connection is still open after MS ms, print "open"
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


def main():
    port, password, steps = sys.argv[1], sys.argv[2], sys.argv[3:]
    ws = websocket.create_connection(
        "ws://127.0.0.1:%s/" % port,
        subprotocols=["chat"],
        connection="Connection: keep-alive, Upgrade",
        timeout=5,
    )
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
            else:
                raise ValueError(step)
    except Exception as e:  # noqa: BLE001 - any failure is reported the same way
        print("fail", step, type(e).__name__, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
