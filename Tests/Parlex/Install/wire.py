"""A client of the XPC wire protocol in Python's standard library alone, written from docs/xpc-wire-protocol.md:
frames, the CBOR subset, messages, endpoints and descriptors. Shared by the tests of this folder."""

import array
import os
import pwd
import socket
import stat
import struct
import time

FRAME_LIMIT = 64 * 1024 * 1024


def _private(path):
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return False
    return stat.S_ISDIR(status.st_mode) and status.st_uid == os.geteuid() and stat.S_IMODE(status.st_mode) == 0o700


def service_folder():
    """The folder a client finds named services in, or None when there is none it may use."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        folder = os.path.join(runtime, "xpc")
        return folder if _private(folder) else None
    home = os.environ.get("HOME", "")
    if not home.startswith("/"):
        home = pwd.getpwuid(os.getuid()).pw_dir
    for folder in ("/tmp/xpc-%d" % os.geteuid(), os.path.join(home, ".xpc")):
        if _private(folder):
            return folder
    return None


class Endpoint:
    """An endpoint value: the descriptor of the listener's socket (SOCK_SEQPACKET) that travels in a frame."""

    def __init__(self, descriptor):
        self.descriptor = descriptor

    def __repr__(self):
        return "Endpoint(%d)" % self.descriptor


class ErrorValue:
    def __init__(self, domain, code, description):
        self.domain, self.code, self.description = domain, code, description

    def __eq__(self, other):
        return isinstance(other, ErrorValue) and (self.domain, self.code, self.description) == (
            other.domain, other.code, other.description)

    def __repr__(self):
        return "ErrorValue(%r, %r, %r)" % (self.domain, self.code, self.description)


# CBOR ------------------------------------------------------------------------------------------------------------

def _head(major, argument):
    if argument < 24:
        return bytes([major << 5 | argument])
    for info, size, code in ((24, 1, ">B"), (25, 2, ">H"), (26, 4, ">I"), (27, 8, ">Q")):
        if argument < 1 << (8 * size):
            return bytes([major << 5 | info]) + struct.pack(code, argument)
    raise ValueError("too large for a head")


def encode(item):
    """CBOR of None, bool, int, str, bytes, list and dict (text keys), each head in its shortest form."""
    if item is None:
        return b"\xf6"
    if item is True:
        return b"\xf5"
    if item is False:
        return b"\xf4"
    if isinstance(item, int):
        return _head(0, item) if item >= 0 else _head(1, -1 - item)
    if isinstance(item, str):
        data = item.encode("utf-8")
        return _head(3, len(data)) + data
    if isinstance(item, (bytes, bytearray)):
        return _head(2, len(item)) + bytes(item)
    if isinstance(item, list):
        return _head(4, len(item)) + b"".join(encode(value) for value in item)
    if isinstance(item, dict):
        return _head(5, len(item)) + b"".join(encode(key) + encode(value) for key, value in item.items())
    raise TypeError("no CBOR form for %r" % (item,))


def decode(data):
    """The one item of `data`; anything outside the subset raises ValueError."""
    item, offset = _decode(data, 0)
    if offset != len(data):
        raise ValueError("bytes after the item")
    return item


def _decode(data, offset):
    initial = data[offset]
    offset += 1
    major, info = initial >> 5, initial & 0x1F
    if major == 7:
        values = {20: False, 21: True, 22: None}
        if info not in values:
            raise ValueError("simple value %d is not used" % info)
        return values[info], offset
    if major == 6:
        raise ValueError("tags are not used")
    if info < 24:
        argument = info
    elif info <= 27:
        size = 1 << (info - 24)
        argument = int.from_bytes(data[offset:offset + size], "big")
        offset += size
    else:
        raise ValueError("indefinite lengths are not used")
    if major == 0:
        return argument, offset
    if major == 1:
        return -1 - argument, offset
    if major in (2, 3):
        content = bytes(data[offset:offset + argument])
        if len(content) != argument:
            raise ValueError("truncated")
        return (content if major == 2 else content.decode("utf-8")), offset + argument
    if major == 4:
        items = []
        for _ in range(argument):
            value, offset = _decode(data, offset)
            items.append(value)
        return items, offset
    result = {}
    for _ in range(argument):
        key, offset = _decode(data, offset)
        result[key], offset = _decode(data, offset)
    return result, offset


# Values and messages -------------------------------------------------------------------------------------------

def _wire_value(value, descriptors):
    if isinstance(value, Endpoint):
        descriptors.append(value.descriptor)
        return {"endpoint": len(descriptors) - 1}
    if isinstance(value, ErrorValue):
        return {"error": {"domain": value.domain, "code": value.code, "description": value.description}}
    return value


