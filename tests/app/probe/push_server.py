#!/usr/bin/env python3
"""A stand-in push service speaking HTTP/2 without TLS (prior knowledge) on 127.0.0.1.

Prints "PORT PID" on its first line, then serves until killed. Each request is answered by the
last path segment (the device token): "gone" gets 410, "bad" gets 400 with BadDeviceToken, "slow"
gets no answer at all, anything else 200 with an empty body. Every request is printed as one JSON
line {"method", "path", "headers", "body"} on standard output, after its response is sent.
"""
import json
import os
import socket
import sys
import threading

try:
    import h2.config
    import h2.connection
    import h2.events
except ImportError:
    print("NO_H2", flush=True)
    sys.exit(0)

lock = threading.Lock()


def respond(conn, stream, headers, body):
    token = headers.get(":path", "").rsplit("/", 1)[-1]
    if token == "slow":
        return False
    status, payload = {
        "gone": (410, b'{"reason":"Unregistered"}'),
        "bad": (400, b'{"reason":"BadDeviceToken"}'),
    }.get(token, (200, b""))
    conn.send_headers(stream, [(":status", str(status)), ("content-length", str(len(payload)))],
                      end_stream=not payload)
    if payload:
        conn.send_data(stream, payload, end_stream=True)
    return True


def serve(sock):
    conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
    conn.initiate_connection()
    sock.sendall(conn.data_to_send())
    streams = {}
    while True:
        data = sock.recv(65536)
        if not data:
            return
        for event in conn.receive_data(data):
            if isinstance(event, h2.events.RequestReceived):
                streams[event.stream_id] = [{k.decode(): v.decode() for k, v in event.headers}, b""]
            elif isinstance(event, h2.events.DataReceived):
                streams[event.stream_id][1] += event.data
                conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                headers, body = streams.pop(event.stream_id)
                respond(conn, event.stream_id, headers, body)
                with lock:
                    print(json.dumps({"method": headers.get(":method"), "path": headers.get(":path"),
                                      "headers": headers, "body": body.decode()}), flush=True)
        sock.sendall(conn.data_to_send())


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    print(listener.getsockname()[1], os.getpid(), flush=True)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock,), daemon=True).start()


main()