def _value(item, descriptors):
    if isinstance(item, dict):
        (key, inner), = item.items()
        if key == "endpoint":
            return Endpoint(descriptors[inner])
        if key == "error":
            return ErrorValue(inner["domain"], inner["code"], inner["description"])
        raise ValueError("unknown kind of map value %r" % key)
    return item


def call_frame(call_id, selector, arguments):
    """The bytes of a call and the descriptors that go with its first byte."""
    descriptors = []
    message = {"t": "call", "id": call_id, "sel": selector,
               "args": [_wire_value(value, descriptors) for value in arguments]}
    body = encode(message)
    return struct.pack("<I", len(body)) + body, descriptors


def reply_frame(call_id, arguments):
    descriptors = []
    body = encode({"t": "reply", "id": call_id, "args": [_wire_value(value, descriptors) for value in arguments]})
    return struct.pack("<I", len(body)) + body, descriptors


class Message:
    def __init__(self, item, descriptors, raw=b""):
        self.raw = raw  # the whole frame as it arrived
        self.type = item["t"]
        self.id = item["id"]
        self.selector = item.get("sel")
        self.arguments = [_value(value, descriptors) for value in item.get("args", [])]
        error = item.get("error")
        self.error = ErrorValue(error["domain"], error["code"], error["description"]) if error else None

    def __repr__(self):
        return "Message(%s, %d, %r, %r, %r)" % (self.type, self.id, self.selector, self.arguments, self.error)


class ConnectionClosed(Exception):
    pass


class Connection:
    """One side of a stream connection that speaks frames."""

    def __init__(self, sock):
        self.sock = sock
        self.next_id = 1

    @classmethod
    def to_service(cls, path, timeout=10.0):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        sock.connect(path)
        return cls(sock)

    @classmethod
    def through(cls, endpoint, timeout=10.0):
        """Connects through an endpoint: a fresh stream pair of our own, one end sent as the one descriptor of a
        one-byte message on the endpoint's socket, the other end kept."""
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        with socket.socket(fileno=os.dup(endpoint.descriptor)) as carrier:
            socket.send_fds(carrier, [b"\0"], [theirs.fileno()])
        theirs.close()
        ours.settimeout(timeout)
        return cls(ours)

    def send_frame(self, frame, descriptors=()):
        if descriptors:
            # The descriptors ride on the frame's first byte, in a write of this frame alone.
            socket.send_fds(self.sock, [frame[:1]], list(descriptors))
            self.sock.sendall(frame[1:])
        else:
            self.sock.sendall(frame)

    def send_call(self, selector, arguments=()):
        call_id = self.next_id
        self.next_id += 1
        frame, descriptors = call_frame(call_id, selector, list(arguments))
        self.send_frame(frame, descriptors)
        return call_id

    def _receive_exactly(self, count, with_descriptors):
        data = bytearray()
        descriptors = []
        while len(data) < count:
            if with_descriptors and not data:
                chunk, fds, _, _ = socket.recv_fds(self.sock, count, 64, socket.MSG_CMSG_CLOEXEC)
                descriptors.extend(fds)
            else:
                chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionClosed()
            data += chunk
        return bytes(data), descriptors

    def read_message(self):
        header, descriptors = self._receive_exactly(4, True)
        (length,) = struct.unpack("<I", header)
        body, _ = self._receive_exactly(length, False)
        return Message(decode(body), descriptors, header + body)

    def call(self, selector, arguments=()):
        """Sends a call and reads messages up to its answer (a reply or a fail)."""
        call_id = self.send_call(selector, arguments)
        while True:
            message = self.read_message()
            if message.id == call_id and message.type in ("reply", "fail"):
                return message

    def closed_by_peer(self):
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.sock.close()


class AnonymousListener:
    """An endpoint of our own: a SOCK_SEQPACKET pair whose one end we read for connection requests."""

    def __init__(self):
        self.requests, other = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.endpoint = Endpoint(other.detach())

    def accept(self, timeout=10.0):
        self.requests.settimeout(timeout)
        _, fds, _, _ = socket.recv_fds(self.requests, 1, 1, socket.MSG_CMSG_CLOEXEC)
        return Connection(socket.socket(fileno=fds[0]))

    def close(self):
        self.requests.close()
        os.close(self.endpoint.descriptor)


def wait_until(predicate, safety_net=20.0, step=0.02):
    """Polls a condition; the safety net only keeps a failing test from hanging."""
    deadline = time.monotonic() + safety_net
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(step)
